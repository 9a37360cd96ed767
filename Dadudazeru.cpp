// The library object: the data container from load to unload, the windows of the calls, and the
// export through which the host reaches them.

#include "Dadudazeru.h"

#include "data/CallState.h"
#include "data/DataModule.h"
#include "platform/ui/Application.h"
#include "window/Hoofd.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace {

void releaseWindows();
void unloadLibrary();

// What lives from load to unload. The windows are Qt objects and must go while the application
// object they were made under still exists: at unload, or when that application object is being
// destroyed, whichever comes first.
//
// Unload runs from an exit handler that the first call registers: by then every global of the
// library is initialised, so the handler runs before any of them is destroyed, both at dlclose
// and at process exit. A static destructor of its own would run after the call state's in one
// of the two. The object's destructor only covers a library that was never called.
class Library {
public:
    Library() {
        dataModule_ = std::make_unique<TDataModule1>();
        CallState.TotalsCurrent = true;
    }

    ~Library() { unload(); }

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void prepareCall() {
        platform::ui::Application::ensureQApplication();
        platform::ui::Application::instance();
        if (!unloadRegistered_) {
            std::atexit(&unloadLibrary);
            unloadRegistered_ = true;
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (application != nullptr && postRoutineFor_ != application) {
            qAddPostRoutine(&releaseWindows);
            postRoutineFor_ = application;
        }
    }

    // Qt makes some of its globals lazily, during a call (for the first window, its input
    // devices, its fonts), and exit destroys them before the handlers registered earlier. The
    // unload is registered once more after every call, so that at exit it runs first and frees
    // the windows and a QApplication of the library's own while all of Qt is still there.
    void callEnded() { std::atexit(&unloadLibrary); }

    TFrm_Hoofd* newWindow() {
        windows_.push_back(std::make_unique<TFrm_Hoofd>());
        return windows_.back().get();
    }

    void applicationGone() {
        windows_.clear();
        postRoutineFor_ = nullptr;
    }

    void unload() {
        if (unloaded_) {
            return;
        }
        unloaded_ = true;
        if (!unloadRegistered_) {
            // Never called: no window, no application object of ours, nothing to clear.
            dataModule_.reset();
            return;
        }
        CallState.TotalsTableSql.clear();
        windows_.clear();
        Frm_Hoofd = nullptr;
        if (postRoutineFor_ != nullptr) {
            // The routine is this library's code, which is about to be unmapped.
            qRemovePostRoutine(&releaseWindows);
            postRoutineFor_ = nullptr;
        }
        dataModule_.reset();
        platform::ui::Application::shutdown();
    }

private:
    std::unique_ptr<TDataModule1> dataModule_;
    std::vector<std::unique_ptr<TFrm_Hoofd>> windows_;
    // The application object whose destruction frees the windows (not owned).
    QPointer<QCoreApplication> postRoutineFor_;
    bool unloadRegistered_ = false;
    bool unloaded_ = false;
};

Library library;

// Run by Qt at the start of the application object's destruction.
void releaseWindows() {
    library.applicationGone();
}

void unloadLibrary() {
    library.unload();
}

void runCall(std::int32_t clientId, std::uintptr_t hostWindow, const DzWindowPlacement* placement,
             std::int32_t* result) {
    library.prepareCall();

    TFrm_Hoofd* window = library.newWindow();
    // Its creation handler and everything it triggers reach the window through this reference.
    Frm_Hoofd = window;
    window->create();

    CallState.ClientID = clientId;
    CallState.DeclarantNr = 1;
    CallState.HostWindow = hostWindow;
    if (placement != nullptr) {
        CallState.WindowPos = QPoint(placement->left, placement->top);
    }
    window->setHeldPosition(CallState.WindowPos);

    window->showModal();
    library.callEnded();

    if (result != nullptr) {
        *result = CallState.DeclarantNr;
    }
}

} // namespace

extern "C" DADUDAZERU_EXPORT void GetPga_Monumenten(std::int32_t /*ignored*/, std::int32_t clientId,
                                                    std::uintptr_t hostWindow,
                                                    const DzWindowPlacement* placement,
                                                    std::int32_t* result) {
    // Nothing may cross into the host as an exception; what is left over is reported here.
    try {
        runCall(clientId, hostWindow, placement, result);
        return;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Dadudazeru: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Dadudazeru: unknown error\n");
    }
    if (result != nullptr) {
        *result = CallState.DeclarantNr;
    }
}
