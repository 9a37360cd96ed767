// The library object: the data container from load to unload, the windows of the calls, and the
// export through which the host reaches them.

#include "Dadudazeru.h"

#include "data/CallState.h"
#include "data/DataModule.h"
#include "platform/os/System.h"
#include "platform/ui/Application.h"
#include "window/Hoofd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// The loader calls DllMain under its lock; Qt may not run there (it loads libraries, waits for
// threads, sends window messages). So on Windows each call's window goes when its call ends,
// and the unload at process detach only lets go of what Qt objects remain.
constexpr bool kWindowsOutliveTheirCall = false;
#else
constexpr bool kWindowsOutliveTheirCall = true;
#endif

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
        if (QCoreApplication::instance() == nullptr) {
            // A host without Qt of its own: the platform plugins lie beside this library, which
            // need not be the host program's folder.
            QCoreApplication::addLibraryPath(platform::os::libraryDirectory());
        }
        platform::ui::Application::ensureQApplication();
        platform::ui::Application::instance();
        if (!kWindowsOutliveTheirCall) {
            // From the first call on, Qt holds on to this library and the Qt modules it brought
            // in (Qt6PrintSupport.dll); a FreeLibrary of the host must not unmap them.
            platform::os::pinLibrary();
            return;
        }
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
    void callEnded() {
        if (!kWindowsOutliveTheirCall) {
            windows_.clear();
            return;
        }
        std::atexit(&unloadLibrary);
    }

    // Process detach on Windows, under the loader lock: no Qt work. The windows are gone with
    // their calls; the application object and a QApplication of the library's own are left to
    // the process. Once called, the library is pinned, so this runs at process exit; a library
    // that was never called is unloaded by FreeLibrary as well.
    void detach() {
        unloaded_ = true;
        CallState.TotalsTableSql.clear();
        dataModule_.reset();
        platform::ui::Application::abandon();
    }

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

// The window is made of widgets, which Qt allows only under a QApplication: a host whose
// application object is a QCoreApplication or a QGuiApplication would be aborted by Qt at the
// first widget. Such a call is refused before anything is shown or written.
bool hostApplicationLacksWidgets() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || qobject_cast<const QApplication*>(application) != nullptr) {
        return false;
    }
    std::fprintf(stderr,
                 "Dadudazeru: GetPga_Monumenten refused: the host's Qt application object is a "
                 "%s, not a QApplication, and the window needs Qt Widgets. Create a QApplication "
                 "(or no application object, and the library makes its own). Nothing was shown "
                 "or written.\n",
                 application->metaObject()->className());
    return true;
}

void runCall(std::int32_t clientId, std::uintptr_t hostWindow, const DzWindowPlacement* placement,
             std::int32_t* result) {
    if (hostApplicationLacksWidgets()) {
        if (result != nullptr) {
            *result = CallState.DeclarantNr; // as every call returns
        }
        return;
    }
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

void exportedCall(std::int32_t clientId, std::uintptr_t hostWindow,
                  const DzWindowPlacement* placement, std::int32_t* result) noexcept {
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

} // namespace

#if DADUDAZERU_REGISTER_CALL
// The host's stack may be aligned to four bytes only; the compiled code assumes sixteen.
extern "C" DADUDAZERU_EXPORT __attribute__((force_align_arg_pointer)) void DADUDAZERU_CALL
GetPga_Monumenten(std::int32_t /*ignored*/, std::int32_t clientId, std::uintptr_t hostWindow,
                  std::int32_t* result, const DzWindowPlacement* placement) {
    exportedCall(clientId, hostWindow, placement, result);
}
#else
extern "C" DADUDAZERU_EXPORT void GetPga_Monumenten(std::int32_t /*ignored*/, std::int32_t clientId,
                                                    std::uintptr_t hostWindow,
                                                    const DzWindowPlacement* placement,
                                                    std::int32_t* result) {
    exportedCall(clientId, hostWindow, placement, result);
}
#endif

#ifdef _WIN32
// Load and unload of the library. The start-up itself (the data container, the call state) ran
// in the C++ run time's initialisation just before; nothing of Qt happens here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        library.detach();
    }
    return TRUE;
}
#endif
