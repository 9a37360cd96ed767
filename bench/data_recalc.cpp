// The recalculation of one client's category sums against the size of the host database.
//
// BM_Recalc runs SQL_monumenten, as the window runs it when the expense page is left, on the data
// container opened for one client the way the window opens it, at 10^3 and 10^6 expense lines in
// total (ten per client). BM_RawAggregate runs one hand-written SQLite aggregate over the same
// client's lines on a connection of its own. BM_RecalcRatios, registered last, reports from the
// times that those measured in this run: the largest database over the smallest (every statement
// is an index look-up on the client, so this must stay within 1.5) and the recalculation over the
// raw aggregate (what the engine's statements, each translated and prepared anew, their
// savepoints, one durable commit and the re-read of the totals row cost over one read).

#include "HostFolders.h"
#include "data/CallState.h"
#include "data/DataModule.h"
#include "data/Totals.h"
#include "hostdb/HostDb.h"
#include "platform/db/Session.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::HostFolder;
using bench::hostFolder;
using bench::LinesPerClient;

constexpr int SmallLines = 1000;
constexpr int LargeLines = 1000000;

// The client whose window is open: one from the middle, so that its rows are not the first
// pages of any file.
std::int32_t clientOf(const HostFolder& folder) {
    return static_cast<std::int32_t>(folder.clients / 2 + 1);
}

// The data container with its tables opened for one client as the window's opening sequence does
// it.
class OpenWindow {
public:
    OpenWindow(const HostFolder& folder, std::int32_t client) {
        platform::db::Session::defaultSession().setAlias(
            {DatabaseAliasName, folder.dir, platform::db::JournalMode::Wal});
        CallState = TCallState{};
        CallState.ClientID = client;
        CallState.DeclarantNr = 1;
        dm_ = std::make_unique<TDataModule1>();
        if (!dm_->OpenForClient(client))
            throw std::runtime_error("client " + std::to_string(client) + " not found");
    }
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;
    ~OpenWindow() {
        dm_->CloseTables();
        dm_.reset();
        platform::db::Session::defaultSession().closeDatabases();
    }

private:
    std::unique_ptr<TDataModule1> dm_;
};

// The same sums by hand: one aggregate over the client's lines, on a connection of its own.
class RawAggregate {
public:
    RawAggregate(const HostFolder& folder, std::int64_t client)
        : client_(client) {
        const std::string path = folder.dir + "/" + hostdb::DatabaseFileName;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_,
                               "SELECT CAT, SUM(BEDRAG) FROM Pga_Monumenten WHERE ID = ?1 AND "
                               "AANGEVER = '1' GROUP BY CAT",
                               -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("raw aggregate: ") + sqlite3_errmsg(db_));
    }
    ~RawAggregate() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    RawAggregate(const RawAggregate&) = delete;
    RawAggregate& operator=(const RawAggregate&) = delete;

    // The sums of categories 1 to 4 in ten-thousandths; a category without lines sums to 0.
    std::array<std::int64_t, 4> run() {
        std::array<std::int64_t, 4> sums{};
        sqlite3_reset(stmt_);
        sqlite3_bind_int64(stmt_, 1, client_);
        while (sqlite3_step(stmt_) == SQLITE_ROW) {
            const unsigned char* cat = sqlite3_column_text(stmt_, 0);
            if (cat && cat[0] >= '1' && cat[0] <= '4' && cat[1] == '\0')
                sums[static_cast<std::size_t>(cat[0] - '1')] =
                    std::llround(sqlite3_column_double(stmt_, 1) * 10000.0);
        }
        return sums;
    }

    // The four sums as the client's totals row holds them in the file, in ten-thousandths; an
    // empty sum reads 0, as it does in the window.
    std::array<std::int64_t, 4> storedTotals() {
        const std::string sql = "SELECT MONUM_CAT1, MONUM_CAT2, MONUM_SUBS_CAT1, MONUM_SUBS_CAT2 "
                                "FROM Tot_Pga WHERE ID = " +
                                std::to_string(client_);
        sqlite3_stmt* stmt = nullptr;
        std::array<std::int64_t, 4> sums{};
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < 4; ++i)
                sums[static_cast<std::size_t>(i)] =
                    std::llround(sqlite3_column_double(stmt, i) * 10000.0);
        }
        sqlite3_finalize(stmt);
        return sums;
    }

    // Empties the client's sums behind the engine's back, so that a recalculation that did not
    // write them shows.
    void clearTotals() {
        const std::string sql =
            "UPDATE Tot_Pga SET MONUM_CAT1 = NULL, MONUM_CAT2 = NULL, MONUM_SUBS_CAT1 = NULL, "
            "MONUM_SUBS_CAT2 = NULL WHERE ID = " +
            std::to_string(client_);
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("clear totals: ") + sqlite3_errmsg(db_));
    }

private:
    std::int64_t client_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Seconds per iteration of every run of each benchmark in this process, by name. Google Benchmark
// first runs a benchmark with fewer iterations to size it; the runs it reports (one per
// repetition) are the ones with the most iterations, and the ratios take their median.
struct Run {
    benchmark::IterationCount iterations;
    double secondsPerIteration;
};

std::map<std::string, std::vector<Run>>& measured() {
    static std::map<std::string, std::vector<Run>> runs;
    return runs;
}

void record(const std::string& name, const benchmark::State& state,
            std::chrono::steady_clock::duration total) {
    if (state.iterations() > 0)
        measured()[name].push_back(
            {state.iterations(), std::chrono::duration<double>(total).count() /
                                     static_cast<double>(state.iterations())});
}

std::optional<double> reported(const std::string& name) {
    const auto found = measured().find(name);
    if (found == measured().end())
        return std::nullopt;
    benchmark::IterationCount most = 0;
    for (const Run& run : found->second)
        most = std::max(most, run.iterations);
    std::vector<double> times;
    for (const Run& run : found->second)
        if (run.iterations == most)
            times.push_back(run.secondsPerIteration);
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

std::string key(const char* what, std::int64_t lines) {
    return std::string(what) + "/" + std::to_string(lines);
}

void BM_Recalc(benchmark::State& state) {
    const HostFolder& folder = hostFolder(static_cast<int>(state.range(0)));
    const std::int32_t client = clientOf(folder);
    OpenWindow window(folder, client);
    RawAggregate raw(folder, client);

    // A failing statement would show a modal box; here it ends the benchmark instead.
    std::string failure;
    platform::ui::setDialogHandler([&failure](const platform::ui::RecordedBox& box) {
        failure = box.text.toStdString();
        return platform::ui::MsgButton::OK;
    });
    struct RestoreDialogs {
        ~RestoreDialogs() { platform::ui::setDialogHandler({}); }
    } restoreDialogs;

    // What is timed must be a recalculation that works: from emptied sums, one run must write
    // into the file what the raw aggregate computes.
    raw.clearTotals();
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    if (!failure.empty()) {
        state.SkipWithError(("SQL_monumenten failed: " + failure).c_str());
        return;
    }
    const std::array<std::int64_t, 4> expected = raw.run();
    if (expected == std::array<std::int64_t, 4>{}) {
        state.SkipWithError("the client has no lines to sum");
        return;
    }
    if (raw.storedTotals() != expected) {
        state.SkipWithError("SQL_monumenten wrote other sums than the raw aggregate");
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : state) {
        CallState.TotalsCurrent = false;
        SQL_monumenten();
    }
    const auto total = Clock::now() - start;
    if (!failure.empty()) {
        state.SkipWithError(("SQL_monumenten failed: " + failure).c_str());
        return;
    }
    record(key("recalc", state.range(0)), state, total);
    state.counters["clients"] = folder.clients;
}
BENCHMARK(BM_Recalc)->Arg(SmallLines)->Arg(LargeLines)->Unit(benchmark::kMicrosecond);

void BM_RawAggregate(benchmark::State& state) {
    const HostFolder& folder = hostFolder(static_cast<int>(state.range(0)));
    RawAggregate raw(folder, clientOf(folder));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.run());
    record(key("raw", state.range(0)), state, Clock::now() - start);
}
BENCHMARK(BM_RawAggregate)->Arg(SmallLines)->Arg(LargeLines)->Unit(benchmark::kMicrosecond);

void BM_RecalcRatios(benchmark::State& state) {
    for (auto _ : state) {
    }
    const auto recalcSmall = reported(key("recalc", SmallLines));
    const auto recalcLarge = reported(key("recalc", LargeLines));
    const auto rawSmall = reported(key("raw", SmallLines));
    const auto rawLarge = reported(key("raw", LargeLines));
    if (!recalcSmall || !recalcLarge || !rawSmall || !rawLarge) {
        state.SkipWithError("needs BM_Recalc and BM_RawAggregate at both sizes in this run");
        return;
    }
    const double largeOverSmall = *recalcLarge / *recalcSmall;
    state.counters["recalc_1e6_over_1e3"] = largeOverSmall;
    state.counters["within_1_5x"] = largeOverSmall <= 1.5 ? 1 : 0;
    state.counters["recalc_over_raw_1e3"] = *recalcSmall / *rawSmall;
    state.counters["recalc_over_raw_1e6"] = *recalcLarge / *rawLarge;
    state.counters["raw_1e6_over_1e3"] = *rawLarge / *rawSmall;
}
BENCHMARK(BM_RecalcRatios)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
