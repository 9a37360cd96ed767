#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

namespace platform::ui {

// What the user is told of an error that carries no text of its own.
inline constexpr const char* UnknownErrorText =
    "Er is een onbekende fout opgetreden. Sluit het venster en probeer het opnieuw.";

// The library's application object: the error hook that every entry from Qt into handler code
// reports to, the icon of its windows and the library's format-settings switch. The library runs
// inside a host that may or may not have a QApplication; ensureQApplication creates one on the
// calling thread when there is none, and that one is the library's to delete. It also gives Qt's
// own texts the Dutch translation when the host has none (platform/ui/Translation.h).
class Application : public QObject {
public:
    using ErrorHook = std::function<void(const std::exception&)>;

    static Application& instance();
    // Destroys the instance, and a QApplication that ensureQApplication made (library unload).
    static void shutdown();
    // Lets go of the instance and of a QApplication of the library's own without destroying
    // them: for an unload where Qt must not run (Windows's loader lock).
    static void abandon();

    static void ensureQApplication();
    // True when ensureQApplication made the QApplication (shutdown then deletes it).
    static bool ownsQApplication();

    // The unhandled-error hook. Without one, the standard error report is shown.
    void setErrorHook(ErrorHook hook);
    void clearErrorHook();
    // Reports an error that reached the event loop: an EAbort is dropped silently, everything
    // else goes to the hook (or the standard report).
    void handleException(const std::exception& error);
    // The standard error report: an error box with the error's text and an OK button.
    void showException(const std::exception& error);

    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    // The library keeps its own format settings; this only records that the system's must not
    // replace them.
    void setUpdateFormatSettings(bool update) { updateFormatSettings_ = update; }
    bool updateFormatSettings() const { return updateFormatSettings_; }

private:
    Application();
    ~Application() override;
    ErrorHook hook_;
    QIcon icon_;
    bool updateFormatSettings_ = true;
};

// Runs handler code entered from Qt (an event, a paint, a timer): whatever it throws goes to the
// application's error hook and never crosses the event loop. Returns false when it threw.
bool guarded(const std::function<void()>& handler) noexcept;

} // namespace platform::ui
