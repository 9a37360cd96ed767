#include "Runner.h"

#include "Dadudazeru.h"
#include "Platform.h"
#include "Recorder.h"
#include "StateEvent.h"
#include "hostdb/HostDb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace veskhost {

using hostdb::json::Value;

namespace {

constexpr int WindowOpenTimeoutMs = 30000;
constexpr int CloseGraceMs = 2000;

std::string eventLine(const Value& event) {
    return hostdb::json::write(event) + '\n';
}

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void printEvent(const Value& event) {
    printLine(eventLine(event));
}

Value failureEvent(std::int32_t client, const QString& reason) {
    return Value::object({
        {"event", "failure"},
        {"client", Value(static_cast<std::int64_t>(client))},
        {"reason", reason.toStdString()},
    });
}

// The last resort of the run's time limits. The driver ends a call that overstays a limit by
// hiding what blocks it, from the event loop; when the call still does not return (a library
// that no longer serves its event loop, a window that will not stay hidden), the run ends here,
// from a thread of its own, with the failure event armed for it and exit status 1.
class Watchdog {
public:
    Watchdog()
        : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void arm(int ms, std::string line, std::string note) {
        {
            const std::lock_guard lock(mutex_);
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            line_ = std::move(line);
            note_ = std::move(note);
        }
        wake_.notify_all();
    }
    void disarm() {
        {
            const std::lock_guard lock(mutex_);
            deadline_.reset();
        }
        wake_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!deadline_) {
                wake_.wait(lock);
                continue;
            }
            const auto deadline = *deadline_;
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && !stop_ &&
                deadline_ == deadline) {
                printLine(line_);
                std::fprintf(stderr, "vesk-host: %s\n", note_.c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::string line_;
    std::string note_;
    bool stop_ = false;
    std::thread thread_; // last: it starts watching once the rest is there
};

// The result event: the head's members, then "tables", the client's dump, written to stdout as
// it is read (a client of many lines is never held whole), on one line like every event.
void printResultEvent(const Value& head, hostdb::Database& db, std::int64_t client) {
    std::string text = hostdb::json::write(head);
    text.pop_back(); // the closing brace: the tables follow
    text += ",\"tables\":";
    std::fwrite(text.data(), 1, text.size(), stdout);
    hostdb::writeDump(db, client, [](std::string_view part) {
        std::fwrite(part.data(), 1, part.size(), stdout);
    });
    std::fwrite("}\n", 1, 2, stdout);
    std::fflush(stdout);
}

// Runs one script inside the modal loop of the export: waits for the window "Frm_Hoofd" to be
// the active modal widget, then executes the commands one by one with the event loop running
// between them. Its timers die with it, so nothing of it outlives the call.
class Driver {
public:
    Driver(const Script& script, Recorder& recorder, QWidget* hostWindow, std::int32_t client,
           Watchdog& watchdog)
        : script_(script)
        , recorder_(recorder)
        , hostWindow_(hostWindow)
        , client_(client)
        , watchdog_(watchdog) {}

    void start() {
        waited_.start();
        // Should the event loop not even serve the driver's own timers, the limit still holds.
        watchdog_.arm(WindowOpenTimeoutMs + CloseGraceMs,
                      eventLine(failureEvent(client_, notOpenedReason())),
                      notOpenedReason().toStdString());
        QTimer::singleShot(0, &context_, [this] { poll(); });
    }

    bool windowSeen() const { return window_ != nullptr || seen_; }
    const QString& error() const { return error_; }
    // Why the call could not be driven (the window never became the active modal widget), or
    // empty.
    const QString& failure() const { return failure_; }
    bool forcedClose() const { return forcedClose_; }
    // The first command that did not run because the window had closed, or nothing. A wait is
    // none: the window's closing ends it, also when that comes just before the wait begins.
    const Command* pending() const {
        if (!error_.isEmpty())
            return nullptr;
        for (std::size_t i = next_; i < script_.commands.size(); ++i) {
            if (script_.commands[i].kind != Command::Kind::Wait)
                return &script_.commands[i];
        }
        return nullptr;
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->objectName() == QLatin1String("Frm_Hoofd") &&
            modal->isVisible()) {
            window_ = modal;
            seen_ = true;
            watchdog_.disarm();
            QTimer::singleShot(0, &context_, [this] { step(); });
            return;
        }
        if (waited_.elapsed() > WindowOpenTimeoutMs) {
            giveUp();
            return;
        }
        QTimer::singleShot(10, &context_, [this] { poll(); });
    }

    static QString notOpenedReason() {
        return QStringLiteral("the window Frm_Hoofd did not become the active modal window within "
                              "%1 s")
            .arg(WindowOpenTimeoutMs / 1000);
    }

    // The window never became the active modal widget: it may be shown without ever being mapped
    // (a window of no size), or something else blocks the call. Hiding whatever the call may be
    // waiting for ends its modal loop; the watchdog, still armed, ends the run if that is not
    // enough.
    void giveUp() {
        failure_ = notOpenedReason();
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w != hostWindow_ && w->isVisible() &&
                (w->objectName() == QLatin1String("Frm_Hoofd") || w->isModal()))
                w->hide();
        }
    }

    bool windowOpen() const { return window_ != nullptr && window_->isVisible(); }

    void step() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!windowOpen())
            return; // the call ends; pending() tells what did not run
        if (next_ >= script_.commands.size()) {
            closeWindow(true);
            return;
        }
        const Command& command = script_.commands[next_];
        int delay = 0;
        try {
            delay = execute(command);
        } catch (const UsageError& e) {
            fail(QString::fromStdString(e.what()));
            return;
        } catch (const std::exception& e) {
            fail(script_.where(command.line) + command.word + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
            return;
        }
        ++next_;
        QTimer::singleShot(delay, &context_, [this] { step(); });
    }

    [[noreturn]] void commandError(const Command& c, const QString& what) const {
        throw UsageError(
            (script_.where(c.line) + c.word + QStringLiteral(": ") + what).toStdString());
    }

    QWidget* findWidget(const Command& c, const QString& name) const {
        QWidget* w =
            window_->objectName() == name ? window_.data() : window_->findChild<QWidget*>(name);
        if (w == nullptr)
            commandError(c, QStringLiteral("unknown component \"") + name + QStringLiteral("\""));
        return w;
    }

    QWidget* keyTarget() const {
        if (QWidget* focus = QApplication::focusWidget())
            return focus;
        if (QWidget* focus = window_->focusWidget())
            return focus;
        return window_;
    }

    void ensureActive() {
        if (!window_->isActiveWindow()) {
            window_->activateWindow();
            QCoreApplication::processEvents();
        }
    }

    static void press(QWidget* target, const KeyStroke& k) {
        QTest::sendKeyEvent(QTest::Click, target, k.key, k.text, k.modifiers);
    }

    // Returns the delay before the next command.
    int execute(const Command& c) {
        switch (c.kind) {
        case Command::Kind::Key:
            ensureActive();
            press(keyTarget(), c.key);
            return 0;
        case Command::Kind::Type:
            ensureActive();
            for (qsizetype i = 0; i < c.text.size() && windowOpen(); ++i) {
                KeyStroke k = keyForCharacter(c.text.at(i));
                if (c.text.at(i).isHighSurrogate() && i + 1 < c.text.size()) {
                    k.key = Qt::Key_unknown;
                    k.text = c.text.mid(i, 2);
                    ++i;
                }
                press(keyTarget(), k);
                QCoreApplication::processEvents();
            }
            return 0;
        case Command::Kind::Answer:
            recorder_.queueAnswer(c.text, script_.where(c.line) + QStringLiteral("answer"));
            return 0;
        case Command::Kind::Pdf:
            recorder_.queuePreviewFile(c.text);
            return 0;
        case Command::Kind::Tab:
            clickTab(c);
            return 0;
        case Command::Kind::Click:
            click(c);
            return 0;
        case Command::Kind::Cell:
            clickCell(c);
            return 0;
        case Command::Kind::Resize: {
            const QSize frame = window_->frameGeometry().size() - window_->size();
            window_->resize(std::max(1, c.a - frame.width()), std::max(1, c.b - frame.height()));
            return 0;
        }
        case Command::Kind::Move:
            window_->move(c.a, c.b);
            return 0;
        case Command::Kind::Close:
            closeWindow(false);
            return 0;
        case Command::Kind::State:
            printEvent(stateEvent(window_, hostWindow_));
            return 0;
        case Command::Kind::Shot:
            if (!windowImage().save(c.text, "PNG"))
                commandError(c, QStringLiteral("cannot save \"") + c.text + QStringLiteral("\""));
            return 0;
        case Command::Kind::Wait:
            return c.a;
        }
        return 0;
    }

    // The window as drawn. With real windows on Windows, from the screen, frame and all: the
    // frame is the system's.
    QPixmap windowImage() const {
#ifdef _WIN32
        if (IsWindow(reinterpret_cast<HWND>(window_->winId())) && window_->screen() != nullptr) {
            const QRect frame = window_->frameGeometry();
            return window_->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                 frame.height());
        }
#endif
        return window_->grab();
    }

    void click(const Command& c) {
        QWidget* w =
            window_->objectName() == c.text ? window_.data() : window_->findChild<QWidget*>(c.text);
        if (w == nullptr) {
            // A menu command or tool action has no widget of its own: trigger it.
            if (auto* action = window_->findChild<QAction*>(c.text)) {
                if (!action->isEnabled())
                    commandError(c,
                                 QStringLiteral("\"") + c.text + QStringLiteral("\" is disabled"));
                action->trigger();
                return;
            }
            commandError(c, QStringLiteral("unknown component \"") + c.text + QStringLiteral("\""));
        }
        if (!w->isVisible())
            commandError(c, QStringLiteral("component \"") + c.text +
                                QStringLiteral("\" is not visible"));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    void clickTab(const Command& c) {
        QWidget* pages = findWidget(c, QStringLiteral("PageControl1"));
        auto* bar = pages->findChild<QTabBar*>();
        if (bar == nullptr)
            commandError(c, QStringLiteral("PageControl1 has no tabs"));
        if (c.a >= bar->count())
            commandError(
                c, QStringLiteral("there is no page %1 (%2 pages)").arg(c.a).arg(bar->count()));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(c.a).center());
    }

    void clickCell(const Command& c) {
        auto* grid = qobject_cast<QTableView*>(findWidget(c, QStringLiteral("DBGrid_Monumenten")));
        if (grid == nullptr || grid->model() == nullptr)
            commandError(c, QStringLiteral("DBGrid_Monumenten is not a grid"));
        QHeaderView* header = grid->horizontalHeader();
        const int top = std::max(0, grid->rowAt(0));
        int visual = std::max(0, header->visualIndexAt(0));
        // Count only the shown columns from the leftmost one in view.
        int shown = -1;
        int logical = -1;
        for (; visual < header->count(); ++visual) {
            const int l = header->logicalIndex(visual);
            if (header->isSectionHidden(l))
                continue;
            if (++shown == c.b) {
                logical = l;
                break;
            }
        }
        const QModelIndex index =
            logical >= 0 ? grid->model()->index(top + c.a, logical) : QModelIndex();
        const QRect rect = index.isValid() ? grid->visualRect(index) : QRect();
        if (rect.isEmpty() || !grid->viewport()->rect().contains(rect.center()))
            commandError(c, QStringLiteral("cell %1 %2 is not shown").arg(c.a).arg(c.b));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // The title-bar close button: the window's own emulation of the system close when it has
    // one, else a close request. When the script is over (enforce), a window that stays open
    // after the grace time is hidden, which ends its modal loop, and the run reports it; a
    // refused close in the middle of a script is left to the script.
    void closeWindow(bool enforce) {
        if (!windowOpen())
            return;
#ifdef _WIN32
        // A real window gets what its title bar's close button sends it.
        if (const auto handle = reinterpret_cast<HWND>(window_->winId()); IsWindow(handle))
            SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            requestClose();
#else
        requestClose();
#endif
        if (!enforce)
            return;
        closeRequested_.start();
        QTimer::singleShot(20, &context_, [this] { checkClosed(); });
    }

    void requestClose() {
        if (window_->metaObject()->indexOfMethod("systemClose()") >= 0)
            QMetaObject::invokeMethod(window_, "systemClose", Qt::DirectConnection);
        else
            window_->close();
    }

    void checkClosed() {
        if (!windowOpen())
            return;
        if (closeRequested_.elapsed() < CloseGraceMs) {
            QTimer::singleShot(20, &context_, [this] { checkClosed(); });
            return;
        }
        forcedClose_ = true;
        std::fprintf(stderr, "vesk-host: the window Frm_Hoofd did not close; hidden\n");
        const QString reason = QStringLiteral("the window Frm_Hoofd did not close");
        watchdog_.arm(CloseGraceMs, eventLine(failureEvent(client_, reason)), reason.toStdString());
        window_->hide();
    }

    void fail(const QString& message) {
        error_ = message;
        if (windowOpen()) {
            closeWindow(true);
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->hide(); // whatever blocks the call instead of the window
        }
    }

    const Script& script_;
    Recorder& recorder_;
    QWidget* hostWindow_;
    std::int32_t client_;
    Watchdog& watchdog_;
    QPointer<QWidget> window_;
    bool seen_ = false;
    std::size_t next_ = 0;
    QString error_;
    QString failure_;
    bool forcedClose_ = false;
    QElapsedTimer waited_;
    QElapsedTimer closeRequested_;
    QObject context_;
};

// Qt's complaint that a simulated key went unused is noise here (a real keyboard press on a
// widget that ignores it says nothing either), and so are the notes of the headless platform;
// stderr is kept for what went wrong.
void messageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Keyboard event not accepted")) ||
        message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The library, loaded the way the host loads it (LoadLibrary / dlopen, never linked), and
// unloaded when the run is over.
class LibraryHandle {
public:
    explicit LibraryHandle(const QString& path) {
#ifdef _WIN32
        handle_ = LoadLibraryW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
        if (handle_ == nullptr)
            error_ = QStringLiteral("error %1").arg(GetLastError());
#else
        handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            error_ = QString::fromLocal8Bit(dlerror());
#endif
    }
    ~LibraryHandle() {
        if (handle_ == nullptr)
            return;
#ifdef _WIN32
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    bool loaded() const {
        return handle_ != nullptr;
    }
    const QString& error() const {
        return error_;
    }
    GetPga_MonumentenFn entry() const {
#ifdef _WIN32
        return reinterpret_cast<GetPga_MonumentenFn>(
            reinterpret_cast<void*>(GetProcAddress(handle_, "GetPga_Monumenten")));
#else
        return reinterpret_cast<GetPga_MonumentenFn>(dlsym(handle_, "GetPga_Monumenten"));
#endif
    }

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    QString error_;
};

} // namespace

// The alias line in the alias file's quoted form, so that any folder name (";", "=", "#", quotes,
// backslashes, blanks at either end) reads back as itself. A folder is given in full, so it never
// reads as a server's address; a server's address is written as it is.
QByteArray aliasLine(const QByteArray& name, const QString& folder) {
    const QByteArray utf8 = folder.toUtf8();
    if (utf8.contains('\n') || utf8.contains('\r'))
        throw std::runtime_error("an alias cannot name a folder or server whose name holds a "
                                 "line break: " +
                                 utf8.toStdString());
    QByteArray line = name + "=\"";
    for (const char c : utf8) {
        if (c == '\\' || c == '"')
            line += '\\';
        line += c;
    }
    return line + "\"\n";
}

int run(const RunOptions& options) {
    bool anyInteractive = false;
    for (const CallSpec& call : options.calls)
        anyInteractive = anyInteractive || !call.script;
    choosePlatform(!anyInteractive);
#ifndef _WIN32
    if (anyInteractive && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw UsageError("run without --script needs a display (or give --script)");
#endif

    // The alias VESK13 and the registry for this process only.
    QTemporaryDir temp;
    if (!temp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QString aliases = temp.filePath(QStringLiteral("aliases.conf"));
    {
        QFile f(aliases);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + aliases.toStdString());
        f.write(aliasLine("VESK13", options.dir));
    }
    QString registry = options.registry;
    if (registry.isEmpty()) {
        registry = temp.filePath(QStringLiteral("registry.reg"));
        QFile f(registry);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + registry.toStdString());
        f.write("Windows Registry Editor Version 5.00\r\n\r\n");
    }
    qputenv("DADUDAZERU_ALIASES", aliases.toUtf8());
    qputenv("DADUDAZERU_REGISTRY", registry.toUtf8());

    qInstallMessageHandler(messageFilter);
    static int argc = 1;
    static char name[] = "vesk-host";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QMainWindow host;
    host.setObjectName(QStringLiteral("Vesk2013"));
    host.setWindowTitle(QStringLiteral("Vesk 2013"));
    auto* face = new QLabel(QStringLiteral("Vesk 2013 \u2013 host simulator"), &host);
    face->setAlignment(Qt::AlignCenter);
    host.setCentralWidget(face);
    host.setGeometry(40, 40, 800, 600);
    host.show();

    auto* recorder = new Recorder(printEvent, &app);
    recorder->setRecordLaunches(options.recordLaunches);

    const QString libraryPath = options.library.isEmpty()
                                    ? QDir(QCoreApplication::applicationDirPath())
                                          .absoluteFilePath(QStringLiteral(DZ_DEFAULT_LIBRARY))
                                    : options.library;
    const LibraryHandle library(libraryPath);
    if (!library.loaded()) {
        std::fprintf(stderr, "vesk-host: cannot load %s: %s\n", qPrintable(libraryPath),
                     qPrintable(library.error()));
        return 1;
    }
    const GetPga_MonumentenFn entry = library.entry();
    if (entry == nullptr) {
        std::fprintf(stderr, "vesk-host: %s has no export GetPga_Monumenten\n",
                     qPrintable(libraryPath));
        return 1;
    }

    int status = 0;
    Watchdog watchdog;
    for (const CallSpec& call : options.calls) {
        recorder->clearAnswers();
        recorder->clearPreviewFiles();
        recorder->setInteractive(!call.script);
        std::unique_ptr<Driver> driver;
        if (call.script) {
            driver =
                std::make_unique<Driver>(*call.script, *recorder, &host, call.client, watchdog);
            driver->start();
        }
        const DzWindowPlacement placement{options.left, options.top, 0, 0};
        std::int32_t result = 0;
        DADUDAZERU_INVOKE(entry, 0, call.client, static_cast<std::uintptr_t>(host.winId()),
                          &placement, &result);
        watchdog.disarm();

        if (driver) {
            if (!driver->failure().isEmpty()) {
                // The call was not driven: no result, no further calls.
                printEvent(failureEvent(call.client, driver->failure()));
                std::fprintf(stderr, "vesk-host: %s\n", qPrintable(driver->failure()));
                return 1;
            }
            if (!driver->error().isEmpty())
                throw UsageError(driver->error().toStdString());
            if (const Command* c = driver->pending())
                throw UsageError((call.script->where(c->line) + c->word +
                                  QStringLiteral(": the window Frm_Hoofd has closed"))
                                     .toStdString());
            if (!driver->windowSeen()) {
                std::fprintf(stderr, "vesk-host: the window Frm_Hoofd did not open; the script "
                                     "did not run\n");
                status = 1;
            }
            if (driver->forcedClose())
                status = 1;
        }
        driver.reset();

        hostdb::Database db = hostdb::Database::open(options.dir.toStdString());
        printResultEvent(Value::object({
                             {"event", "result"},
                             {"result", Value(static_cast<std::int64_t>(result))},
                             {"client", Value(static_cast<std::int64_t>(call.client))},
                             {"host_window_visible", hostWindowVisible(&host)},
                         }),
                         db, call.client);
    }
    return status;
}

} // namespace veskhost
