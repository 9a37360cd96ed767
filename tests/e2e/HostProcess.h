#pragma once

// Runs the real vesk-host program for the end-to-end tests and reads what it printed.

#include "hostdb/Json.h"
#include "tests/support/PgTestDb.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A folder of its own for a test, removed with everything in it.
using testsupport::TempDir;

// The host database of a test, as vesk-host and hostdb take it: a folder of its own, or, when the
// suite runs on PostgreSQL (DZ_TEST_DRIVER=postgres), a database of its own on the test server
// (DZ_TEST_PG), its URI. Removed when the object goes.
class HostDatabase {
public:
    HostDatabase();
    ~HostDatabase();
    HostDatabase(const HostDatabase&) = delete;
    HostDatabase& operator=(const HostDatabase&) = delete;

    const std::string& where() const { return where_; }
    bool onServer() const { return server_ != nullptr; }

private:
    TempDir dir_;
    std::unique_ptr<testsupport::PgTestDatabase> server_;
    std::string where_;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    // stdout as one JSON value per line
    std::vector<hostdb::json::Value> events() const;
    // the events with "event" == kind
    std::vector<hostdb::json::Value> events(const std::string& kind) const;
    std::vector<std::string> errLines() const;
};

// The host simulator and the library under test. By default the Linux build's; with the
// environment variable DZ_E2E_WINDOWS set to a folder that holds vesk-host.exe and
// Dadudazeru.dll (dist/windows), the Windows build's, run under Wine (WINEPREFIX from the
// environment) on Qt's offscreen platform.
bool windowsHost();
std::string hostProgram();
std::string library();
// A file's path as the host program reports it: as it is on Linux, on Wine's Z: drive with
// backslashes for the Windows build.
std::string hostPath(const std::filesystem::path& path);

using Environment = std::vector<std::pair<std::string, std::string>>;

// The Linux build's vesk-host started with the arguments (QT_QPA_PLATFORM=offscreen, then the
// extra environment, which may replace it) and left running, for tests that run several at once,
// kill one or act while it runs. A child still running when the object goes is killed.
class HostChild {
public:
    explicit HostChild(const std::vector<std::string>& args, const Environment& environment = {});
    ~HostChild();
    HostChild(const HostChild&) = delete;
    HostChild& operator=(const HostChild&) = delete;

    // kill -9, unless it has ended already.
    void kill();
    bool running();
    // What it printed on stdout so far, one JSON value a line (a line being written left out).
    std::vector<hostdb::json::Value> eventsSoFar() const;
    // Waits for the end; the status is 128 + the signal for a killed child.
    Outcome finish();
    // The same, killing it first when it has not ended within the limit.
    Outcome finishWithin(std::chrono::milliseconds limit);

private:
    void reap();
    TempDir io_;
    int pid_ = -1;
    int status_ = -1;
};

// A program of the host's kind (a Windows one through Wine) with the arguments, stdin and extra
// environment (NAME, value) on top of the test's own, on the offscreen platform; no shell. For
// the Windows build, "--registry FILE" is not passed on: the file is imported into the registry
// of a Wine prefix of this test process's own (the library reads the real registry there).
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const Environment& environment = {}, const std::string& input = "");

// vesk-host with the arguments (and stdin).
Outcome runHost(const std::vector<std::string>& args, const std::string& input = "");

// The Windows build's vesk-host with real windows: Qt's windows platform in a Wine desktop on an
// Xvfb display of its own (tests/windows/run-on-desktop). Only for the Windows build.
Outcome runHostOnDesktop(const std::vector<std::string>& args);

// The fake plug-in library built for these tests.
std::string fakePlugin();

// The items of an array; throws for any other value, so that a loop over a missing list fails
// instead of running no times.
const hostdb::json::Value::array_t& arrayOf(const hostdb::json::Value& v);

// A member of an object by path ("window", "left"); null Value when missing.
const hostdb::json::Value& at(const hostdb::json::Value& v,
                              std::initializer_list<const char*> path);

} // namespace e2e
