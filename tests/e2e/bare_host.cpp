// A host without a QApplication: it links Qt Core and Gui only, loads the library with dlopen and
// calls the export once per client on its main thread. Without an application object of its own
// the library has to bring its QApplication; once that exists, a timer of this host closes every
// modal window it finds, which ends each call. With --application core or gui the host makes a
// QCoreApplication or a QGuiApplication first, under which the library cannot make its window.
//
// bare_host [--application core|gui] LIBRARY DATABASE_FILE CLIENT...
// Prints one line per step: "before: application=none", then per call "call CLIENT: result=R
// application=CLASS thread=same|other write=ok|failed", then after dlclose "closed:
// library=mapped|unmapped application=none|present".

#include "Dadudazeru.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

// Runs when the library creates its application object, inside the first call.
void closeModalWindowsFromNowOn() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        // QApplication's slot; this host cannot name the widget class itself.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "closeAllWindows");
    });
    timer->start(100);
}

// Another user of the host's tables writes to them at once, without waiting for a lock: only
// possible when the library holds nothing open in the file.
bool anotherConnectionCanWrite(const char* databaseFile) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-bail"), QString::fromLocal8Bit(databaseFile),
                  QStringLiteral("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE; UPDATE Belplichtige SET "
                                 "P_NAAM = P_NAAM; COMMIT;")});
    return sqlite.waitForFinished(10000) && sqlite.exitStatus() == QProcess::NormalExit &&
           sqlite.exitCode() == 0;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(closeModalWindowsFromNowOn)

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> own;
    if (argc > 2 && std::strcmp(argv[1], "--application") == 0) {
        if (std::strcmp(argv[2], "core") == 0) {
            own = std::make_unique<QCoreApplication>(argc, argv);
        } else if (std::strcmp(argv[2], "gui") == 0) {
            own = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            std::fprintf(stderr, "bare_host: --application core or gui\n");
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bare_host [--application core|gui] LIBRARY DATABASE_FILE CLIENT...\n");
        return 2;
    }
    std::printf("before: application=%s\n",
                QCoreApplication::instance() == nullptr
                    ? "none"
                    : QCoreApplication::instance()->metaObject()->className());
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "bare_host: %s\n", dlerror());
        return 1;
    }
    auto call = reinterpret_cast<GetPga_MonumentenFn>(dlsym(library, "GetPga_Monumenten"));
    if (call == nullptr) {
        std::fprintf(stderr, "bare_host: no GetPga_Monumenten\n");
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const std::int32_t client = static_cast<std::int32_t>(std::atoi(argv[i]));
        const DzWindowPlacement placement{0, 0, 0, 0};
        std::int32_t result = -1;
        call(0, client, 0, &placement, &result);
        const QCoreApplication* application = QCoreApplication::instance();
        std::printf("call %d: result=%d application=%s thread=%s write=%s\n", client, result,
                    application == nullptr ? "none" : application->metaObject()->className(),
                    application != nullptr && application->thread() == QThread::currentThread()
                        ? "same"
                        : "other",
                    anotherConnectionCanWrite(argv[2]) ? "ok" : "failed");
        std::fflush(stdout);
    }
    dlclose(library);
    // A library with C++ code is seldom unmapped by dlclose; then it unloads at exit, and the
    // exit status tells whether that went well.
    const bool mapped = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr;
    std::printf("closed: library=%s application=%s\n", mapped ? "mapped" : "unmapped",
                QCoreApplication::instance() == nullptr ? "none" : "present");
    std::fflush(stdout);
    return 0;
}
