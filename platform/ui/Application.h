#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

// The library's application object: the error hook that every entry from Qt into handler code
// reports to, the icon of its windows, and ownership of the library's long-lived objects.
// The library runs inside a host that may or may not have a QApplication; ensureQApplication
// creates one on the calling thread when there is none, and that one is the library's to delete.
class Application : public QObject {
public:
    using ErrorHook = std::function<void(const std::exception&)>;

    static Application& instance();
    // Destroys the instance and everything it owns (library unload).
    static void shutdown();

    static void ensureQApplication();
    // True when ensureQApplication made the QApplication (shutdown then deletes it).
    static bool ownsQApplication();

    // Takes a long-lived object (the data container, a finished window) into the application's
    // keeping; it is destroyed with the application, newest first. Returns the object.
    QObject* adopt(std::unique_ptr<QObject> object);
    template <class T>
    T* adopt(std::unique_ptr<T> object) {
        return static_cast<T*>(adopt(std::unique_ptr<QObject>(std::move(object))));
    }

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
    std::vector<std::unique_ptr<QObject>> owned_;
};

// Runs handler code entered from Qt (an event, a paint, a timer): whatever it throws goes to the
// application's error hook and never crosses the event loop. Returns false when it threw.
bool guarded(const std::function<void()>& handler) noexcept;

} // namespace platform::ui
