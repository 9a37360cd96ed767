// vesk-host: the host simulator. Builds host databases, loads the library and drives its window.
// The commands and their output are described in docs/harness.md. Wherever a command takes DIR,
// a folder, it takes a PostgreSQL server's database as well: a libpq URI or service=NAME.

#include "Print.h"
#include "Runner.h"
#include "Script.h"
#include "hostdb/HostDb.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using veskhost::UsageError;

constexpr const char* Usage =
    "usage (DIR: a folder, or a PostgreSQL database: postgresql://... or service=NAME):\n"
    "  vesk-host init DIR [--demo | --empty | --clients N --lines M [--seed S]] [--force]\n"
    "  vesk-host load DIR FILE|-\n"
    "  vesk-host run  DIR --client ID [--script FILE|-] [--client ID [--script FILE|-]]...\n"
    "                 [--left L] [--top T] [--registry FILE] [--record-launches]\n"
    "                 [--library PATH]\n"
    "  vesk-host dump DIR [--client ID] [--table]\n"
    "  vesk-host print DIR --client ID --pdf FILE\n";

// A failure that is not the user's wording: exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole text must be the number. from_chars skips no white space and takes no plus sign; "12x"
// stops at the x, so p is not last, and a value too large for Int sets ec. For an unsigned Int, as
// with --seed, "-1" is refused too.
template <typename Int>
Int number(const std::string& option, const std::string& text) {
    Int value{};
    const char* first = text.data();
    const char* last = first + text.size();
    auto [p, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || p != last)
        throw UsageError(option + ": bad number \"" + text + "\"");
    return value;
}

// A cursor over the command line without the program's name. main takes the command, and the
// command's function takes the rest from the same object, so each argument is consumed once and in
// order.
class Args {
public:
    Args(int argc, char** argv)
        : args_(argv + 1, argv + argc) {}
    bool done() const { return pos_ >= args_.size(); }
    // Does not check the end: call it only when done() is false.
    const std::string& peek() const { return args_[pos_]; }
    // Returns a copy and moves on; what names the missing argument in the error.
    std::string next(const std::string& what) {
        if (done())
            throw UsageError("missing " + what);
        return args_[pos_++];
    }
    // Takes the next argument whatever it looks like, so "--left -5" works, and an option name in
    // that place is read as the value.
    std::string value(const std::string& option) { return next("value for " + option); }

private:
    std::vector<std::string> args_;
    std::size_t pos_ = 0;
};

std::string readAll(const std::string& file) {
    if (file == "-") {
        // Empty input sets a fail bit on this stream, but str() still gives the empty text, so no
        // check is needed.
        std::ostringstream in;
        in << std::cin.rdbuf();
        return in.str();
    }
    // Binary, so that the bytes arrive unchanged and line ends are not translated on Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError("cannot read " + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool onServer(const std::string& dir) {
    return hostdb::locationOf(dir) == hostdb::Location::Server;
}

// DIR: a folder, or a server's address (checked: no password in it, no URI of another kind).
std::string folderArg(Args& args) {
    const std::string dir = args.next("DIR");
    // An option in DIR's place means that DIR was forgotten; without this, "init --demo" would
    // take "--demo" for a folder name.
    if (dir.starts_with("--"))
        throw UsageError("missing DIR before " + dir);
    try {
        // For a server address databasePath is called for its checks alone and its result is
        // dropped. Its Error becomes a UsageError, so a badly formed address ends with status 2.
        if (hostdb::locationOf(dir) != hostdb::Location::Folder)
            hostdb::databasePath(dir);
    } catch (const hostdb::Error& e) {
        throw UsageError(e.what());
    }
    return dir;
}

// Whether DIR holds a host database: a server that cannot be reached is a failure of its own.
bool exists(const std::string& dir) {
    try {
        return hostdb::databaseExists(dir);
    } catch (const hostdb::Error& e) {
        throw Failure(e.what());
    }
}

// A missing database is a UsageError and gives status 2, while a server that cannot be reached
// leaves exists as a Failure and gives status 1.
void requireDatabase(const std::string& dir) {
    if (exists(dir))
        return;
    if (onServer(dir))
        throw UsageError("no host tables in " + dir + " (create them with vesk-host init)");
    throw UsageError("no host database in " + dir + " (create one with vesk-host init)");
}

// For load and dump, which work on the tables themselves. run and print call requireDatabase
// alone, since they pass on the location and not an open Database.
hostdb::Database openExisting(const std::string& dir) {
    requireDatabase(dir);
    return hostdb::Database::open(dir);
}

// As the library is to find it: a folder in full, a server's address as it is.
QString aliasTarget(const std::string& dir) {
    if (onServer(dir))
        return QString::fromStdString(dir);
    // A relative folder is resolved against the current directory: "db" started from /home/x
    // becomes /home/x/db. An address must not come this far, as it would be turned into a path.
    return QFileInfo(QString::fromStdString(dir)).absoluteFilePath();
}

// Reads and checks all options before create is called, so a mistake in the wording leaves an
// existing database untouched.
int init(Args& args) {
    const std::string dir = folderArg(args);
    enum class Content { Demo, Empty, Generated } content = Content::Demo;
    bool force = false;
    bool chosen = false;
    std::optional<int> clients, lines;
    std::uint64_t seed = 1;
    // chosen keeps the default apart from an explicit --demo: "--empty" alone replaces the
    // default, but "--demo --empty" is refused. --clients, --lines and --seed all choose Generated
    // and so combine with each other.
    auto choose = [&](Content c, const std::string& option) {
        if (chosen && content != c)
            throw UsageError(option + " cannot be combined with another content option");
        chosen = true;
        content = c;
    };
    while (!args.done()) {
        const std::string option = args.next("option");
        if (option == "--demo") {
            choose(Content::Demo, option);
        } else if (option == "--empty") {
            choose(Content::Empty, option);
        } else if (option == "--clients") {
            choose(Content::Generated, option);
            clients = number<int>(option, args.value(option));
        } else if (option == "--lines") {
            choose(Content::Generated, option);
            lines = number<int>(option, args.value(option));
        } else if (option == "--seed") {
            choose(Content::Generated, option);
            seed = number<std::uint64_t>(option, args.value(option));
        } else if (option == "--force") {
            force = true;
        } else {
            throw UsageError("init: unknown option " + option);
        }
    }
    // --seed alone ends here too, since it chooses Generated without giving either count. Past
    // this check both optionals may be dereferenced.
    if (content == Content::Generated && (!clients || !lines))
        throw UsageError("init: --clients N and --lines M go together");
    if (content == Content::Generated && (*clients < 0 || *lines < 0))
        throw UsageError("init: --clients and --lines cannot be negative");
    // With --force the question is not asked at all; create receives the flag instead.
    if (!force && exists(dir)) {
        if (onServer(dir))
            throw UsageError(dir + " already holds the host tables (use --force to replace them)");
        throw UsageError(hostdb::databasePath(dir) + " already exists (use --force to replace it)");
    }

    hostdb::Database db = hostdb::Database::create(dir, force);
    // Empty matches neither branch: the database stays as create made it.
    if (content == Content::Demo)
        hostdb::loadDemo(db);
    else if (content == Content::Generated)
        hostdb::generate(db, {*clients, *lines, seed});
    return 0;
}

int load(Args& args) {
    const std::string dir = folderArg(args);
    const std::string file = args.next("FILE (or - for stdin)");
    if (!args.done())
        throw UsageError("load: unexpected argument " + args.peek());
    // Opened before the input is read, so a wrong DIR is reported at once and does not first wait
    // for standard input to end.
    hostdb::Database db = openExisting(dir);
    const std::string text = readAll(file);
    hostdb::json::Value tables;
    try {
        tables = hostdb::json::parse(text);
    } catch (const hostdb::json::ParseError& e) {
        throw Failure((file == "-" ? std::string("stdin") : file) + ": " + e.what());
    }
    try {
        hostdb::load(db, tables);
    } catch (const hostdb::Error& e) {
        // The message promises that nothing was kept, so hostdb::load must stay all or nothing.
        throw Failure(std::string(e.what()) + "; nothing loaded");
    }
    return 0;
}

int dump(Args& args) {
    const std::string dir = folderArg(args);
    // Stays empty without --client. The value is parsed as 32 bits and then widened, so 3000000000
    // is refused although it would fit here.
    std::optional<std::int64_t> client;
    bool table = false;
    while (!args.done()) {
        const std::string option = args.next("option");
        if (option == "--client")
            client = number<std::int32_t>(option, args.value(option));
        else if (option == "--table")
            table = true;
        else
            throw UsageError("dump: unknown option " + option);
    }
    hostdb::Database db = openExisting(dir);
    const hostdb::json::Value tables = hostdb::dump(db, client);
    const std::string text = table ? hostdb::dumpTable(tables) : hostdb::dumpText(tables);
    // Written by length and not as a C string, so the text goes out whole, with no newline added.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// stdinUsed belongs to run and is shared by all its scripts: the first "-" reads standard input to
// its end, and a second would find it empty.
veskhost::Script readScript(const std::string& file, bool& stdinUsed) {
    if (file == "-") {
        if (stdinUsed)
            throw UsageError("--script -: standard input can feed only one script");
        stdinUsed = true;
    }
    const std::string text = readAll(file);
    return veskhost::parseScript(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
        file == "-" ? QStringLiteral("stdin") : QString::fromStdString(file));
}

// Order matters among the options: --client starts a new call, and --script belongs to the
// --client before it. "--client 5 --script a --client 7" gives client 5 the script a and client 7
// none.
int run(Args& args) {
    veskhost::RunOptions options;
    const std::string dir = folderArg(args);
    bool stdinUsed = false;
    while (!args.done()) {
        const std::string option = args.next("option");
        if (option == "--client") {
            veskhost::CallSpec call;
            call.client = number<std::int32_t>(option, args.value(option));
            options.calls.push_back(std::move(call));
        } else if (option == "--script") {
            const std::string file = args.value(option);
            // Must come before the uses of back(), which is undefined on an empty list.
            if (options.calls.empty())
                throw UsageError("--script " + file + " must follow a --client");
            if (options.calls.back().script)
                throw UsageError("--script " + file + ": client " +
                                 std::to_string(options.calls.back().client) +
                                 " has a script already");
            options.calls.back().script = readScript(file, stdinUsed);
        } else if (option == "--left") {
            options.left = number<std::int32_t>(option, args.value(option));
        } else if (option == "--top") {
            options.top = number<std::int32_t>(option, args.value(option));
        } else if (option == "--registry") {
            const std::string file = args.value(option);
#ifdef _WIN32
            // The library reads the real registry here; a stand-in file would not be seen.
            throw UsageError("--registry " + file +
                             ": on Windows the library reads the current user's registry; "
                             "import the file with reg import instead");
#endif
            if (!QFileInfo::exists(QString::fromStdString(file)))
                throw UsageError("--registry " + file + ": no such file");
            // Made absolute, as for --library and DIR, so that the path does not depend on the
            // current directory later on.
            options.registry = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
        } else if (option == "--record-launches") {
            options.recordLaunches = true;
        } else if (option == "--library") {
            options.library =
                QFileInfo(QString::fromStdString(args.value(option))).absoluteFilePath();
        } else {
            throw UsageError("run: unknown option " + option);
        }
    }
    if (options.calls.empty())
        throw UsageError("run: --client ID is required");
    // Checked before anything is started, so that a wrong DIR gets this program's own message.
    requireDatabase(dir);
    options.dir = aliasTarget(dir);
    return veskhost::run(options);
}

int print(Args& args) {
    const std::string dir = folderArg(args);
    std::optional<std::int32_t> client;
    std::optional<std::string> pdf;
    while (!args.done()) {
        const std::string option = args.next("option");
        if (option == "--client")
            client = number<std::int32_t>(option, args.value(option));
        else if (option == "--pdf")
            pdf = args.value(option);
        else
            throw UsageError("print: unknown option " + option);
    }
    if (!client)
        throw UsageError("print: --client ID is required");
    // An empty name, as from --pdf "", counts as missing.
    if (!pdf || pdf->empty())
        throw UsageError("print: --pdf FILE is required");
    requireDatabase(dir);
    return veskhost::print({aliasTarget(dir), *client, QString::fromStdString(*pdf)});
}

} // namespace

// Each command returns the exit status. Wrong wording gives 2 and any other failure 1, both with
// one message on stderr, which keeps stdout for the output itself.
int main(int argc, char** argv) {
#ifdef _WIN32
    // The same bytes as on Linux: JSON lines end in a bare newline.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Args args(argc, argv);
    try {
        if (args.done())
            throw UsageError("missing command (init, load, run, dump or print); --help for usage");
        const std::string command = args.next("command");
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (command == "init")
            return init(args);
        if (command == "load")
            return load(args);
        if (command == "run")
            return run(args);
        if (command == "dump")
            return dump(args);
        if (command == "print")
            return print(args);
        throw UsageError("unknown command \"" + command + "\"; --help for usage");
    } catch (const UsageError& e) {
        // Handlers are tried in order, so this one stays ahead of the general one, which would
        // answer with 1.
        std::fprintf(stderr, "vesk-host: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk-host: %s\n", e.what());
        return 1;
    }
}
