#include "HostProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::vector<hostdb::json::Value> Outcome::events() const {
    std::vector<hostdb::json::Value> list;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            list.push_back(hostdb::json::parse(line));
    return list;
}

std::vector<hostdb::json::Value> Outcome::events(const std::string& kind) const {
    std::vector<hostdb::json::Value> list;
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
    return runProgram(VESK_HOST, args, {{"QT_QPA_PLATFORM", "offscreen"}}, input);
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& input) {
    const TempDir io;
    const std::string in = io.file("stdin", input);
    const fs::path out = io.path() / "stdout";
    const fs::path err = io.path() / "stderr";
    std::string command;
    for (const auto& [name, value] : environment)
        command += name + "=" + shellQuote(value) + " ";
    command += shellQuote(program);
    for (const std::string& a : args)
        command += " " + shellQuote(a);
    command +=
        " <" + shellQuote(in) + " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string());
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.out = readFile(out);
    o.err = readFile(err);
    return o;
}

HostChild::HostChild(const std::vector<std::string>& args) {
    std::vector<std::string> words = {VESK_HOST};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            variables.emplace_back(*e);
    }
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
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
    if (rc != 0)
        throw std::runtime_error("cannot start " + std::string(VESK_HOST) + ": " +
                                 std::strerror(rc));
    pid_ = pid;
}

HostChild::~HostChild() {
    kill();
    reap();
}

void HostChild::kill() {
    if (pid_ > 0 && status_ < 0)
        ::kill(pid_, SIGKILL);
}

void HostChild::reap() {
    if (pid_ <= 0 || status_ >= 0)
        return;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

Outcome HostChild::finish() {
    reap();
    Outcome o;
    o.status = status_;
    o.out = readFile(io_.path() / "stdout");
    o.err = readFile(io_.path() / "stderr");
    return o;
}

std::string fakePlugin() {
    return FAKE_PLUGIN;
}

const hostdb::json::Value::array_t& arrayOf(const hostdb::json::Value& v) {
    return v.get_ref<const hostdb::json::Value::array_t&>();
}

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
