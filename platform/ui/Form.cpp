#include "platform/ui/Form.h"

#include "platform/errors/Errors.h"
#include "platform/os/Window.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormResizer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <utility>

namespace platform::ui {

struct Form::Impl {
    // A placement as asked for, in values that may fit no screen (or no int sum).
    struct Outer {
        std::int64_t left, top, width, height;
    };

    std::unique_ptr<FormResizer> resizer;
    std::optional<QPoint> heldPosition; // as asked for; held where fitOnScreen puts it
    std::optional<Outer> requestedOuter;
    bool fitRequested = false; // the requested rectangle is a placement, kept on the screen
    QSize minimumPlacement{1, 1};
    // The frame that the placement was last applied with: the window system may tell the real
    // one only once the window is shown, and the placement is then applied again.
    QMargins appliedFrame;
    bool placing = false;
    bool firstShowDone = false;
    bool filterInstalled = false;
    // Font changes held back (holdFontChanges), in the order the controls first had them.
    bool holdingFonts = false;
    QList<QPointer<QWidget>> heldFontChanges;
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

// The available area (the screen less its task bars) of the screen at this point, else of the
// window's own screen; the design screen when there is no screen at all.
QRect availableAreaAt(const QWidget& window, QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr)
        screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

int toInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// A window's coordinates and sizes as Qt can hold them.
int toCoordinate(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

int toExtent(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 1, QWIDGETSIZE_MAX));
}

} // namespace

QRect fitOnScreen(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                  const QRect& available, QSize minimum, bool keepPosition) {
    const std::int64_t areaLeft = available.left();
    const std::int64_t areaTop = available.top();
    const std::int64_t areaWidth = std::max(1, available.width());
    const std::int64_t areaHeight = std::max(1, available.height());
    const std::int64_t areaRight = areaLeft + areaWidth; // one past the last column
    const std::int64_t areaBottom = areaTop + areaHeight;
    const std::int64_t minWidth = std::clamp<std::int64_t>(minimum.width(), 1, areaWidth);
    const std::int64_t minHeight = std::clamp<std::int64_t>(minimum.height(), 1, areaHeight);
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    if (keepPosition) {
        x = std::clamp(left, areaLeft, areaRight - minWidth);
        y = std::clamp(top, areaTop, areaBottom - minHeight);
        w = std::clamp(width, minWidth, areaRight - x);
        h = std::clamp(height, minHeight, areaBottom - y);
    } else {
        w = std::clamp(width, minWidth, areaWidth);
        h = std::clamp(height, minHeight, areaHeight);
        x = std::clamp(left, areaLeft, areaRight - w);
        y = std::clamp(top, areaTop, areaBottom - h);
    }
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

Form::Form(QWidget* parent)
    : QDialog(parent)
    , d_(std::make_unique<Impl>()) {
    // A sizeable frame with the system menu and a help button, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
}

Form::~Form() {
    if ((d_->filterInstalled || d_->holdingFonts) && QCoreApplication::instance() != nullptr) {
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

void Form::holdFontChanges() {
    if (d_->holdingFonts) {
        return;
    }
    d_->holdingFonts = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void Form::releaseFontChanges() {
    if (!d_->holdingFonts) {
        return;
    }
    d_->holdingFonts = false;
    if (!d_->filterInstalled) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    const QList<QPointer<QWidget>> held = std::exchange(d_->heldFontChanges, {});
    for (const QPointer<QWidget>& control : held) {
        if (control) {
            QEvent change(QEvent::FontChange);
            QCoreApplication::sendEvent(control.data(), &change);
        }
    }
}

QSize Form::designClientSize() const {
    return d_->resizer ? d_->resizer->designClientSize() : QSize();
}

FormResizer* Form::resizer() const {
    return d_->resizer.get();
}

void Form::setHeldPosition(std::optional<QPoint> position) {
    d_->heldPosition = position;
    if (d_->requestedOuter) {
        // The size gives way to the held position, so the whole frame stays on the screen.
        applyOuterGeometry();
        return;
    }
    if (const std::optional<QPoint> held = heldPoint();
        held && isVisible() && framePosition() != *held) {
        placeFrame(*held, size());
    }
}

std::optional<QPoint> Form::heldPoint() const {
    if (!d_->heldPosition) {
        return std::nullopt;
    }
    const QPoint& asked = *d_->heldPosition;
    const QSize minimum = d_->minimumPlacement;
    return fitOnScreen(asked.x(), asked.y(), minimum.width(), minimum.height(),
                       availableAreaAt(*this, asked), minimum, true)
        .topLeft();
}

int Form::outerWidth() const {
    const QMargins frame = frameMargins();
    return width() + frame.left() + frame.right();
}

int Form::outerHeight() const {
    const QMargins frame = frameMargins();
    return height() + frame.top() + frame.bottom();
}

void Form::setOuterGeometry(int left, int top, int width, int height) {
    d_->requestedOuter = Impl::Outer{left, top, width, height};
    d_->fitRequested = false;
    applyOuterGeometry();
}

void Form::setPlacement(int left, int top, int width, int height) {
    d_->requestedOuter = Impl::Outer{left, top, width, height};
    d_->fitRequested = true;
    applyOuterGeometry();
}

void Form::setMinimumPlacementSize(QSize size) {
    d_->minimumPlacement = size;
}

namespace {

// No side of a frame is negative. Under X11, before the window manager has published the frame's
// extents, Qt measures the frame from the window's parent, which gives such sides while the
// window manager is still building the frame: no frame is known yet.
QMargins known(QMargins frame) {
    return frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0
               ? QMargins()
               : frame;
}

} // namespace

QMargins Form::frameMargins() const {
    QMargins frame = known(windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins());
    if (frame.isNull() && isVisible()) {
        frame = known(QMargins(geometry().left() - frameGeometry().left(),
                               geometry().top() - frameGeometry().top(),
                               frameGeometry().right() - geometry().right(),
                               frameGeometry().bottom() - geometry().bottom()));
    }
    return frame;
}

void Form::applyOuterGeometry() {
    if (!d_->requestedOuter || d_->placing) {
        return;
    }
    QScopedValueRollback<bool> placing(d_->placing, true);
    // The frame is known once the native window exists; make it now, as the placement is
    // applied before the window is first shown.
    if (windowHandle() == nullptr) {
        winId();
    }
    const QMargins frame = frameMargins();
    Impl::Outer wanted = *d_->requestedOuter;
    const std::optional<QPoint> held = heldPoint();
    if (held) {
        wanted.left = held->x();
        wanted.top = held->y();
    }
    QPoint position;
    QSize size;
    if (d_->fitRequested) {
        const QRect area = availableAreaAt(*this, QPoint(toInt(wanted.left), toInt(wanted.top)));
        const QRect outer = fitOnScreen(wanted.left, wanted.top, wanted.width, wanted.height, area,
                                        d_->minimumPlacement, held.has_value());
        position = outer.topLeft();
        size = outer.size();
    } else {
        // What a window can have, so that no sum of a position and a size overflows.
        position = QPoint(toCoordinate(wanted.left), toCoordinate(wanted.top));
        size = QSize(toExtent(wanted.width), toExtent(wanted.height));
    }
    d_->appliedFrame = frame;
    placeFrame(position,
               QSize(toExtent(std::int64_t{size.width()} - frame.left() - frame.right()),
                     toExtent(std::int64_t{size.height()} - frame.top() - frame.bottom())));
}

// QWidget::move() and pos() count the frame that the widget was last told of, which is only
// brought up to date by a move or resize that the window system reports. A window manager that
// frames the window without moving it reports none, so right after the mapping they may still
// count no frame at all while the window's own frame margins are known: a move then puts the
// client area where the frame should be, or nowhere when that is where the client area is
// already. The frame's corner is therefore worked out here from the margins the placement uses.
QPoint Form::framePosition() const {
    const QMargins frame = frameMargins();
    return geometry().topLeft() - QPoint(frame.left(), frame.top());
}

void Form::placeFrame(QPoint topLeft, QSize clientSize) {
    const QMargins frame = frameMargins();
    setGeometry(QRect(QPoint(toCoordinate(std::int64_t{topLeft.x()} + frame.left()),
                             toCoordinate(std::int64_t{topLeft.y()} + frame.top())),
                      clientSize));
}

void Form::refitToFrame() {
    if (d_->requestedOuter && !d_->placing && isVisible() && frameMargins() != d_->appliedFrame) {
        applyOuterGeometry();
    }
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
    if (type == QEvent::FontChange && d_->holdingFonts && watched->isWidgetType() &&
        watched != this && isAncestorOf(static_cast<QWidget*>(watched))) {
        auto* control = static_cast<QWidget*>(watched);
        if (!d_->heldFontChanges.contains(control)) {
            d_->heldFontChanges.append(control);
        }
        return true;
    }
    if (type == QEvent::Expose && watched == windowHandle()) {
        // Mapped: a window manager has framed the window by now, often without moving or
        // resizing its client area, so no other event tells that the frame is known.
        QMetaObject::invokeMethod(
            this, [this] { refitToFrame(); }, Qt::QueuedConnection);
    }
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
    releaseFontChanges();
    QDialog::showEvent(event);
    if (!d_->filterInstalled) {
        QCoreApplication::instance()->installEventFilter(this);
        d_->filterInstalled = true;
    }
    if (d_->firstShowDone) {
        return;
    }
    d_->firstShowDone = true;
    // A window system that tells the frame only once the window is mapped gets the placement
    // again then (refitToFrame: at the exposure, the activation, a move or a resize).
    applyOuterGeometry();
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
        releaseFontChanges();
    }
    if (d_->firstShowDone) {
        guarded(onResize);
    }
    refitToFrame();
}

void Form::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    refitToFrame();
    const std::optional<QPoint> held = heldPoint();
    if (held && !d_->holdingPosition && framePosition() != *held) {
        QScopedValueRollback<bool> holding(d_->holdingPosition, true);
        placeFrame(*held, size());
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
        refitToFrame();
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
