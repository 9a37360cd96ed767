#include "HostProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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
