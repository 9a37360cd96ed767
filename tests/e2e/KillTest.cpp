// vesk-host killed outright (kill -9) while the window posts lines and while it closes: every line
// that was posted survives, the file stays sound, and the two final-totals rows always agree,
// holding the deduction the host had or the one the stored lines give. Moments of the kill from a
// fixed seed, spread over a whole call: each trial waits for a number of the window's posts (none
// to all) and then a random part of a step's time, so the kills reach the same stages however
// busy the machine is; four trials run at a time.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::HostChild;
using e2e::Outcome;
using hostdb::json::Value;

constexpr int Trials = 32;
constexpr int AtATime = 4;
constexpr int Lines = 4;

// Lines typed one after the other, each posted by the Enter that starts the next, with a state
// event after every post; then a recalculation by a page change, and F12.
std::string postingScript() {
    std::string script = "key Insert\n";
    for (int i = 1; i <= Lines; ++i) {
        script += "type " + std::to_string(1 + i % 4) +
                  "\nkey Enter\ntype 1\nkey Enter\ntype Regel " + std::to_string(i) +
                  "\nkey Enter\ntype " + std::to_string(100 * i) + "\nkey Enter\nstate\n";
    }
    return script + "tab 2\ntab 0\nkey F12\n";
}

class Kill : public e2e::LibraryRun {
protected:
    struct Trial {
        std::string folder;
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
        t.folder = dir().str() + "/trial" + std::to_string(number);
        const Outcome init = e2e::runHost({"init", t.folder, "--demo"});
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

    // Starts every trial of a batch at once; returns when they started.
    static std::chrono::steady_clock::time_point start(std::vector<Trial>& batch) {
        for (Trial& t : batch) {
            t.host = std::make_unique<HostChild>(
                std::vector<std::string>{"run", t.folder, "--library", e2e::library(), "--client",
                                         "1", "--script", t.script});
        }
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

    struct Stored {
        std::string integrity;
        std::set<std::string> lines;
        double linesDeduction = 0;
        std::optional<double> declarant, partner;
    };

    static Stored read(const std::string& folder) {
        Stored s;
        hostdb::Database db = hostdb::Database::open(folder);
        {
            hostdb::Statement check(db, "PRAGMA integrity_check");
            if (check.step())
                s.integrity = reinterpret_cast<const char*>(sqlite3_column_text(check.handle(), 0));
        }
        {
            hostdb::Statement lines(db, "SELECT OMSCHRIJVING, CAT, BEDRAG FROM Pga_Monumenten "
                                        "WHERE ID = 1 AND AANGEVER = '1'");
            while (lines.step()) {
                const auto* text = sqlite3_column_text(lines.handle(), 0);
                if (text != nullptr)
                    s.lines.insert(reinterpret_cast<const char*>(text));
                const std::string category =
                    reinterpret_cast<const char*>(sqlite3_column_text(lines.handle(), 1));
                const double amount = sqlite3_column_double(lines.handle(), 2);
                s.linesDeduction += (category == "1" || category == "2") ? amount : -amount;
            }
        }
        for (auto [table, target] :
             {std::pair{"B_Totalen", &s.declarant}, std::pair{"P_Totalen", &s.partner}}) {
            hostdb::Statement total(db, std::string("SELECT PGA_MONUMENTEN FROM ") + table +
                                            " WHERE ID = 1");
            if (total.step() && sqlite3_column_type(total.handle(), 0) != SQLITE_NULL)
                *target = sqlite3_column_double(total.handle(), 0);
        }
        return s;
    }
};

TEST_F(Kill, APostedLineSurvivesAndTheFinalTotalsAlwaysAgree) {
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
        const Stored done = read(t.folder);
        ASSERT_EQ(done.declarant, done.linesDeduction);
    }
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);

    const long step = span.count() / (Lines + 2);
    std::mt19937 random(2013);
    std::uniform_int_distribution<int> posts(0, Lines);
    std::uniform_int_distribution<long> delay(0, step);
    int killedAfterAPost = 0;
    int closed = 0;
    for (int first = 1; first <= Trials; first += AtATime) {
        std::vector<Trial> batch;
        for (int n = first; n < first + AtATime; ++n) {
            const int afterPosts = posts(random);
            batch.push_back(prepare(n, afterPosts, std::chrono::milliseconds(delay(random))));
        }
        start(batch);
        killAtTheirMoments(batch);
        for (Trial& t : batch) {
            SCOPED_TRACE(t.folder + " killed " + std::to_string(t.delay.count()) + " ms after " +
                         std::to_string(t.afterPosts) + " posts");
            const Outcome o = t.host->finish();
            const std::set<std::string> posted = postedLines(o);
            const Stored s = read(t.folder);
            EXPECT_EQ(s.integrity, "ok");
            for (const std::string& line : posted)
                EXPECT_EQ(s.lines.count(line), 1u) << line << " was posted and is gone";
            EXPECT_EQ(s.declarant, s.partner);
            EXPECT_TRUE(s.declarant == 7425 || s.declarant == s.linesDeduction)
                << s.declarant.value_or(-1) << " is neither the old deduction nor "
                << s.linesDeduction;
            if (o.status == 0) {
                EXPECT_EQ(s.declarant, s.linesDeduction);
                ++closed;
            } else if (!posted.empty()) {
                ++killedAfterAPost;
            }
        }
    }
    // The moments reach the posting as well as the end of the call.
    EXPECT_GT(killedAfterAPost, 0);
    EXPECT_LT(closed, Trials);
}

} // namespace
