#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QMenuBar;

namespace platform::ui {

class FormResizer;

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

    // Position hold: after every move the window is put back here (nothing when unset).
    void setHeldPosition(std::optional<QPoint> position);

    // Outer size, frame included (what the layout rules call the window's width).
    int outerWidth() const;
    int outerHeight() const;
    void setOuterGeometry(int left, int top, int width, int height);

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
    void applyOuterGeometry();
    // Runs onSystemCommand; false when it failed or aborted.
    bool runSystemCommand(SystemCommand command);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::ui
