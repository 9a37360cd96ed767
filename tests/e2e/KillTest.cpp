// vesk-host killed outright (kill -9) while the window posts lines and while it closes, on a folder
// and on a server: every line that was posted survives and every stored line is whole, the two
// final-totals rows always agree, holding the deduction the host had or the one the stored lines
// give, and the next call on the same database posts and closes at once: nothing the killed
// workstation held is left (SQLite's file locks go with the process; on a server the session ends
// with its connection, its open transaction rolled back and the engine's write lock released).
// On SQLite the file passes its integrity check too. Moments of the kill from a fixed seed, spread
// over a whole call: each trial waits for a number of the window's posts (none to all) and then a
// random part of a step's time, so the kills reach the same stages however busy the machine is;
// four trials run at a time.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::HostChild;
using e2e::Outcome;
using hostdb::json::Value;

// A trial on a server costs more (each commit is the server's, and its host database is made
// there): half as many trials there still reach every stage of the call.
int trials() {
    return testsupport::onPostgres() ? 16 : 32;
}
constexpr int AtATime = 4;
constexpr int Lines = 4;
// The demo's deduction of client 1, before any line of a trial is stored.
constexpr double DemoDeduction = 7425;

// The line "Regel <i>" as the script types it.
struct Typed {
    std::string category;
    double amount;
};
Typed typed(int i) {
    return {std::to_string(1 + i % 4), 100.0 * i};
}

// Lines typed one after the other, each posted by the Enter that starts the next, with a state
// event after every post; then a recalculation by a page change, and F12.
std::string postingScript(int first = 1, int last = Lines) {
    std::string script = "key Insert\n";
    for (int i = first; i <= last; ++i) {
        script += "type " + typed(i).category + "\nkey Enter\ntype 1\nkey Enter\ntype Regel " +
                  std::to_string(i) + "\nkey Enter\ntype " +
                  std::to_string(static_cast<int>(typed(i).amount)) + "\nkey Enter\nstate\n";
    }
    return script + "tab 2\ntab 0\nkey F12\n";
}

class Kill : public e2e::LibraryRun {
protected:
    struct Trial {
        std::unique_ptr<e2e::HostDatabase> db;
        std::string script;
        std::unique_ptr<HostChild> host;
        int afterPosts = 0;                 // state events to wait for, one after each post
        std::chrono::milliseconds delay{0}; // then this long
        std::optional<std::chrono::steady_clock::time_point> reached;
        bool killed = false;
    };

    // A demo database of its own for a trial, and its script.
    Trial prepare(int number, int afterPosts = 0, std::chrono::milliseconds delay = {}) {
        Trial t;
        t.db = std::make_unique<e2e::HostDatabase>();
        const Outcome init = e2e::runHost({"init", t.db->where(), "--demo"});
        EXPECT_EQ(init.status, 0) << init.err;
        t.script = dir().file("script" + std::to_string(number) + ".txt", postingScript());
        t.afterPosts = afterPosts;
        t.delay = delay;
        return t;
    }

    // Kills each trial of a started batch at its moment: once its window has reported the posts it
    // waits for, and its delay has passed. A trial that ends before is left to end.
    static void killAtTheirMoments(std::vector<Trial>& batch) {
        for (bool waiting = true; waiting;) {
            waiting = false;
            for (Trial& t : batch) {
                if (t.killed || !t.host->running())
                    continue;
                waiting = true;
                const auto now = std::chrono::steady_clock::now();
                if (!t.reached && postsSoFar(*t.host) >= t.afterPosts)
                    t.reached = now;
                if (t.reached && now >= *t.reached + t.delay) {
                    t.host->kill();
                    t.killed = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static int postsSoFar(const HostChild& host) {
        int posts = 0;
        for (const Value& e : host.eventsSoFar())
            if (const Value& kind = at(e, {"event"}); kind == Value("state"))
                ++posts;
        return posts;
    }

    static std::unique_ptr<HostChild> call(const std::string& where, const std::string& script) {
        return std::make_unique<HostChild>(std::vector<std::string>{
            "run", where, "--library", e2e::library(), "--client", "1", "--script", script});
    }

    // Starts every trial of a batch at once; returns when they started.
    static std::chrono::steady_clock::time_point start(std::vector<Trial>& batch) {
        for (Trial& t : batch)
            t.host = call(t.db->where(), t.script);
        return std::chrono::steady_clock::now();
    }

    // The descriptions of the lines that a state event shows as stored: every row but the one
    // being typed.
    static std::set<std::string> postedLines(const Outcome& o) {
        std::set<std::string> posted;
        for (const Value& state : o.events("state")) {
            const auto& rows = arrayOf(at(state, {"grid", "rows"}));
            const bool typing = at(state, {"grid", "state"}) != Value("browse");
            const auto current = at(state, {"grid", "current", "row"});
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (typing && current.is_number() && current.get<std::size_t>() == r)
                    continue;
                const Value& text = rows[r].at("values").at(2);
                if (text.is_string() && text.get<std::string>().rfind("Regel ", 0) == 0)
                    posted.insert(text.get<std::string>());
            }
        }
        return posted;
    }

    struct Line {
        std::string category;
        std::int64_t dwelling = 0;
        double amount = 0;
    };
    struct Stored {
        std::optional<std::string> integrity;   // the file's check; none on a server
        std::multimap<std::string, Line> lines; // client 1's, by description
        double linesDeduction = 0;
        std::optional<double> declarant, partner;
    };

    static Stored read(const std::string& where) {
        Stored s;
        hostdb::Database db = hostdb::Database::open(where);
        // The integrity of a file is the folder's own concern; a server keeps its storage whole
        // whatever its clients do, and a killed client cannot reach it.
        if (!db.onServer()) {
            hostdb::Statement check(db, "PRAGMA integrity_check");
            if (check.step())
                s.integrity = check.text(0);
        }
        {
            hostdb::Statement lines(db, "SELECT OMSCHRIJVING, CAT, WONING, BEDRAG FROM "
                                        "Pga_Monumenten WHERE ID = 1 AND AANGEVER = '1'");
            while (lines.step()) {
                const Line line{lines.text(1), lines.integer(2), lines.real(3)};
                s.lines.emplace(lines.text(0), line);
                const bool deducted = line.category == "1" || line.category == "2";
                s.linesDeduction += deducted ? line.amount : -line.amount;
            }
        }
        for (auto [table, target] :
             {std::pair{"B_Totalen", &s.declarant}, std::pair{"P_Totalen", &s.partner}}) {
            hostdb::Statement total(db, std::string("SELECT PGA_MONUMENTEN FROM ") + table +
                                            " WHERE ID = 1");
            if (total.step() && !total.isNull(0))
                *target = total.real(0);
        }
        return s;
    }

    // What a killed call may have left: the demo's lines, and of the typed lines each at most
    // once and whole, as typed; both final totals the same, either the old deduction or the one
    // of the stored lines.
    static void expectWhole(const Stored& s, const std::multimap<std::string, Line>& demo) {
        if (s.integrity) {
            EXPECT_EQ(*s.integrity, "ok");
        }
        for (const auto& entry : demo)
            EXPECT_EQ(s.lines.count(entry.first), demo.count(entry.first)) << entry.first;
        std::size_t typedLines = 0;
        for (int i = 1; i <= Lines; ++i) {
            const std::string description = "Regel " + std::to_string(i);
            typedLines += s.lines.count(description);
            EXPECT_LE(s.lines.count(description), 1u) << description;
            if (const auto it = s.lines.find(description); it != s.lines.end()) {
                EXPECT_EQ(it->second.category, typed(i).category) << description;
                EXPECT_EQ(it->second.dwelling, 1) << description;
                EXPECT_EQ(it->second.amount, typed(i).amount) << description;
            }
        }
        EXPECT_EQ(s.lines.size(), demo.size() + typedLines) << "a line that no one typed";
        EXPECT_EQ(s.declarant, s.partner);
        EXPECT_TRUE(s.declarant == DemoDeduction || s.declarant == s.linesDeduction)
            << s.declarant.value_or(-1) << " is neither the old deduction nor " << s.linesDeduction;
    }

    // The next call on a database a killed call left (started with nextCallScript): it posts a
    // line and closes at once, without a message (a lock left behind would make the post wait
    // and then refuse it), and hands over what the lines give.
    static void expectNextCallWorked(HostChild& next, const std::string& where) {
        const Outcome o = next.finishWithin(std::chrono::seconds(60));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.events("message").empty()) << o.out;
        const Stored s = read(where);
        EXPECT_EQ(s.lines.count("Regel 5"), 1u) << "the next call's line";
        EXPECT_EQ(s.declarant, s.linesDeduction);
        EXPECT_EQ(s.partner, s.linesDeduction);
    }
    std::string nextCallScript() { return dir().file("next.txt", postingScript(5, 5)); }
};

TEST_F(Kill, APostedLineSurvivesAndTheFinalTotalsAlwaysAgree) {
    const std::multimap<std::string, Line> demo = read(db()).lines;
    // How long a whole call takes here when four run at once, unkilled: a step's time is the
    // share of it of one post.
    std::vector<Trial> reference;
    for (int n = 0; n < AtATime; ++n)
        reference.push_back(prepare(-1 - n));
    const auto begin = start(reference);
    for (Trial& t : reference) {
        const Outcome whole = t.host->finish();
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(postedLines(whole).size(), static_cast<std::size_t>(Lines)) << whole.out;
        const Stored done = read(t.db->where());
        ASSERT_EQ(done.declarant, done.linesDeduction);
    }
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);

    const long step = span.count() / (Lines + 2);
    const std::string next = nextCallScript();
    std::mt19937 random(2013);
    std::uniform_int_distribution<int> posts(0, Lines);
    std::uniform_int_distribution<long> delay(0, step);
    int killedAfterAPost = 0;
    int closed = 0;
    for (int first = 1; first <= trials(); first += AtATime) {
        std::vector<Trial> batch;
        for (int n = first; n < first + AtATime; ++n) {
            const int afterPosts = posts(random);
            batch.push_back(prepare(n, afterPosts, std::chrono::milliseconds(delay(random))));
        }
        start(batch);
        killAtTheirMoments(batch);
        std::vector<std::unique_ptr<HostChild>> nextCalls;
        for (Trial& t : batch) {
            SCOPED_TRACE("trial " + t.script + " killed " + std::to_string(t.delay.count()) +
                         " ms after " + std::to_string(t.afterPosts) + " posts");
            const Outcome o = t.host->finish();
            const std::set<std::string> posted = postedLines(o);
            const Stored s = read(t.db->where());
            expectWhole(s, demo);
            for (const std::string& line : posted)
                EXPECT_EQ(s.lines.count(line), 1u) << line << " was posted and is gone";
            if (o.status == 0) {
                EXPECT_EQ(s.declarant, s.linesDeduction);
                ++closed;
            } else if (!posted.empty()) {
                ++killedAfterAPost;
            }
            nextCalls.push_back(call(t.db->where(), next));
        }
        for (std::size_t k = 0; k < batch.size(); ++k) {
            SCOPED_TRACE("the call after trial " + batch[k].script);
            expectNextCallWorked(*nextCalls[k], batch[k].db->where());
        }
    }
    // The moments reach the posting as well as the end of the call.
    EXPECT_GT(killedAfterAPost, 0);
    EXPECT_LT(closed, trials());
}

// On a server a post holds the engine's write lock from its BEGIN to its COMMIT. A workstation
// killed there, while its INSERT waits for a lock of another program's: the server rolls its
// transaction back and ends its session once the wait is over, so nothing of the post is stored
// and the next call posts and closes without waiting.
TEST_F(Kill, AWorkstationKilledInsideItsPostLeavesNoLockAndNothingOfThePost) {
    if (!onServer()) {
        GTEST_SKIP() << "on SQLite a write waits for the file's lock before its transaction holds "
                        "anything, and a killed process's file locks go with it";
    }
    const std::string script = dir().file("posting.txt", postingScript());
    std::unique_ptr<HostChild> host;
    long session = 0;
    {
        // Reads go on; the window's INSERT waits, inside the post's transaction.
        hostdb::Database other = hostdb::Database::open(db());
        hostdb::Transaction lock(other);
        other.exec("LOCK TABLE pga_monumenten IN SHARE MODE");
        host = call(db(), script);
        // The session that waits for the table, holding the engine's write lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session == 0 && host->running() && std::chrono::steady_clock::now() < deadline) {
            hostdb::Statement waiting(
                other, "SELECT w.pid FROM pg_locks w JOIN pg_locks a ON a.pid = w.pid WHERE "
                       "w.relation = 'pga_monumenten'::regclass AND NOT w.granted AND "
                       "a.locktype = 'advisory' AND a.granted");
            if (waiting.step())
                session = static_cast<long>(waiting.integer(0));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(session, 0) << "the post never waited inside its transaction";
        host->kill();
        EXPECT_EQ(host->finish().status, 128 + 9);
    } // the other program's lock goes: the killed workstation's INSERT runs, and finds no one

    hostdb::Database admin = hostdb::Database::open(db());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        hostdb::Statement alive(admin, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " +
                                           std::to_string(session));
        ended = alive.step() && alive.integer(0) == 0;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << "the killed workstation's session " << session << " is still there";
    const Stored s = read(db());
    EXPECT_EQ(s.lines.count("Regel 1"), 0u) << "the killed post was stored";
    EXPECT_EQ(s.declarant, DemoDeduction);
    EXPECT_EQ(s.partner, DemoDeduction);

    std::unique_ptr<HostChild> next = call(db(), nextCallScript());
    expectNextCallWorked(*next, db());
}

} // namespace
