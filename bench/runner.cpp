// The speed and scale figures of the library, each against its anchor measured in the same run.
//
// Every figure is a ratio: the library's cost over the cost of its anchor, both measured in this
// process run, interleaved (A, B, B, A, ...) and repeated in rounds; the figure is the median of
// the rounds' ratios. One line per figure on stdout, "NAME: RATIO (goal <= G)", then
// "N passed, M failed". What was measured in detail goes to stderr.
//
//   call_close_1e6_over_1e3      vesk-host run for one client of ten lines, closing at once, in a
//                                database of 10^6 lines against one of 10^3 (wall time)
//   call_typing_1e6_over_1e3     the same, typing one line and closing
//   peak_memory_1e6_over_1e3     the peak resident memory of the first figure's processes
//   recalc_over_raw              SQL_monumenten with a sum that changed (a durable commit),
//                                against the four UPDATEs prepared once in one transaction
//   post_1e6_over_raw            a new line posted through the data container's table (10^6
//   post_1e3_over_raw            file, 10^3 file), against a prepared INSERT and COMMIT
//   post_100k_client_over_raw    the same for a client with 100,000 lines of its own
//   first_paint_over_bare_dialog instructions from the call to the window's first paint, against
//                                a bare dialog with the same kinds of widgets (callgrind)
//
// On a PostgreSQL server (DZ_TEST_PG names one where the runner may create and drop databases;
// scripts/bench starts a throwaway cluster, over its Unix socket, when none is given):
//   pg_call_close_1e6_over_1e3   as call_close_1e6_over_1e3, the alias naming a server's database
//   pg_recalc_round_trips        the round trips of one SQL_monumenten against the statements it
//                                runs plus the transaction's two (BEGIN, COMMIT)
//   pg_recalc_over_libpq         SQL_monumenten with a sum that changed, against libpq running
//                                the recalculation's four UPDATEs prepared once, in one
//                                transaction (the detail lists what the library ran)
//   pg_post_over_libpq           a new line posted through the data container's table (10^6
//                                lines), against libpq's prepared INSERT and COMMIT
//
// The raw anchors use their own SQLite connection to the same file with the engine's pragmas
// (WAL, synchronous FULL), or their own libpq connection to the same database (synchronous_commit
// on). Usage: dz_bench [--rounds N] [--bin DIR] [--work DIR] [--only NAMES]

#include "data/CallState.h"
#include "data/DataModule.h"
#include "data/Totals.h"
#include "hostdb/HostDb.h"
#include "platform/db/Session.h"
#include "platform/db/postgres/PostgresDriver.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/PgTestDb.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The mean time of one step over `steps` of them; `untimed` runs before each, outside the timing
// (a change the step is to meet, made as another user would make it).
template <typename Untimed, typename Step>
double meanStep(int steps, Untimed&& untimed, Step&& step) {
    Clock::duration total{};
    for (int i = 0; i < steps; ++i) {
        untimed();
        const auto t0 = Clock::now();
        step();
        total += Clock::now() - t0;
    }
    return seconds(total) / steps;
}

constexpr auto NothingUntimed = [] {
};

double median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Options {
    int rounds = 7;
    fs::path bin;
    std::vector<std::string> only;
    fs::path work; // where the host databases go; default the temporary folder
    bool wanted(const std::string& name) const {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }
};

// --- the figures ----------------------------------------------------------------------------

struct Outcome {
    int passed = 0;
    int failed = 0;
};

void report(Outcome& outcome, const std::string& name, std::optional<double> ratio, double goal,
            const std::string& detail) {
    if (ratio && std::isfinite(*ratio)) {
        std::printf("%s: %.3f (goal <= %.2f)\n", name.c_str(), *ratio, goal);
        (*ratio <= goal ? outcome.passed : outcome.failed) += 1;
    } else {
        std::printf("%s: n/a (goal <= %.2f)\n", name.c_str(), goal);
        outcome.failed += 1;
    }
    std::fflush(stdout);
    if (!detail.empty())
        std::fprintf(stderr, "  %s: %s\n", name.c_str(), detail.c_str());
}

std::string num(double value, int decimals = 1) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

// Runs a and b alternately, rounds times; each returns its own measure (a time, a size). The
// figure is the median of the rounds' a/b; medians of a and b go into the detail.
struct Paired {
    std::vector<double> a, b, ratios;
    void add(double x, double y) {
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    double ratio() const { return median(ratios); }
};

Paired interleave(int rounds, const std::function<double()>& a, const std::function<double()>& b) {
    Paired p;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always finds the caches warm.
        if (round % 2 == 0) {
            const double x = a();
            p.add(x, b());
        } else {
            const double y = b();
            p.add(a(), y);
        }
    }
    return p;
}

// --- host databases -------------------------------------------------------------------------

struct HostFolder {
    fs::path dir;
    int clients = 0;
    int linesPerClient = 0;
    std::string server = {}; // a server's database (its URI) instead of the folder
    // As vesk-host takes it.
    std::string where() const { return server.empty() ? dir.string() : server; }
};

HostFolder makeHostFolder(const fs::path& root, const std::string& name, int clients, int lines) {
    HostFolder folder{root / name, clients, lines};
    fs::create_directories(folder.dir);
    auto db = hostdb::Database::create(folder.dir.string(), true);
    hostdb::generate(db, {clients, lines, 7});
    return folder;
}

// --- a PostgreSQL server --------------------------------------------------------------------

struct ConnectionDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// A libpq connection of the runner's own, with statements prepared on it once.
class RawServer {
public:
    explicit RawServer(const std::string& conninfo)
        : conn_(PQconnectdb(conninfo.c_str())) {
        if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)
            fail("connect to " + conninfo);
        exec("SET synchronous_commit = on; SET client_min_messages = warning");
    }
    void exec(const std::string& sql) { check(PgResult(PQexec(conn_.get(), sql.c_str())), sql); }
    // Prepares sql under a name of its own; returns the name.
    std::string prepare(const std::string& sql) {
        const std::string name = "anchor_" + std::to_string(++statements_);
        check(PgResult(PQprepare(conn_.get(), name.c_str(), sql.c_str(), 0, nullptr)), sql);
        return name;
    }
    void run(const std::string& name, const std::vector<std::string>& values = {}) {
        std::vector<const char*> pointers;
        for (const std::string& v : values)
            pointers.push_back(v.c_str());
        check(PgResult(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(pointers.size()),
                                      pointers.data(), nullptr, nullptr, 0)),
              name);
    }
    std::string value(const std::string& sql) {
        PgResult r(PQexec(conn_.get(), sql.c_str()));
        check(PgResult(), sql, r.get());
        return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0)
                                                                     : "";
    }

private:
    void check(PgResult r, const std::string& what, const PGresult* other = nullptr) {
        const PGresult* result = other != nullptr ? other : r.get();
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(what + ": " + PQresultErrorMessage(result));
    }
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("libpq: " + what + ": " +
                                 (conn_ ? PQerrorMessage(conn_.get()) : "out of memory"));
    }
    std::unique_ptr<PGconn, ConnectionDeleter> conn_;
    int statements_ = 0;
};

// A database of its own on the server, with the host tables and generated clients; dropped
// when the object goes.
class ServerDatabase {
public:
    ServerDatabase(const std::string& server, const std::string& name, int clients, int lines)
        : server_(server)
        , name_(name + "_" + std::to_string(::getpid())) {
        RawServer admin(server_);
        admin.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        admin.exec("CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'");
        folder_.clients = clients;
        folder_.linesPerClient = lines;
        folder_.server = testsupport::postgresUri(server_, name_);
        auto db = hostdb::Database::create(folder_.server, true);
        hostdb::generate(db, {clients, lines, 7});
        admin.exec("ANALYZE");
        RawServer(folder_.server).exec("ANALYZE");
    }
    ~ServerDatabase() {
        try {
            RawServer(server_).exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        } catch (const std::exception&) {
            // A throwaway cluster goes with its databases.
        }
    }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    const HostFolder& folder() const { return folder_; }

private:
    std::string server_;
    std::string name_;
    HostFolder folder_;
};

// --- processes ------------------------------------------------------------------------------

struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
};

// Spawns a program with stdout to a file and stderr to nowhere, and waits for it.
ProcessRun spawnAndWait(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("lost " + args[0]);
    ProcessRun run{seconds(Clock::now() - start), usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " " + (args.size() > 1 ? args[1] : "") +
                                 " failed (see " + out.string() + ")");
    return run;
}

// A child's peak memory counts what its parent held before the child's program started, so the
// program is started by a fresh, small copy of this runner ("--launch"), which reports the
// program's time and peak.
fs::path launcher;

ProcessRun runProcess(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<std::string> launch = {launcher.string(), "--launch", out.string()};
    launch.insert(launch.end(), args.begin(), args.end());
    const fs::path report = out.string() + ".run";
    spawnAndWait(launch, report);
    std::ifstream in(report);
    ProcessRun run;
    if (!(in >> run.seconds >> run.peakKiB))
        throw std::runtime_error(args[0] + " " + (args.size() > 1 ? args[1] : "") +
                                 " failed (see " + out.string() + ")");
    return run;
}

int launch(int argc, char** argv) {
    const fs::path out = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    const ProcessRun run = spawnAndWait(args, out);
    std::printf("%.9f %ld\n", run.seconds, run.peakKiB);
    return 0;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// --- raw SQLite -----------------------------------------------------------------------------

class RawDb {
public:
    explicit RawDb(const fs::path& folder) {
        const std::string path = (folder / hostdb::DatabaseFileName).string();
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
    }
    ~RawDb() {
        for (sqlite3_stmt* s : statements_)
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            fail(sql);
        statements_.push_back(s);
        return s;
    }
    void run(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(sqlite3_sql(s));
    }
    std::int64_t integer(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::int64_t v = 0;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    }
    double real(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        double v = 0;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("raw SQLite: " + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// --- the data container opened for a client, as the window opens it -------------------------

class OpenContainer {
public:
    OpenContainer(const HostFolder& folder, std::int32_t client) {
        platform::db::AliasInfo alias{DatabaseAliasName, folder.dir.string(),
                                      platform::db::JournalMode::Wal};
        if (!folder.server.empty()) {
            alias.folder.clear();
            alias.server = folder.server;
        }
        platform::db::Session::defaultSession().setAlias(alias);
        CallState = TCallState{};
        CallState.ClientID = client;
        CallState.DeclarantNr = 1;
        platform::ui::setDialogHandler([this](const platform::ui::RecordedBox& box) {
            failure_ = box.text.toStdString();
            return platform::ui::MsgButton::OK;
        });
        dm_ = std::make_unique<TDataModule1>();
        if (!dm_->OpenForClient(client))
            throw std::runtime_error("client " + std::to_string(client) + " not found");
    }
    ~OpenContainer() {
        dm_->CloseTables();
        dm_.reset();
        platform::ui::setDialogHandler({});
        platform::db::Session::defaultSession().closeDatabases();
    }
    OpenContainer(const OpenContainer&) = delete;
    OpenContainer& operator=(const OpenContainer&) = delete;

    TDataModule1& dm() { return *dm_; }
    // A message box shown meanwhile means something failed.
    void check(const char* what) const {
        if (!failure_.empty())
            throw std::runtime_error(std::string(what) + ": " + failure_);
    }

private:
    std::unique_ptr<TDataModule1> dm_;
    std::string failure_;
};

// The library's side of a post figure: new lines typed into the expense table and posted, each
// a durable write; the mean time of one.
double libraryPost(OpenContainer& open, int steps) {
    platform::db::Table& lines = open.dm().Tbl_Pga_Monumenten;
    const double mean = meanStep(steps, NothingUntimed, [&] {
        lines.append();
        open.dm().Tbl_Pga_MonumentenCAT.setAsString("3");
        open.dm().Tbl_Pga_MonumentenWONING.setAsInteger(1);
        open.dm().Tbl_Pga_MonumentenOMSCHRIJVING.setAsString("Post");
        open.dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(platform::db::Currency::fromWhole(125));
        lines.post();
    });
    open.check("post");
    return mean;
}

// A client with declarant lines of category 1, from the middle of the file.
std::int32_t clientWithCategory1(RawDb& raw, const HostFolder& folder) {
    const auto id = raw.integer("SELECT ID FROM Pga_Monumenten WHERE CAT = '1' AND AANGEVER = '1' "
                                "AND ID >= " +
                                std::to_string(folder.clients / 2 + 1) + " ORDER BY NR LIMIT 1");
    if (id == 0)
        throw std::runtime_error("no client with a line of category 1");
    return static_cast<std::int32_t>(id);
}

// One recalculation whose sums change, so that SQLite really writes and commits: a line of the
// client's category 1 changes before each timed step, on a connection of its own (another
// workstation), so that both sides start from a change they did not make: each reads the pages
// that change replaced again, as any connection must after another one's commit.
Paired recalcFigure(const HostFolder& folder, int rounds) {
    RawDb raw(folder.dir);
    RawDb workstation(folder.dir);
    const std::int32_t client = clientWithCategory1(raw, folder);
    const std::string id = std::to_string(client);
    const auto line = raw.integer("SELECT NR FROM Pga_Monumenten WHERE ID = " + id +
                                  " AND CAT = '1' AND AANGEVER = '1' ORDER BY NR LIMIT 1");
    sqlite3_stmt* bump = workstation.prepare(
        "UPDATE Pga_Monumenten SET BEDRAG = BEDRAG + 1 WHERE NR = " + std::to_string(line));
    const char* const targets[4] = {"MONUM_CAT1", "MONUM_CAT2", "MONUM_SUBS_CAT1",
                                    "MONUM_SUBS_CAT2"};
    std::vector<sqlite3_stmt*> sums;
    for (int i = 0; i < 4; ++i) {
        sqlite3_stmt* s =
            raw.prepare(std::string("UPDATE Tot_Pga SET ") + targets[i] +
                        " = (SELECT SUM(BEDRAG) FROM Pga_Monumenten WHERE CAT = '" +
                        std::to_string(i + 1) + "' AND ID = ?1 AND AANGEVER = ?2) WHERE ID = ?1");
        sqlite3_bind_int64(s, 1, client);
        sqlite3_bind_text(s, 2, "1", 1, SQLITE_STATIC);
        sums.push_back(s);
    }
    sqlite3_stmt* begin = raw.prepare("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = raw.prepare("COMMIT");

    OpenContainer open(folder, client);
    const std::string sumSql =
        "SELECT SUM(BEDRAG) FROM Pga_Monumenten WHERE CAT = '1' AND AANGEVER = '1' AND ID = " + id;
    const std::string storedSql = "SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = " + id;
    constexpr int Steps = 40;

    auto library = [&] {
        const double mean = meanStep(
            Steps,
            [&] {
                workstation.run(bump);
                CallState.TotalsCurrent = false;
            },
            [] { SQL_monumenten(); });
        open.check("SQL_monumenten");
        // What is timed must be a recalculation that writes what the lines sum to.
        if (raw.real(storedSql) != raw.real(sumSql))
            throw std::runtime_error("SQL_monumenten did not write the changed sum");
        return mean;
    };
    auto anchor = [&] {
        return meanStep(
            Steps, [&] { workstation.run(bump); },
            [&] {
                raw.run(begin);
                for (sqlite3_stmt* s : sums)
                    raw.run(s);
                raw.run(commit);
            });
    };
    library();
    anchor();
    return interleave(rounds, library, anchor);
}

// One durable post of a new line through the data container's expense table, opened for a
// client as the window opens it, against a prepared INSERT and COMMIT on the same file.
Paired postFigure(const HostFolder& folder, std::int32_t client, int rounds) {
    RawDb raw(folder.dir);
    sqlite3_stmt* begin = raw.prepare("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = raw.prepare("COMMIT");
    sqlite3_stmt* insert = raw.prepare(
        "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) VALUES "
        "((SELECT COALESCE(MAX(NR), 0) + 1 FROM Pga_Monumenten), ?1, '1', '3', 1, 'Anker', 125)");
    sqlite3_bind_int64(insert, 1, client);

    OpenContainer open(folder, client);
    constexpr int Steps = 40;
    auto library = [&] {
        return libraryPost(open, Steps);
    };
    auto anchor = [&] {
        return meanStep(Steps, NothingUntimed, [&] {
            raw.run(begin);
            raw.run(insert);
            raw.run(commit);
        });
    };
    library();
    anchor();
    return interleave(rounds, library, anchor);
}

// --- on a PostgreSQL server -----------------------------------------------------------------

// The statements the engine starts on a connection.
struct Exchanges : platform::db::StatementObserver {
    std::uint64_t statements = 0;
    std::vector<std::string> texts;
    void started(const std::string& sql) override {
        ++statements;
        texts.push_back(sql);
    }
};

struct ServerRecalc {
    Paired time;
    double roundTrips = 0; // of one recalculation
    double statements = 0; // that it started
};

// As recalcFigure, on a server: one SQL_monumenten whose sum changed against libpq running the
// same four UPDATEs, prepared once, in one transaction; and the round trips of one.
ServerRecalc serverRecalcFigure(const HostFolder& folder, int rounds) {
    RawServer raw(folder.server);
    const std::string client =
        raw.value("SELECT id FROM pga_monumenten WHERE cat = '1' AND aangever = '1' AND id >= " +
                  std::to_string(folder.clients / 2 + 1) + " ORDER BY nr LIMIT 1");
    if (client.empty())
        throw std::runtime_error("no client with a line of category 1");
    const std::string line = raw.value("SELECT nr FROM pga_monumenten WHERE id = " + client +
                                       " AND cat = '1' AND aangever = '1' ORDER BY nr LIMIT 1");
    const std::string bump =
        raw.prepare("UPDATE pga_monumenten SET bedrag = bedrag + 1 WHERE nr = " + line);
    const char* const targets[4] = {"monum_cat1", "monum_cat2", "monum_subs_cat1",
                                    "monum_subs_cat2"};
    std::vector<std::string> sums;
    for (int i = 0; i < 4; ++i)
        sums.push_back(raw.prepare(std::string("UPDATE tot_pga SET ") + targets[i] +
                                   " = (SELECT SUM(bedrag) FROM pga_monumenten WHERE cat = '" +
                                   std::to_string(i + 1) +
                                   "' AND id = $1 AND aangever = $2) WHERE id = $1"));

    OpenContainer open(folder, std::stoi(client));
    platform::db::Database& database =
        platform::db::Session::defaultSession().database(DatabaseAliasName);
    const std::string sumSql = "SELECT SUM(bedrag) FROM pga_monumenten WHERE cat = '1' AND "
                               "aangever = '1' AND id = " +
                               client;
    const std::string storedSql = "SELECT monum_cat1 FROM tot_pga WHERE id = " + client;
    constexpr int Steps = 40;

    ServerRecalc out;
    auto library = [&] {
        const double mean = meanStep(
            Steps,
            [&] {
                raw.run(bump);
                CallState.TotalsCurrent = false;
            },
            [] { SQL_monumenten(); });
        open.check("SQL_monumenten");
        if (raw.value(storedSql) != raw.value(sumSql))
            throw std::runtime_error("SQL_monumenten did not write the changed sum");
        return mean;
    };
    auto anchor = [&] {
        return meanStep(
            Steps, [&] { raw.run(bump); },
            [&] {
                raw.exec("BEGIN");
                for (const std::string& s : sums)
                    raw.run(s, {client, "1"});
                raw.exec("COMMIT");
            });
    };
    library(); // prepares the library's statements
    anchor();
    {
        Exchanges exchanges;
        database.setObserver(&exchanges);
        raw.run(bump);
        CallState.TotalsCurrent = false;
        const std::uint64_t before = platform::db::postgres::roundTrips(database.connection());
        SQL_monumenten();
        out.roundTrips =
            static_cast<double>(platform::db::postgres::roundTrips(database.connection()) - before);
        out.statements = static_cast<double>(exchanges.statements);
        // What they were, by kind: where a recalculation's time goes on a server.
        std::map<std::string, int> kinds;
        for (const std::string& text : exchanges.texts)
            ++kinds[text.substr(0, 60)];
        for (const auto& [kind, n] : kinds)
            std::fprintf(stderr, "    %2dx %s...\n", n, kind.c_str());
        database.setObserver(nullptr);
    }
    out.time = interleave(rounds, library, anchor);
    return out;
}

// As postFigure, on a server: against libpq's prepared INSERT (numbered as the engine numbers)
// and COMMIT.
Paired serverPostFigure(const HostFolder& folder, std::int32_t client, int rounds) {
    RawServer raw(folder.server);
    const std::string insert = raw.prepare(
        "INSERT INTO pga_monumenten (nr, id, aangever, cat, woning, omschrijving, bedrag) VALUES "
        "((SELECT COALESCE(MAX(nr), 0) + 1 FROM pga_monumenten), $1, '1', '3', 1, 'Anker', 125)");
    const std::string id = std::to_string(client);

    OpenContainer open(folder, client);
    constexpr int Steps = 40;
    auto library = [&] {
        return libraryPost(open, Steps);
    };
    auto anchor = [&] {
        return meanStep(Steps, NothingUntimed, [&] {
            raw.exec("BEGIN");
            raw.run(insert, {id});
            raw.exec("COMMIT");
        });
    };
    library();
    anchor();
    return interleave(rounds, library, anchor);
}

// --- the first paint ------------------------------------------------------------------------

// The instructions the probe counted between its start and end marks, from callgrind's dump.
std::optional<double> countInstructions(const fs::path& valgrind, const fs::path& probe,
                                        const std::vector<std::string>& args, const fs::path& work,
                                        const std::string& name) {
    const fs::path dumps = work / ("callgrind-" + name);
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    std::vector<std::string> command = {valgrind.string(), "--tool=callgrind", "--instr-atstart=no",
                                        "--callgrind-out-file=" + (dumps / "out").string(),
                                        probe.string()};
    command.insert(command.end(), args.begin(), args.end());
    runProcess(command, work / ("probe-" + name + ".txt"));
    for (const auto& entry : fs::directory_iterator(dumps)) {
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find("first-paint") == std::string::npos)
            continue;
        for (const char* key : {"\nsummary: ", "\ntotals: "}) {
            const auto at = text.find(key);
            if (at != std::string::npos)
                return std::stod(text.substr(at + std::string(key).size()));
        }
    }
    return std::nullopt;
}

fs::path onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// --- main -----------------------------------------------------------------------------------

Options parse(int argc, char** argv) {
    Options options;
    options.bin = fs::canonical("/proc/self/exe").parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rounds") {
            options.rounds = std::max(1, std::stoi(value()));
        } else if (arg == "--bin") {
            options.bin = value();
        } else if (arg == "--work") {
            options.work = value();
        } else if (arg == "--only") {
            std::stringstream names(value());
            std::string name;
            while (std::getline(names, name, ','))
                options.only.push_back(name);
        } else {
            throw std::runtime_error(
                "unknown argument " + arg +
                "; usage: dz_bench [--rounds N] [--bin DIR] [--work DIR] [--only NAMES]");
        }
    }
    return options;
}

// The host databases (about 130 MB) go in the temporary folder: on a disk, so that a durable
// commit includes the flush it costs a user. --work /dev/shm shows the library's own share of a
// step instead, where a flush costs next to nothing.
fs::path workBase(const Options& options) {
    return options.work.empty() ? fs::temp_directory_path() : options.work;
}

struct TempRoot {
    fs::path dir;
    explicit TempRoot(const fs::path& base) {
        std::string pattern = (base / "dz-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        dir = pattern;
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
};

constexpr std::array<const char*, 4> ServerFigures = {"pg_call_close_1e6_over_1e3",
                                                      "pg_recalc_round_trips",
                                                      "pg_recalc_over_libpq", "pg_post_over_libpq"};

int runFigures(const Options& options) {
    TempRoot root(workBase(options));
    const fs::path work = root.dir;
    const fs::path veskHost = options.bin / "vesk-host";
    const fs::path library = options.bin.parent_path() / "lib" / "libDadudazeru.so";
    Outcome outcome;

    // Each host database is built when the first figure that needs it runs.
    std::fprintf(stderr, "building the host databases in %s\n", work.c_str());
    auto lazyFolder = [&work](const char* name, int clients, int lines) {
        return [&work, name, clients, lines,
                folder = std::optional<HostFolder>()]() mutable -> const HostFolder& {
            if (!folder)
                folder = makeHostFolder(work, name, clients, lines);
            return *folder;
        };
    };
    auto small = lazyFolder("lines-1e3", 100, 10);
    auto large = lazyFolder("lines-1e6", 100000, 10);
    auto bigClient = lazyFolder("client-1e5", 1, 100000);
    const std::int32_t callClient = 50;
    const std::int32_t postClient = 60;

    // --- whole processes
    writeFile(work / "close.script", "close\n");
    writeFile(work / "typing.script", "key Insert\ntype 3\nkey Tab\ntype 1\nkey Tab\n"
                                      "type Dakgoot\nkey Tab\ntype 250\nclose\n");
    auto call = [&](const HostFolder& folder, const char* script) {
        return runProcess({veskHost.string(), "run", folder.where(), "--client",
                           std::to_string(callClient), "--library", library.string(), "--script",
                           (work / script).string()},
                          work / "call.txt");
    };
    if (options.wanted("call_close_1e6_over_1e3") || options.wanted("peak_memory_1e6_over_1e3")) {
        call(small(), "close.script");
        call(large(), "close.script");
        Paired memory;
        const Paired time = interleave(
            options.rounds,
            [&] {
                const ProcessRun run = call(large(), "close.script");
                memory.a.push_back(static_cast<double>(run.peakKiB));
                return run.seconds;
            },
            [&] {
                const ProcessRun run = call(small(), "close.script");
                memory.b.push_back(static_cast<double>(run.peakKiB));
                return run.seconds;
            });
        report(outcome, "call_close_1e6_over_1e3", time.ratio(), 1.1,
               "median " + num(median(time.a) * 1e3) + " ms at 10^6, " + num(median(time.b) * 1e3) +
                   " ms at 10^3");
        report(outcome, "peak_memory_1e6_over_1e3", median(memory.a) / median(memory.b), 1.05,
               "median " + num(median(memory.a) / 1024) + " MiB at 10^6, " +
                   num(median(memory.b) / 1024) + " MiB at 10^3");
    }
    if (options.wanted("call_typing_1e6_over_1e3")) {
        const Paired time = interleave(
            options.rounds, [&] { return call(large(), "typing.script").seconds; },
            [&] { return call(small(), "typing.script").seconds; });
        report(outcome, "call_typing_1e6_over_1e3", time.ratio(), 1.1,
               "median " + num(median(time.a) * 1e3) + " ms at 10^6, " + num(median(time.b) * 1e3) +
                   " ms at 10^3");
    }

    // --- in this process: the engine through the data container
    auto inProcess = [&](const std::string& name, double goal, const std::function<Paired()>& f) {
        if (!options.wanted(name))
            return;
        const Paired p = f();
        report(outcome, name, p.ratio(), goal,
               "median " + num(median(p.a) * 1e6) + " us, anchor " + num(median(p.b) * 1e6) +
                   " us");
    };
    inProcess("recalc_over_raw", 1.15, [&] { return recalcFigure(large(), options.rounds); });
    inProcess("post_1e6_over_raw", 1.15,
              [&] { return postFigure(large(), postClient, options.rounds); });
    inProcess("post_1e3_over_raw", 1.15,
              [&] { return postFigure(small(), postClient, options.rounds); });
    inProcess("post_100k_client_over_raw", 1.3,
              [&] { return postFigure(bigClient(), 1, options.rounds); });

    // --- the first paint, in instructions
    if (options.wanted("first_paint_over_bare_dialog")) {
        const fs::path valgrind = onPath("valgrind");
        const fs::path probe = options.bin / "first_paint_probe";
        std::optional<double> window, bare;
        std::string detail;
        if (valgrind.empty() || ::access(probe.c_str(), X_OK) != 0) {
            detail =
                "needs valgrind and first_paint_probe (scripts/bench installs and builds both)";
        } else {
            window = countInstructions(
                valgrind, probe,
                {"window", small().dir.string(), std::to_string(callClient), library.string()},
                work, "window");
            bare = countInstructions(valgrind, probe, {"bare"}, work, "bare");
            if (window && bare)
                detail =
                    num(*window / 1e6) + "M instructions, bare dialog " + num(*bare / 1e6) + "M";
            else
                detail = "the probe's dump holds no first-paint count";
        }
        report(outcome, "first_paint_over_bare_dialog",
               window && bare ? std::optional<double>(*window / *bare) : std::nullopt, 1.3, detail);
    }

    // --- on a PostgreSQL server
    const char* server = std::getenv("DZ_TEST_PG");
    const bool anyServerFigure =
        std::any_of(ServerFigures.begin(), ServerFigures.end(),
                    [&](const char* name) { return options.wanted(name); });
    if (anyServerFigure && (server == nullptr || *server == '\0')) {
        for (const char* name : ServerFigures)
            if (options.wanted(name))
                report(outcome, name, std::nullopt, 1.0,
                       "needs DZ_TEST_PG (scripts/bench starts a throwaway cluster)");
    } else if (anyServerFigure) {
        std::fprintf(stderr, "building the host databases on the server\n");
        const ServerDatabase serverSmall(server, "dz_bench_1e3", 100, 10);
        const ServerDatabase serverLarge(server, "dz_bench_1e6", 100000, 10);
        if (options.wanted("pg_call_close_1e6_over_1e3")) {
            call(serverSmall.folder(), "close.script");
            call(serverLarge.folder(), "close.script");
            const Paired time = interleave(
                options.rounds, [&] { return call(serverLarge.folder(), "close.script").seconds; },
                [&] { return call(serverSmall.folder(), "close.script").seconds; });
            report(outcome, "pg_call_close_1e6_over_1e3", time.ratio(), 1.2,
                   "median " + num(median(time.a) * 1e3) + " ms at 10^6, " +
                       num(median(time.b) * 1e3) + " ms at 10^3");
        }
        if (options.wanted("pg_recalc_round_trips") || options.wanted("pg_recalc_over_libpq")) {
            const ServerRecalc recalc = serverRecalcFigure(serverLarge.folder(), options.rounds);
            if (options.wanted("pg_recalc_round_trips"))
                report(outcome, "pg_recalc_round_trips",
                       recalc.roundTrips / (recalc.statements + 2), 1.0,
                       num(recalc.roundTrips, 0) + " round trips for " + num(recalc.statements, 0) +
                           " statements and the transaction's 2");
            if (options.wanted("pg_recalc_over_libpq"))
                report(outcome, "pg_recalc_over_libpq", recalc.time.ratio(), 1.3,
                       "median " + num(median(recalc.time.a) * 1e6) + " us, libpq " +
                           num(median(recalc.time.b) * 1e6) + " us");
        }
        if (options.wanted("pg_post_over_libpq")) {
            const Paired p = serverPostFigure(serverLarge.folder(), postClient, options.rounds);
            report(outcome, "pg_post_over_libpq", p.ratio(), 1.3,
                   "median " + num(median(p.a) * 1e6) + " us, libpq " + num(median(p.b) * 1e6) +
                       " us");
        }
    }

    std::printf("%d passed, %d failed\n", outcome.passed, outcome.failed);
    return outcome.failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--launch") {
        try {
            return launch(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dz_bench: %s\n", e.what());
            return 2;
        }
    }
    launcher = fs::canonical("/proc/self/exe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        const Options options = parse(argc, argv);
        QApplication app(argc, argv);
        return runFigures(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dz_bench: %s\n", e.what());
        return 2;
    }
}
