/*
 * Shows message boxes and beeps, and lets others answer in the user's place. Every box goes
 * through runBox, which tries the installed handler first, then the host recorder, and last a real
 * QMessageBox; beep() follows the same order. The handlers are process-wide and stay until
 * replaced. The first button in a box's list is its default, and is also the answer when a
 * recorder's reply matches no offered button or no widgets can be shown.
 */
#include "platform/ui/Dialogs.h"

#include "platform/os/HostRecorder.h"
#include "platform/ui/MessageCaptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

namespace platform::ui {

namespace {

DialogHandler& dialogHandler() {
    // Created at first use, so it can be set whatever the order of static initialisation; an empty
    // function means that no handler is installed.
    static DialogHandler handler;
    return handler;
}

std::function<void()>& beepHandler() {
    static std::function<void()> handler;
    return handler;
}

// Gives the word that handlers and recorders receive as the kind, and that showBox turns into a
// window caption. Custom gives "plain", the same word showMessage passes.
QString kindOf(MsgType type) {
    switch (type) {
    case MsgType::Warning:
        return QStringLiteral("warning");
    case MsgType::Error:
        return QStringLiteral("error");
    case MsgType::Information:
        return QStringLiteral("information");
    case MsgType::Confirmation:
        return QStringLiteral("confirmation");
    case MsgType::Custom:
        break;
    }
    return QStringLiteral("plain");
}

QMessageBox::StandardButton standardButtonOf(MsgButton button) {
    switch (button) {
    case MsgButton::OK:
        return QMessageBox::Ok;
    case MsgButton::Cancel:
        return QMessageBox::Cancel;
    case MsgButton::Yes:
        return QMessageBox::Yes;
    case MsgButton::No:
        return QMessageBox::No;
    case MsgButton::Abort:
        return QMessageBox::Abort;
    case MsgButton::Retry:
        return QMessageBox::Retry;
    case MsgButton::Ignore:
        return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

// The buttons showBox tries when turning a QMessageBox result back into a MsgButton; a new button
// must be added here too, or choosing it would count as dismissing the box.
const MsgButtons& allButtons() {
    static const MsgButtons all{MsgButton::OK,    MsgButton::Cancel, MsgButton::Yes,
                                MsgButton::No,    MsgButton::Abort,  MsgButton::Retry,
                                MsgButton::Ignore};
    return all;
}

bool contains(const MsgButtons& buttons, MsgButton button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// What closing a box without choosing means: Cancel where offered, then No, else the default.
MsgButton dismissAnswer(const MsgButtons& buttons) {
    // Yes, No and Cancel give Cancel; Yes and No give No; OK alone gives OK. The list must not be
    // empty, which runBox ensures.
    if (contains(buttons, MsgButton::Cancel)) {
        return MsgButton::Cancel;
    }
    if (contains(buttons, MsgButton::No)) {
        return MsgButton::No;
    }
    return buttons.front();
}

// An answer outside the offered buttons would send the caller down a path the box never
// offered; the box's default answer is taken instead.
MsgButton answerFrom(const QString& name, const MsgButtons& buttons) {
    for (MsgButton button : buttons) {
        // The reply is compared with the English names from buttonName, not with the captions:
        // "yes" finds Yes, but "Ja" matches nothing and yields the first button.
        if (buttonName(button).compare(name, Qt::CaseInsensitive) == 0) {
            return button;
        }
    }
    return buttons.front();
}

// These captions are for display only; answers are matched by buttonName or by Qt's button codes,
// so changing a caption leaves the answers alone.
QString captionOf(MsgButton button) {
    switch (button) {
    case MsgButton::OK:
        return QStringLiteral("OK");
    case MsgButton::Cancel:
        return QStringLiteral("Annuleren");
    case MsgButton::Yes:
        return QStringLiteral("Ja");
    case MsgButton::No:
        return QStringLiteral("Nee");
    case MsgButton::Abort:
        return QStringLiteral("Afbreken");
    case MsgButton::Retry:
        return QStringLiteral("Opnieuw");
    case MsgButton::Ignore:
        return QStringLiteral("Negeren");
    }
    return QString();
}

// What a button of a shown box reads: the caller's caption for it, else the Dutch standard one.
QString shownCaption(MsgButton button, const MsgCaptions& captions) {
    // The first pair for a button wins when the caller lists it twice, and captions for buttons
    // that are not offered are ignored.
    for (const auto& [captioned, caption] : captions) {
        if (captioned == button) {
            return caption;
        }
    }
    return captionOf(button);
}

MsgButton showBox(const QString& text, MsgType type, const MsgButtons& buttons,
                  const MsgCaptions& captions, QWidget* owner) {
    // The cast also fails for a plain QCoreApplication, or when there is no application object at
    // all.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets without a QApplication: the text must not be lost all the same.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return buttons.front();
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type) {
    case MsgType::Warning:
        icon = QMessageBox::Warning;
        break;
    case MsgType::Error:
        icon = QMessageBox::Critical;
        break;
    case MsgType::Information:
        icon = QMessageBox::Information;
        break;
    case MsgType::Confirmation:
        icon = QMessageBox::Question;
        break;
    case MsgType::Custom:
        break;
    }
    // Without an owner the active window becomes the parent; if there is none either, the box
    // stands alone.
    QWidget* parent = owner != nullptr ? owner : QApplication::activeWindow();
    // The QPointer turns null if the box is destroyed along with its parent, so no dangling
    // pointer is left after exec().
    QPointer<QMessageBox> box =
        new QMessageBox(icon, messageCaption(kindOf(type)), text, QMessageBox::NoButton, parent);
    // Closing must not delete the box, because it is deleted below once exec() has returned.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    for (MsgButton button : buttons) {
        // The texts of the rest of the window are Dutch; so are the choices of its boxes.
        if (QPushButton* added = box->addButton(standardButtonOf(button))) {
            // Only the text changes; the button keeps its standard code, and that code is what
            // exec() returns.
            added->setText(shownCaption(button, captions));
        }
    }
    box->setDefaultButton(standardButtonOf(buttons.front()));
    const int result = box->exec();
    // The parent may have gone while the box ran its loop; then so has the box.
    const std::unique_ptr<QMessageBox> owned(box.data());
    for (MsgButton button : allButtons()) {
        // A result that is not the code of an offered button falls through and counts as closing
        // the box without a choice.
        if (result == standardButtonOf(button) && contains(buttons, button)) {
            return button;
        }
    }
    return dismissAnswer(buttons);
}

} // namespace

// These names go out to handlers and recorders, and answerFrom matches replies against them, so
// they are part of that exchange and must not be translated.
QString buttonName(MsgButton button) {
    switch (button) {
    case MsgButton::OK:
        return QStringLiteral("OK");
    case MsgButton::Cancel:
        return QStringLiteral("Cancel");
    case MsgButton::Yes:
        return QStringLiteral("Yes");
    case MsgButton::No:
        return QStringLiteral("No");
    case MsgButton::Abort:
        return QStringLiteral("Abort");
    case MsgButton::Retry:
        return QStringLiteral("Retry");
    case MsgButton::Ignore:
        return QStringLiteral("Ignore");
    }
    return QString();
}

namespace {

MsgButton runBox(const QString& text, const QString& kind, MsgType type, MsgButtons buttons,
                 const MsgCaptions& captions, QWidget* owner) {
    // The list is taken by value so that OK can be added here; showBox, answerFrom and
    // dismissAnswer all call front() or may do so, which needs at least one button.
    if (buttons.empty()) {
        buttons.push_back(MsgButton::OK);
    }
    QStringList names;
    for (MsgButton button : buttons) {
        names << buttonName(button);
    }
    // The handler is copied before the call, so it may replace itself through setDialogHandler
    // while it runs. Its answer is returned as it is, without a look at the offered buttons.
    if (const DialogHandler handler = dialogHandler()) {
        return handler(RecordedBox{kind, text, names});
    }
    if (QObject* recorder = os::hostRecorder()) {
        QString answer;
        bool called = false;
        // A recorder that may show the box itself gets the buttons' captions as well, so that
        // its box reads as the library's would.
        if (recorder->metaObject()->indexOfMethod(
                "messageBox(QString,QString,QStringList,QStringList)") >= 0) {
            QStringList shown;
            for (MsgButton button : buttons) {
                // Stays in step with names: Yes and No without captions of their own give "Yes",
                // "No" there and "Ja", "Nee" here.
                shown << shownCaption(button, captions);
            }
            called = QMetaObject::invokeMethod(recorder, "messageBox", Qt::DirectConnection,
                                               Q_RETURN_ARG(QString, answer), Q_ARG(QString, kind),
                                               Q_ARG(QString, text), Q_ARG(QStringList, names),
                                               Q_ARG(QStringList, shown));
        } else {
            // The direct connection runs the method before invokeMethod returns, so the answer is
            // already filled in. A recorder without a matching method gives false, and the real
            // box is shown.
            called = QMetaObject::invokeMethod(recorder, "messageBox", Qt::DirectConnection,
                                               Q_RETURN_ARG(QString, answer), Q_ARG(QString, kind),
                                               Q_ARG(QString, text), Q_ARG(QStringList, names));
        }
        if (called) {
            return answerFrom(answer, buttons);
        }
    }
    return showBox(text, type, buttons, captions, owner);
}

} // namespace

MsgButton messageDlg(const QString& text, MsgType type, const MsgButtons& buttons, QWidget* owner) {
    return runBox(text, kindOf(type), type, buttons, {}, owner);
}

MsgButton messageDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                     const MsgCaptions& captions, QWidget* owner) {
    return runBox(text, kindOf(type), type, buttons, captions, owner);
}

void showMessage(const QString& text, QWidget* owner) {
    // The only button is OK, so the answer says nothing and is dropped.
    runBox(text, QStringLiteral("plain"), MsgType::Custom, {MsgButton::OK}, {}, owner);
}

void beep() {
    // Copied for the same reason as the dialog handler: it may be replaced during its own call.
    if (const std::function<void()> handler = beepHandler()) {
        handler();
        return;
    }
    if (QObject* recorder = os::hostRecorder()) {
        // A recorder without a recordBeep method makes this fail, and the real beep follows.
        if (QMetaObject::invokeMethod(recorder, "recordBeep", Qt::DirectConnection)) {
            return;
        }
    }
    // QApplication's beep needs a QApplication; without one the call ends silently.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::beep();
    }
}

void setDialogHandler(DialogHandler handler) {
    // Passing an empty function removes the handler, and boxes go to the recorder or the screen
    // again.
    dialogHandler() = std::move(handler);
}

void setBeepHandler(std::function<void()> handler) {
    beepHandler() = std::move(handler);
}

} // namespace platform::ui
