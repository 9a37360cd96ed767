/*
 * Turns what the library reports (boxes, launches, previews, beeps) into JSON events and hands
 * them to one sink. The interactive flag decides whether a box is put to the user or answered at
 * once from a first-in, first-out queue. Previews have a queue of their own, for file paths. An
 * answer or path therefore has to be queued before the box or preview that should consume it
 * appears. A box's event goes out only once its answer is known, just before that answer is
 * returned.
 */
#include "Recorder.h"

#include "platform/ui/MessageCaptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <cstdio>

namespace veskhost {

using hostdb::json::Value;

// Converts by the variant's stored type, and calls itself for the elements of lists and maps, so
// nesting of any depth keeps its structure.
Value toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Value(nullptr);
    case QMetaType::Bool:
        return Value(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Widening to 64 bits keeps the largest unsigned 32-bit value, 4294967295, positive.
        return Value(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(value.toDouble());
    case QMetaType::QStringList: {
        Value items = Value::array();
        for (const QString& s : value.toStringList())
            items.emplace_back(s.toStdString());
        return items;
    }
    case QMetaType::QVariantList: {
        Value items = Value::array();
        for (const QVariant& v : value.toList())
            items.push_back(toJson(v));
        return items;
    }
    case QMetaType::QVariantMap: {
        Value members = Value::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            members.emplace(it.key().toStdString(), toJson(it.value()));
        return members;
    }
    default:
        // Types without a case, an unsigned 64-bit number among them, become the text QVariant
        // gives for them; a type that has no text form gives an empty string.
        return Value(value.toString().toStdString());
    }
}

Recorder::Recorder(EventSink sink, QObject* parent)
    : QObject(parent)
    , sink_(std::move(sink)) {
    setObjectName(QStringLiteral("vesk_host_recorder"));
}

void Recorder::queueAnswer(const QString& button, QString where) {
    answers_.push_back({button, std::move(where)});
}

QString Recorder::messageBox(const QString& kind, const QString& text, const QStringList& buttons) {
    // Passing the names as captions makes each caption equal its name, so askUser relabels no
    // button.
    return messageBox(kind, text, buttons, buttons);
}

QString Recorder::messageBox(const QString& kind, const QString& text, const QStringList& buttons,
                             const QStringList& captions) {
    QString answer;
    if (interactive_) {
        answer = askUser(kind, text, buttons, captions);
    } else if (!answers_.empty()) {
        // Copied, because pop_front destroys the element that front() refers to, and the warning
        // below still needs it.
        const Answer queued = answers_.front();
        answers_.pop_front();
        answer = queued.button;
        // An answer that does not fit is used up all the same. With "Yes" and "OK" queued, a box
        // offering OK and Cancel drops "Yes" and gets its first button, OK; the next box then
        // takes the queued "OK". A box that lists no buttons accepts any queued answer as it is.
        if (!buttons.contains(answer) && !buttons.isEmpty()) {
            answer = buttons.first();
            std::fprintf(stderr, "vesk-host: %s: answer %s does not fit a box with [%s]; %s\n",
                         qPrintable(queued.where), qPrintable(queued.button),
                         qPrintable(buttons.join(QLatin1Char(','))), qPrintable(answer));
        }
    } else {
        answer = buttons.isEmpty() ? QStringLiteral("OK") : buttons.first();
    }
    Value buttonList = Value::array();
    for (const QString& b : buttons)
        buttonList.emplace_back(b.toStdString());
    // The event carries the buttons' names, not the captions an interactive user saw.
    sink_(Value::object({{"event", "message"},
                         {"kind", kind.toStdString()},
                         {"text", text.toStdString()},
                         {"buttons", std::move(buttonList)},
                         {"answer", answer.toStdString()}}));
    return answer;
}

QString Recorder::askUser(const QString& kind, const QString& text, const QStringList& buttons,
                          const QStringList& captions) {
    // The library's own box, as it shows one without a host to record it: its caption, its
    // buttons' captions, and Qt's standard buttons underneath, so that Escape cancels (Cancel,
    // else No, else the one button) and a caption the library did not give is Qt's own.
    QMessageBox box(QApplication::activeModalWidget());
    box.setWindowTitle(platform::ui::messageCaption(kind));
    box.setText(text);
    if (kind == QLatin1String("error"))
        box.setIcon(QMessageBox::Critical);
    else if (kind == QLatin1String("warning"))
        box.setIcon(QMessageBox::Warning);
    else if (kind == QLatin1String("confirmation"))
        box.setIcon(QMessageBox::Question);
    else if (kind == QLatin1String("information"))
        box.setIcon(QMessageBox::Information);
    static const std::pair<const char*, QMessageBox::StandardButton> standard[] = {
        {"OK", QMessageBox::Ok},        {"Cancel", QMessageBox::Cancel},
        {"Yes", QMessageBox::Yes},      {"No", QMessageBox::No},
        {"Abort", QMessageBox::Abort},  {"Retry", QMessageBox::Retry},
        {"Ignore", QMessageBox::Ignore}};
    // Never empty, which the front() and first() calls below depend on. A box without buttons
    // shows OK and returns "OK", while its event still lists no buttons.
    const QStringList shown = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    std::vector<std::pair<QAbstractButton*, QString>> added;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString& name = shown[i];
        QAbstractButton* button = nullptr;
        for (const auto& [known, code] : standard)
            if (name == QLatin1String(known))
                button = box.addButton(code);
        // A name outside the table still gets a button, labelled with the name itself.
        if (button == nullptr)
            button = box.addButton(name, QMessageBox::AcceptRole);
        // The captions list may be shorter than the names; buttons past its end keep their label.
        if (i < captions.size() && captions[i] != name)
            button->setText(captions[i]);
        // The name is kept beside the button because the caller expects the name back, whatever
        // caption was clicked.
        added.emplace_back(button, name);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(added.front().first));
    box.exec();
    for (const auto& [button, name] : added)
        if (box.clickedButton() == button)
            return name;
    // Closed without a button: the box's Cancel or No when it has one, else its first button.
    for (const char* fallback : {"Cancel", "No"})
        if (shown.contains(QLatin1String(fallback)))
            return QLatin1String(fallback);
    return shown.first();
}

void Recorder::recordLaunch(const QVariantMap& event) {
    Value members = Value::object({{"event", "launch"}});
    // "what" is added ahead of the loop, which would otherwise reach it in the map's key order.
    if (event.contains(QStringLiteral("what")))
        members.emplace("what", toJson(event.value(QStringLiteral("what"))));
    for (auto it = event.begin(); it != event.end(); ++it)
        if (it.key() != QLatin1String("what") && it.key() != QLatin1String("event"))
            members.emplace(it.key().toStdString(), toJson(it.value()));
    sink_(std::move(members));
}

bool Recorder::previewDocument(const QVariantMap& document) {
    // Stays null in the event when no file was queued, when the run is interactive or when saving
    // failed.
    Value file(nullptr);
    if (!interactive_ && !previewFiles_.empty()) {
        const QString path = previewFiles_.front();
        // The path is used up even if saving fails, so the next preview moves on to the next path.
        previewFiles_.pop_front();
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed save leaves an earlier file at that path intact.
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly) &&
            out.write(document.value(QStringLiteral("pdf")).toByteArray()) >= 0 && out.commit())
            file = QFileInfo(path).absoluteFilePath().toStdString();
        else
            std::fprintf(stderr, "vesk-host: pdf %s: %s\n", qPrintable(path),
                         qPrintable(out.errorString()));
    }
    sink_(
        Value::object({{"event", "preview"},
                       {"title", document.value(QStringLiteral("title")).toString().toStdString()},
                       {"pages", document.value(QStringLiteral("pages")).toInt()},
                       {"file", std::move(file)}}));
    return !interactive_;
}

void Recorder::recordBeep() {
    sink_(Value::object({{"event", "beep"}}));
}

} // namespace veskhost
