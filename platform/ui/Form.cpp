#include "platform/ui/Form.h"

#include "platform/db/Errors.h"
#include "platform/os/Window.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormResizer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>
#include <utility>

namespace platform::ui {

struct Form::Impl {
    std::unique_ptr<FormResizer> resizer;
    std::optional<QPoint> heldPosition;
    std::optional<QRect> requestedOuter;
    bool firstShowDone = false;
    bool filterInstalled = false;
    bool systemClosePending = false;
    // The window system's close or help command has run the handler already; the close event or
    // help mode that its standard handling brings must not run it again.
    bool closeCommandRan = false;
    bool helpCommandRan = false;
    bool resendingKey = false;
    bool holdingPosition = false;

    // The application filter sees a key press once for every widget it propagates to, from the
    // widget it was sent to up through the parents; only the first delivery is previewed. The
    // press being delivered is remembered by object, with the widget it reached last: the same
    // object at a parent of that widget is its propagation. Any other key event for the window
    // (the release, the shortcut check before the next press) ends the delivery: the next press
    // may be built at the same address, and synthetic presses carry no time stamp to tell them
    // apart. Key events of another window (a message box a handler shows) leave it running.
    const QEvent* deliveredKey = nullptr;
    QPointer<QWidget> deliveredTo;

    bool isPropagation(const QEvent* event, const QWidget* receiver) const {
        return event == deliveredKey && deliveredTo && receiver != deliveredTo &&
               receiver->isAncestorOf(deliveredTo);
    }
    void deliver(const QEvent* event, QWidget* receiver) {
        deliveredKey = event;
        deliveredTo = receiver;
    }
    void endDelivery() {
        deliveredKey = nullptr;
        deliveredTo = nullptr;
    }
};

namespace {

// The keys that produce a character on the classic desktop: printable text and the control
// characters of Backspace, Tab, Enter, Escape and Ctrl+letter. Delete produces none there.
bool isCharacter(QChar character) {
    return !character.isNull() && character.unicode() != 0x7F;
}

// The character a key press types. Enter is '\r' from either Enter key, also when the sender
// of a synthetic event left the text out; so are Escape and Backspace.
QChar characterOf(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QLatin1Char('\r');
    case Qt::Key_Escape:
        return QChar(0x1B);
    case Qt::Key_Backspace:
        return QChar(0x08);
    default:
        break;
    }
    const QString text = key.text();
    return text.isEmpty() ? QChar() : text.front();
}

} // namespace

Form::Form(QWidget* parent)
    : QDialog(parent)
    , d_(std::make_unique<Impl>()) {
    // A sizeable frame with the system menu and a help button, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
}

Form::~Form() {
    if (d_->filterInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void Form::create() {
    guarded(onCreate);
}

void Form::showModal() {
    setWindowModality(Qt::ApplicationModal);
    exec();
}

void Form::setDesignClientSize(QSize size) {
    d_->resizer = std::make_unique<FormResizer>(this, size);
    d_->resizer->capture();
}

QSize Form::designClientSize() const {
    return d_->resizer ? d_->resizer->designClientSize() : QSize();
}

FormResizer* Form::resizer() const {
    return d_->resizer.get();
}

void Form::setHeldPosition(std::optional<QPoint> position) {
    d_->heldPosition = position;
    if (position && isVisible() && pos() != *position) {
        move(*position);
    }
}

int Form::outerWidth() const {
    return frameGeometry().width();
}

int Form::outerHeight() const {
    return frameGeometry().height();
}

void Form::setOuterGeometry(int left, int top, int width, int height) {
    d_->requestedOuter = QRect(left, top, width, height);
    applyOuterGeometry();
}

void Form::applyOuterGeometry() {
    if (!d_->requestedOuter) {
        return;
    }
    // The frame is known once the native window exists; make it now, as the placement is
    // applied before the window is first shown. A window system that tells the frame only
    // after mapping gets the placement again on the first show.
    if (windowHandle() == nullptr) {
        winId();
    }
    QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && isVisible()) {
        frame = QMargins(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    }
    const QRect& outer = *d_->requestedOuter;
    move(outer.topLeft());
    resize(std::max(0, outer.width() - frame.left() - frame.right()),
           std::max(0, outer.height() - frame.top() - frame.bottom()));
}

void Form::focusNextControl() {
    focusNextPrevChild(true);
}

void Form::focusPreviousControl() {
    focusNextPrevChild(false);
}

void Form::postFocusPrevious() {
    QMetaObject::invokeMethod(
        this, [this] { focusPreviousControl(); }, Qt::QueuedConnection);
}

void Form::systemClose() {
    d_->systemClosePending = true;
    close();
    d_->systemClosePending = false;
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease &&
         type != QEvent::ShortcutOverride) ||
        d_->resendingKey || !watched->isWidgetType()) {
        return QDialog::eventFilter(watched, event);
    }
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver != this && !isAncestorOf(receiver)) {
        return QDialog::eventFilter(watched, event);
    }
    if (type != QEvent::KeyPress) {
        d_->endDelivery();
        return QDialog::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (d_->isPropagation(key, receiver)) {
        d_->deliver(key, receiver);
        return QDialog::eventFilter(watched, event);
    }
    d_->deliver(key, receiver);

    const int code = key->key();
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    QPointer<Form> self(this);
    QPointer<QWidget> target(receiver);
    if (onKeyDown) {
        const bool handled = guarded([&] { onKeyDown(code, modifiers); });
        // A handler that closed the window for good leaves nobody to take the key; one that
        // failed has ended the key's work, as a failed message handler does: the control would
        // otherwise repeat what failed and report it a second time.
        if (!self || !target || !handled) {
            return true;
        }
    }
    const QChar typed = characterOf(*key);
    if (!isCharacter(typed) || !onKeyPress) {
        return false;
    }
    QChar character = typed;
    const bool handled = guarded([&] { onKeyPress(character); });
    if (!self || !target || !handled) {
        return true;
    }
    if (character.isNull()) {
        return true;
    }
    if (character == typed) {
        return false;
    }
    // The handler replaced the character: the control gets the new one instead.
    QKeyEvent replaced(QEvent::KeyPress, code, modifiers, QString(character), key->isAutoRepeat(),
                       static_cast<quint16>(key->count()));
    d_->resendingKey = true;
    QCoreApplication::sendEvent(target, &replaced);
    if (self) {
        d_->resendingKey = false;
    }
    return true;
}

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!d_->filterInstalled) {
        QCoreApplication::instance()->installEventFilter(this);
        d_->filterInstalled = true;
    }
    if (d_->firstShowDone) {
        return;
    }
    d_->firstShowDone = true;
    if (d_->requestedOuter && frameGeometry().size() != d_->requestedOuter->size()) {
        applyOuterGeometry();
    }
    if (const QIcon icon = Application::instance().icon(); !icon.isNull()) {
        setWindowIcon(icon);
    }
    guarded(onShow);
    // Qt sends the first resize before the show; the window's resize rules run only once it is
    // open, so they get that first size now.
    guarded(onResize);
}

void Form::hideEvent(QHideEvent* event) {
    if (d_->filterInstalled) {
        QCoreApplication::instance()->removeEventFilter(this);
        d_->filterInstalled = false;
    }
    QDialog::hideEvent(event);
}

void Form::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (d_->resizer) {
        d_->resizer->apply();
    }
    if (d_->firstShowDone) {
        guarded(onResize);
    }
}

void Form::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (d_->heldPosition && !d_->holdingPosition && pos() != *d_->heldPosition) {
        d_->holdingPosition = true;
        move(*d_->heldPosition);
        d_->holdingPosition = false;
    }
}

bool Form::runSystemCommand(SystemCommand command) {
    if (!onSystemCommand)
        return true;
    // An abort says nothing; any other error is reported. Either way the command's standard
    // handling does not follow.
    try {
        onSystemCommand(command);
        return true;
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        Application::instance().handleException(error);
    } catch (...) {
        Application::instance().handleException(Exception(UnknownErrorText));
    }
    return false;
}

void Form::closeEvent(QCloseEvent* event) {
    const bool fromSystem = event->spontaneous() || d_->systemClosePending;
    d_->systemClosePending = false;
    const bool commandRan = std::exchange(d_->closeCommandRan, false);
    // A failing or aborting system command keeps the window open.
    if (fromSystem && !commandRan && !runSystemCommand(SystemCommand::Close)) {
        event->ignore();
        return;
    }
    if (!guarded(onClose)) {
        event->ignore();
        return;
    }
    // Accepting hides the window, which also ends a modal loop. QDialog's own close handling
    // is bypassed: it would reject() without asking onClose again on the next attempt.
    event->accept();
}

void Form::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
}

bool Form::event(QEvent* event) {
    if (event->type() == QEvent::EnterWhatsThisMode) {
        // The title bar's help button is a system command like the others; when it fails or
        // aborts, the help mode is not entered.
        if (!std::exchange(d_->helpCommandRan, false) && !runSystemCommand(SystemCommand::Other))
            return true;
    }
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate) {
        guarded(onActivate);
    }
    return handled;
}

bool Form::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const os::SystemCommand command = os::systemCommandOf(eventType, message);
    if (command == os::SystemCommand::None)
        return QDialog::nativeEvent(eventType, message, result);
    if (!runSystemCommand(command == os::SystemCommand::Close ? SystemCommand::Close
                                                              : SystemCommand::Other)) {
        // Handled: the command's standard handling does not follow.
        *result = 0;
        return true;
    }
    d_->closeCommandRan = command == os::SystemCommand::Close;
    d_->helpCommandRan = command == os::SystemCommand::ContextHelp;
    return QDialog::nativeEvent(eventType, message, result);
}

void Form::keyPressEvent(QKeyEvent* event) {
    // QWidget's, not QDialog's: QDialog rejects the window on Escape and presses a default button
    // on Enter, and this window closes only through its close commands, which write the client's
    // deduction.
    QWidget::keyPressEvent(event);
}

} // namespace platform::ui
