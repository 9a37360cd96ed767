/*
 * Makes Qt values readable in GoogleTest failures and records, for the length of a test, the
 * errors, message boxes and beeps that the application would otherwise handle itself. The printers
 * are in the global namespace because GoogleTest finds them by argument type, and Qt's types live
 * there.
 */
#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>
#include <vector>

// Readable failures for Qt's types.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i > 0 ? ", " : "") << '"' << list[i].toStdString() << '"';
    }
    *out << '}';
}
// name() gives #rrggbb, so colours that differ only in alpha print alike.
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name().toStdString();
}

namespace uitest {

// Catches what reaches the application's error hook, the message boxes and the beeps during one
// test, and puts the defaults back afterwards.
class Recording {
public:
    Recording() {
        platform::ui::Application::instance().setErrorHook(
            [this](const std::exception& error) { errors.emplace_back(error.what()); });
        // The answer is read at the moment a box appears, so a test can change it between two
        // boxes.
        platform::ui::setDialogHandler([this](const platform::ui::RecordedBox& box) {
            boxes.push_back(box);
            return answer;
        });
        platform::ui::setBeepHandler([this] { ++beeps; });
    }
    // The installed lambdas hold this, so they must go before the object does. The defaults come
    // back, not any earlier handlers, so two recordings should not overlap.
    ~Recording() {
        platform::ui::Application::instance().clearErrorHook();
        platform::ui::setDialogHandler({});
        platform::ui::setBeepHandler({});
    }
    // A copy's destructor would remove the hooks while the first object still relies on them.
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    std::vector<std::string> errors;
    std::vector<platform::ui::RecordedBox> boxes;
    int beeps = 0;
    platform::ui::MsgButton answer = platform::ui::MsgButton::OK;
};

} // namespace uitest
