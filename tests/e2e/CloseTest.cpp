// Leaving the window, seen from the host: what a close writes when nothing changed (nothing), what
// it writes when little changed (only what differs), and what the user meets when the database
// cannot be written (one message, a choice, and a window that can always be left). Runs of the
// real library through vesk-host; writes are counted by triggers in the host's file.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::at;
using e2e::Outcome;
using hostdb::json::Value;

constexpr const char* HostTables[] = {"Belplichtige", "Pga_Monumenten", "Pga_MonumentenAlg",
                                      "Tot_Pga",      "B_Totalen",      "P_Totalen",
                                      "TotWoning",    "B3Totaal"};

class Close : public e2e::LibraryRun {
protected:
    // Every insert, update and delete of a host table, as "table operation", in order.
    void countWrites() {
        std::string script = "CREATE TABLE Writes (What TEXT);";
        for (const char* table : HostTables) {
            for (const char* operation : {"INSERT", "UPDATE", "DELETE"}) {
                script += std::string("CREATE TRIGGER Count_") + table + "_" + operation +
                          " AFTER " + operation + " ON " + table +
                          " BEGIN INSERT INTO Writes VALUES ('" + table + " " + operation +
                          "'); END;";
            }
        }
        sql(script);
    }

    std::vector<std::string> writes() {
        hostdb::Database database = hostdb::Database::open(db());
        hostdb::Statement statement(database,
                                    "SELECT What FROM Writes ORDER BY " + database.rowKey());
        std::vector<std::string> out;
        while (statement.step())
            out.push_back(statement.text(0));
        sql("DELETE FROM Writes");
        return out;
    }

    static std::string str(const Value& v) { return v.is_string() ? v.get<std::string>() : ""; }
};

// Another program that holds the database's write lock and never lets go, for as long as the
// object lives: SQLite's (BEGIN IMMEDIATE), or on a server a lock on the host's tables that lets
// others read them but not write.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::string& where, bool onServer)
        : database_(hostdb::Database::open(where))
        , lock_(database_) {
        if (onServer) {
            std::string tables;
            for (const char* table : HostTables)
                tables += (tables.empty() ? "" : ", ") + database_.name(table);
            database_.exec("LOCK TABLE " + tables + " IN EXCLUSIVE MODE");
        }
    }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

private:
    hostdb::Database database_;
    hostdb::Transaction lock_; // rolled back when the object goes
};

// Demo client 1's rows agree with its lines, so a close that changes nothing has nothing to
// write, whichever way the user leaves and whatever the user looked at on the way: the close
// command, the title bar, the other pages, the grid's cells, a new line started and left blank,
// a second call in the same process.
TEST_F(Close, ACloseWithNoChangeWritesNothing) {
    countWrites();
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> calls;
    } cases[] = {
        {"F12", {{"1", "key F12\n"}}},
        {"title bar", {{"1", "close\n"}}},
        {"pages", {{"1", "tab 1\ntab 2\ntab 0\ntab 2\nclose\n"}}},
        {"cells", {{"1", "cell 0 1\nkey Right\nkey Down\nkey Up\ncell 1 3\nkey F12\n"}}},
        {"blank new line", {{"1", "key Insert\nkey F12\n"}}},
        {"share page", {{"1", "tab 1\nkey F12\n"}}},
        {"two calls", {{"1", "key F12\n"}, {"5", "tab 2\nclose\n"}}},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.calls);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_TRUE(o.events("message").empty()) << c.what << ": " << o.out;
        EXPECT_EQ(writes(), std::vector<std::string>{}) << c.what;
        for (const Value& result : o.events("result"))
            EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>()) << c.what;
    }
}

// A changed description is the only change: the line is written, and nothing else, since every
// sum and the deduction already stand. A changed amount writes its line, the one sum that moves,
// and both final totals.
TEST_F(Close, ACloseWritesOnlyWhatChanged) {
    countWrites();
    // The cursor starts on the last line (600 in category 4); column 2 is OMSCHRIJVING.
    Outcome o = run({{"1", "cell 4 2\ntype Nieuwe tekst\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;
    EXPECT_EQ(writes(), std::vector<std::string>{"Pga_Monumenten UPDATE"});

    o = run({{"1", "cell 4 3\ntype 700\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(writes(), (std::vector<std::string>{"Pga_Monumenten UPDATE", "Tot_Pga UPDATE",
                                                  "B_Totalen UPDATE", "P_Totalen UPDATE"}));
    const Value result = o.events("result").at(0);
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7325);
    EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), 7325);
}

// With another program holding the write lock for good, a window in which nothing changed is
// left at once, without a message and without waiting for the lock.
TEST_F(Close, AWindowWithNoChangeClosesWhileAnotherProgramHoldsTheLock) {
    const HeldWriteLock lock(db(), onServer());
    const Outcome o = run({{"1", "tab 2\ntab 0\nkey F12\n"}, {"1", "close\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;
    for (const Value& result : o.events("result"))
        EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
}

// A line typed while another program holds the lock: F12 waits for the lock until the busy
// timeout, then says so once, in plain words, and offers trying again or closing without
// storing. Closing without storing shows the host window again and stores nothing of the line.
TEST_F(Close, AHeldLockAtCloseIsOneMessageAndTheWindowCanBeLeft) {
    const HeldWriteLock lock(db(), onServer());
    const Outcome o = run({{"1", "key Insert\ntype 1\nkey Enter\ntype 1\nkey Enter\ntype "
                                 "Dakgoot\nkey Enter\ntype 400\nanswer Abort\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 1u) << o.out;
    const std::string text = str(at(messages[0], {"text"}));
    EXPECT_EQ(text.rfind("Bij het afsluiten kon niet alles worden opgeslagen.\n", 0), 0u) << text;
    EXPECT_NE(text.find("locked"), std::string::npos) << text;
    EXPECT_EQ(at(messages[0], {"buttons"}), Value::parse(R"(["Retry","Abort"])"));

    const Value result = o.events("result").at(0);
    EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    for (const Value& line : e2e::arrayOf(at(result, {"tables", "Pga_Monumenten"})))
        EXPECT_NE(str(at(line, {"OMSCHRIJVING"})), "Dakgoot");
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7425);
}

// Another user changes the line being edited before F12: trying again would meet the same change
// for ever, so the close offers going back to the window (the first button) or closing without
// storing. Back in the window, Esc drops the edit and shows the other user's line; the next F12
// closes, and the other user's change stands.
TEST_F(Close, ALineAnotherUserChangedMeanwhileSendsTheUserBackToTheWindow) {
    if (e2e::windowsHost()) {
        GTEST_SKIP() << "the other user writes while a Linux host runs in the background";
    }
    const std::string script =
        dir().file("conflict.txt", "key Ctrl+Home\ncell 0 3\ntype 999\nstate\nwait 1500\nkey "
                                   "F12\nkey Escape\nkey F12\n");
    e2e::HostChild host(
        {"run", db(), "--library", e2e::library(), "--client", "1", "--script", script});
    // The line is in edit when the state event is out; the other user writes during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.running() && host.eventsSoFar().empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sql("UPDATE Pga_Monumenten SET OMSCHRIJVING = OMSCHRIJVING || ' (b)' WHERE ID = 1");
    const Outcome o = host.finishWithin(std::chrono::seconds(60));
    ASSERT_EQ(o.status, 0) << o.err << o.out;

    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 1u) << o.out;
    const std::string text = str(at(messages[0], {"text"}));
    EXPECT_EQ(text.rfind("Bij het afsluiten kon niet alles worden opgeslagen.\n", 0), 0u) << text;
    EXPECT_NE(text.find("Een andere gebruiker heeft dit record intussen gewijzigd"),
              std::string::npos)
        << text;
    EXPECT_EQ(at(messages[0], {"buttons"}), Value::parse(R"(["Cancel","Abort"])"));

    const Value result = o.events("result").at(0);
    EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    const auto& lines = e2e::arrayOf(at(result, {"tables", "Pga_Monumenten"}));
    ASSERT_FALSE(lines.empty());
    for (const Value& line : lines) {
        EXPECT_NE(num(at(line, {"BEDRAG"})), 999);
        const std::string description = str(at(line, {"OMSCHRIJVING"}));
        EXPECT_EQ(description.substr(description.size() - 4), " (b)") << description;
    }
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7425);
}

} // namespace
