/*
 * Runs the host and other programs for the tests and hands back their exit status, output and
 * errors, with the JSON events read from the output lines. runProgram waits for the end; HostChild
 * keeps a host running beside the test, to be watched, killed and reaped. When DZ_E2E_WINDOWS is
 * set, runProgram starts Windows programs under Wine, and hostPath gives paths the form they need
 * there. Output goes to files in a temporary folder, not to pipes, so a program that writes much
 * cannot block while the test waits for it.
 */
#include "HostProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. HostChild copies its child's environment from it.
extern char** environ;

namespace e2e {

// where_ is what the hostdb functions take as a place: the server database's URI or a folder's
// path. The folder is only named here, not made, so a database can still be created there.
HostDatabase::HostDatabase() {
    if (testsupport::onPostgres()) {
        server_ = std::make_unique<testsupport::PgTestDatabase>();
        where_ = server_->uri();
    } else {
        where_ = dir_.str() + "/host";
    }
}

// Stands in this file because destroying server_ needs the complete PgTestDatabase type.
HostDatabase::~HostDatabase() = default;

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, so a missing output looks the same as no output.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A variable that is set but empty counts as not set; null means the run is not a Windows one.
const char* windowsDist() {
    const char* dist = std::getenv("DZ_E2E_WINDOWS");
    return dist != nullptr && *dist != '\0' ? dist : nullptr;
}

// execute starts programs with execv, which does not search PATH, so the search happens here. min
// turns the npos of the last entry into the end of the string, and an empty entry yields the bare
// name, the working folder, as PATH rules have it. If nothing is found the bare name is returned
// too.
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return name;
}

// Found before any test changes PATH.
const std::string kWine = findOnPath("wine");

// The Wine prefix of the test run: WINEPREFIX, else the build's.
std::string sharedPrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr && *prefix != '\0' ? prefix : WINE_PREFIX;
}

// argv starts with the program's full path. The environment adds to the inherited variables and
// replaces those of the same name.
struct Run {
    std::vector<std::string> argv;
    Environment environment;
};

// Runs the program to its end. The status is its exit code, or 128 plus the signal's number if a
// signal ended it, so SIGKILL gives 137.
Outcome execute(const Run& run, const std::string& input) {
    const TempDir io;
    const std::string in = io.file("stdin", input);
    const fs::path out = io.path() / "stdout";
    const fs::path err = io.path() / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // setenv overwrites, so the last entry for a name wins. Callers rely on this when they
        // append their own values behind the defaults.
        for (const auto& [name, value] : run.environment)
            setenv(name.c_str(), value.c_str(), 1);
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv;
        for (const std::string& a : run.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the static destructors that exit would run: in
        // this forked copy they would delete the private Wine prefix the test process still uses.
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.out = readFile(out);
    o.err = readFile(err);
    return o;
}

// What every Windows program of the tests runs with: the shared Wine prefix of the test run,
// Qt's offscreen platform with the DejaVu faces of the Linux runs, and the Qt and compiler DLLs
// of dist/windows for a copy of the program elsewhere. Wine hands QT_ variables to the program
// only in their WINE-prefixed form.
Environment wineEnvironment(const Environment& extra) {
    const std::string dist = hostPath(windowsDist());
    Environment environment = {
        {"WINEPREFIX", sharedPrefix()},
        {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"WINEPATH", dist},
        {"WINEQT_PLUGIN_PATH", dist},
        {"WINEQT_QPA_PLATFORM", "offscreen"},
        {"WINEQT_QPA_FONTDIR", hostPath("/usr/share/fonts/truetype/dejavu")},
    };
    // Added last, so that the caller's values win over those above. QT_SCALE_FACTOR, for example,
    // goes in as WINEQT_SCALE_FACTOR.
    for (const auto& [name, value] : extra)
        environment.emplace_back(name.starts_with("QT_") ? "WINE" + name : name, value);
    return environment;
}

// The Wine prefix of this test process, for runs that bring a registry of their own: a copy of
// the shared prefix, so that no other test sees the values. Removed with the process.
class PrivatePrefix {
public:
    // Does nothing if no run asked for the prefix. The Wine server has to stop first, since it
    // keeps the registry and writes it into the folder being removed. The error_code form keeps a
    // failed removal from throwing out of a destructor.
    ~PrivatePrefix() {
        if (path_.empty())
            return;
        execute({{findOnPath("wineserver"), "-k"}, {{"WINEPREFIX", path_.string()}}}, "");
        std::error_code ec;
        fs::remove_all(path_.parent_path(), ec);
    }

    // The first call makes the copy and later ones return it. The process id in the folder's name
    // keeps test processes that run side by side apart. "prefix" itself must not exist before the
    // copy, or cp would put the new folder inside it.
    const fs::path& path() {
        if (path_.empty()) {
            const fs::path folder =
                fs::temp_directory_path() / ("vesk-host-prefix-" + std::to_string(getpid()));
            fs::create_directories(folder);
            path_ = folder / "prefix";
            execute({{"/bin/cp", "-a", sharedPrefix(), path_.string()}, {}}, "");
        }
        return path_;
    }

    // Makes the file the current user's registry of the host: the host's key is dropped, then
    // the file imported with reg import.
    void importRegistry(const std::string& file) {
        const Environment environment = wineEnvironment({{"WINEPREFIX", path().string()}});
        // An import only adds and replaces values, so those of an earlier file would linger
        // without this delete. Its status is ignored, as the key may not exist yet.
        execute({{kWine, "reg", "delete", "HKEY_CURRENT_USER\\Software\\Vesk", "/f"}, environment},
                "");
        const Outcome imported =
            execute({{kWine, "reg", "import", hostPath(file)}, environment}, "");
        if (imported.status != 0)
            throw std::runtime_error("reg import " + file + " failed: " + imported.err);
    }

private:
    fs::path path_;
};

// Built on the first call and destroyed when the process exits, so all runs of a test process
// share one copy.
PrivatePrefix& privatePrefix() {
    static PrivatePrefix prefix;
    return prefix;
}

} // namespace

bool windowsHost() {
    return windowsDist() != nullptr;
}

std::string hostProgram() {
    return windowsHost() ? (fs::path(windowsDist()) / "vesk-host.exe").string() : VESK_HOST;
}

std::string library() {
    return windowsHost() ? (fs::path(windowsDist()) / "Dadudazeru.dll").string()
                         : DADUDAZERU_LIBRARY;
}

// Wine shows the Unix root as drive Z:, so /tmp/a/../b.json becomes Z:\tmp\b.json. A relative path
// is made absolute first, as it would mean nothing behind the drive letter.
std::string hostPath(const fs::path& path) {
    if (!windowsHost())
        return path.string();
    std::string text = fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return "Z:" + text;
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const Environment& environment, const std::string& input) {
    Run run;
    if (!windowsHost()) {
        run.argv.push_back(program);
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        run.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        run.environment.insert(run.environment.end(), environment.begin(), environment.end());
        return execute(run, input);
    }
    run.argv = {kWine, program};
    std::optional<std::string> registry;
    // Under Wine the host reads the real registry, so --registry and its file are taken out of the
    // arguments and the file is imported instead. importRegistry converts the path itself and
    // needs it in Unix form. A --registry without a file after it is passed on as it is.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--registry" && i + 1 < args.size()) {
            registry = args[++i];
            continue;
        }
        run.argv.push_back(args[i]);
    }
    Environment extra = environment;
    if (registry) {
        privatePrefix().importRegistry(*registry);
        // Comes after the shared prefix that wineEnvironment sets, and so replaces it for this
        // run.
        extra.emplace_back("WINEPREFIX", privatePrefix().path().string());
    }
    run.environment = wineEnvironment(extra);
    return execute(run, input);
}

std::vector<hostdb::json::Value> Outcome::events() const {
    std::vector<hostdb::json::Value> list;
    // A host killed while it wrote an event leaves that line cut short (a line longer than the
    // pipe takes at once goes out in parts): the events are the lines it finished.
    const bool killed = status == 128 + SIGKILL;
    // Without a line break rfind gives npos, and adding 1 wraps it to 0, so nothing is kept. For a
    // host that ended in another way an unfinished last line stays in, and parse throws on it.
    const std::size_t end = killed ? out.rfind('\n') + 1 : out.size();
    std::istringstream lines(out.substr(0, end));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            list.push_back(hostdb::json::parse(line));
    return list;
}

std::vector<hostdb::json::Value> Outcome::events(const std::string& kind) const {
    std::vector<hostdb::json::Value> list;
    // A line without an event member gives null from at, and is_string keeps it away from get.
    for (const hostdb::json::Value& e : events())
        if (const hostdb::json::Value& k = at(e, {"event"});
            k.is_string() && k.get<std::string>() == kind)
            list.push_back(e);
    return list;
}

std::vector<std::string> Outcome::errLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

Outcome runHost(const std::vector<std::string>& args, const std::string& input) {
    return runProgram(hostProgram(), args, {}, input);
}

// argv and envp hold pointers into words and variables. Both lists are therefore complete before
// the first pointer is taken, as a later push_back could move the strings.
HostChild::HostChild(const std::vector<std::string>& args, const Environment& environment) {
    std::vector<std::string> words = {VESK_HOST};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // posix_spawn takes a whole environment, not additions, so this process's own is copied. A
    // variable is erased before its new value goes in, which leaves one entry per name; the = in
    // the prefix keeps A from matching AB.
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            variables.emplace_back(*e);
    }
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    for (const auto& [name, value] : environment) {
        const std::string prefix = name + "=";
        std::erase_if(variables, [&](const std::string& v) { return v.starts_with(prefix); });
        variables.push_back(prefix + value);
    }
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const std::string out = (io_.path() / "stdout").string();
    const std::string err = (io_.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, VESK_HOST, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (rc != 0)
        throw std::runtime_error("cannot start " + std::string(VESK_HOST) + ": " +
                                 std::strerror(rc));
    pid_ = pid;
}

// Killing alone would leave a zombie, so the child is also waited for. Both calls do nothing once
// its status is known.
HostChild::~HostChild() {
    kill();
    reap();
}

// A negative status_ means the child has not been reaped. After that the system may give its pid
// to another process, which the signal would then hit.
void HostChild::kill() {
    if (pid_ > 0 && status_ < 0)
        ::kill(pid_, SIGKILL);
}

void HostChild::reap() {
    if (pid_ <= 0 || status_ >= 0)
        return;
    int raw = 0;
    // A signal to the test process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Also reaps: waitpid hands out a child's status only once, so it is stored here for finish to
// report.
bool HostChild::running() {
    if (pid_ <= 0 || status_ >= 0)
        return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

// The host may be in the middle of a line, which would not parse, so the text is cut after its
// last line break. events makes such a cut only for a killed host.
std::vector<hostdb::json::Value> HostChild::eventsSoFar() const {
    Outcome o;
    o.out = readFile(io_.path() / "stdout");
    o.out.resize(o.out.rfind('\n') == std::string::npos ? 0 : o.out.rfind('\n') + 1);
    return o.events();
}

// Looks every 50 ms. A host that ended in time is left alone by kill and keeps its own status; one
// still running at the limit is killed, and its status becomes 137.
Outcome HostChild::finishWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline)
        ::usleep(50 * 1000);
    kill();
    return finish();
}

// Waits without a limit. The files are read after the reap, when the host has written all it will.
Outcome HostChild::finish() {
    reap();
    Outcome o;
    o.status = status_;
    o.out = readFile(io_.path() / "stdout");
    o.err = readFile(io_.path() / "stderr");
    return o;
}

// For Windows runs only: windowsDist must not be null here, as a std::string is made from it.
Outcome runHostOnDesktop(const std::vector<std::string>& args) {
    Run run;
    run.argv = {RUN_ON_DESKTOP, sharedPrefix(), windowsDist(), hostProgram()};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return execute(run, "");
}

std::string fakePlugin() {
    return FAKE_PLUGIN;
}

// Returns a reference into v, not a copy, so v has to outlive it.
const hostdb::json::Value::array_t& arrayOf(const hostdb::json::Value& v) {
    return v.get_ref<const hostdb::json::Value::array_t&>();
}

// Follows the names down through nested objects. A name that is missing, or a step into something
// that is no object, gives a shared null, so callers need no checks on the way but cannot tell it
// from a stored null. Otherwise the result points into v and lasts only as long as v does.
const hostdb::json::Value& at(const hostdb::json::Value& v,
                              std::initializer_list<const char*> path) {
    static const hostdb::json::Value null;
    const hostdb::json::Value* cur = &v;
    for (const char* name : path) {
        if (!cur->is_object() || !cur->contains(name))
            return null;
        cur = &cur->at(name);
    }
    return *cur;
}

} // namespace e2e
