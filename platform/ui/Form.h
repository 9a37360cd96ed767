#pragma once

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenuBar;

namespace platform::ui {

class FormResizer;

// The outer rectangle that a window asked to stand at (left, top, width, height) gets on a screen
// whose available area (the screen less the task bars) is `available`: at most that area, at
// least `minimum` (the whole area when that is smaller), moved as little as it takes to lie
// on it. With keepPosition (a held position) the top-left corner stays where it can and the size
// gives way instead. No value overflows.
QRect fitOnScreen(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                  const QRect& available, QSize minimum, bool keepPosition);

// The base of the library's windows: a modal top-level window with key preview, the classic
// create/show/activate/resize/close events, the system-command hook and the position hold.
//
// Event order: onCreate (called by the owner right after construction, see create()),
// onShow (when first shown, before the modal loop serves input), onActivate (each time the window
// becomes the active window), onResize (after the resizer has scaled the controls), onClose
// (when the window closes; an exception there cancels the close).
// Key preview: while the window is active, every key press aimed at one of its widgets reaches
// onKeyDown (Qt key, modifiers) and then, for a character, onKeyPress (the character; set it to
// 0 to drop it) before the focused control sees it. Shortcuts of the menu are served first.
// A close that comes from the window system (title-bar button, Alt+F4) first raises
// onSystemCommand(SystemCommand::Close); an EAbort there keeps the window open. close() from code
// does not raise it. Where the window system reports its commands (Windows: WM_SYSCOMMAND), every
// one of them raises onSystemCommand before its standard handling, which does not follow when
// the handler aborts or fails.
class Form : public QDialog {
    Q_OBJECT
public:
    enum class SystemCommand { Close, Other };

    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Runs onCreate through the guard (errors go to the application's hook).
    void create();
    // Shows the window modally and returns when it has closed.
    void showModal();

    // The window's client area as designed; the resizer scales against it.
    void setDesignClientSize(QSize size);
    QSize designClientSize() const;
    FormResizer* resizer() const;
    // Holds the controls' font changes from now until the window is first laid out at its size
    // (the resizer's first apply, at the latest the first show): each control then hears of its
    // font once, the one it is shown in, instead of laying its texts out again in every font it
    // passes through on the way (the design's, then the one scaled to the window).
    void holdFontChanges();

    // Position hold: after every move the window is put back here (nothing when unset). A
    // position off the screen's available area is held at the nearest one on it, and the
    // window's size gives way so that the frame, its close button included, fits from there.
    void setHeldPosition(std::optional<QPoint> position);

    // Outer size, frame included (what the layout rules call the window's width).
    int outerWidth() const;
    int outerHeight() const;
    // Sets the frame to this rectangle (a size no window can have is cut to one it can).
    void setOuterGeometry(int left, int top, int width, int height);
    // A placement from the user's settings: the frame at this rectangle as far as the available
    // area of its screen allows (fitOnScreen), so any values, also ones no screen could hold,
    // give a window on the screen at a usable size.
    // Either is applied again once the window system tells the frame's size, which it may do
    // only after the window is shown.
    void setPlacement(int left, int top, int width, int height);
    // The smallest outer size that setPlacement gives (unless the screen is smaller).
    void setMinimumPlacementSize(QSize size);

    // Moves the focus to the next / previous control in the tab order; postFocusPrevious does it
    // after the current event has been handled.
    void focusNextControl();
    void focusPreviousControl();
    void postFocusPrevious();

    // Emulates what the window system's close button does (system command, then close).
    Q_INVOKABLE void systemClose();

    std::function<void()> onCreate, onShow, onActivate, onResize, onClose;
    std::function<void(int key, Qt::KeyboardModifiers modifiers)> onKeyDown;
    std::function<void(QChar& character)> onKeyPress;
    std::function<void(SystemCommand command)> onSystemCommand;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void keyPressEvent(QKeyEvent* event) override; // no QDialog Escape/Enter defaults

private:
    void releaseFontChanges();
    void applyOuterGeometry();
    // Applies the placement again when the frame turned out other than it was applied with.
    void refitToFrame();
    QMargins frameMargins() const;
    // The frame's top-left corner, and the frame put there around a client area of this size,
    // both with the margins of frameMargins().
    QPoint framePosition() const;
    void placeFrame(QPoint topLeft, QSize clientSize);
    // Where the held position holds the window: on the available area.
    std::optional<QPoint> heldPoint() const;
    // Runs onSystemCommand; false when it failed or aborted.
    bool runSystemCommand(SystemCommand command);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::ui
