/*
 * Takes over the message boxes, beeps and error hook of the user interface while a script object
 * lives, so tests run without a user. Constructors install handlers that write into the object;
 * destructors remove them before its members go.
 */
#include "tests/support/DialogScript.h"

#include "platform/ui/Application.h"

namespace testsupport {

using platform::ui::MsgButton;
using platform::ui::RecordedBox;

DialogScript::DialogScript() {
    platform::ui::setDialogHandler([this](const RecordedBox& box) {
        // Recorded before it is answered, whichever way the answer is chosen.
        boxes.push_back(box);
        if (queue_.empty())
            return answer;
        const MsgButton next = queue_.front();
        queue_.pop_front();
        return next;
    });
    platform::ui::setBeepHandler([this] { ++beeps; });
}

DialogScript::~DialogScript() {
    platform::ui::setDialogHandler({});
    platform::ui::setBeepHandler({});
}

bool DialogScript::shown(const QString& textStart) const {
    for (const RecordedBox& box : boxes) {
        if (box.text.startsWith(textStart))
            return true;
    }
    return false;
}

// `answer` keeps its value; only the records and queued answers go.
void DialogScript::clear() {
    boxes.clear();
    beeps = 0;
    queue_.clear();
}

Recording::Recording() {
    platform::ui::Application::instance().setErrorHook(
        [this](const std::exception& error) { errors.emplace_back(error.what()); });
}

Recording::~Recording() {
    platform::ui::Application::instance().clearErrorHook();
}

} // namespace testsupport
