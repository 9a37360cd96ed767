// An office: eight workstations (vesk-host processes) on one host database at once, adding lines
// and editing the same line of the same client, and working on clients of their own. Whatever
// the interleaving: no update is lost, every conflict reaches the user as the engine's message
// and nothing else does, and each client's hand-over matches its lines in the end. The scripts
// come from a fixed seed; the run is bounded.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::at;
using e2e::HostChild;
using e2e::Outcome;
using hostdb::json::Value;

constexpr const char* Conflict =
    "Couldn't perform the edit because another user changed the record.";
// The box of a refused post, and the box of a close that could not store it.
constexpr const char* ConflictBox = "Een andere gebruiker heeft dit record intussen gewijzigd";
constexpr const char* CloseBox = "Bij het afsluiten kon niet alles worden opgeslagen.\n";

// Four workstations on client 1, two on client 2, one each on 3 and 4.
constexpr int Clients[] = {1, 1, 1, 1, 2, 2, 3, 4};
constexpr int Workstations = static_cast<int>(std::size(Clients));
constexpr int CallsEach = 3;

struct Call {
    int workstation = 0;
    int client = 0;
    bool edit = false; // else an added line
    std::string tag;   // the added line's description, or the suffix an edit appends
    int amount = 0;
    std::string script;
};

// An added line: category, dwelling 1, the tag as its description, the amount; posted by leaving
// the page, then closed.
// An edit of the client's first line (the grid's row 0, the same for every workstation): a new
// amount typed first, which starts the edit and so reads the line as it is stored now; then the
// tag appended to the description as read (F2, End), held open a moment so that others post in
// between, and posted by leaving the page. A post that another user's came before is refused
// with one box (OK), and the close that would store it again is left without storing (Abort).
std::string scriptFor(const Call& call, int category) {
    const std::string amount = std::to_string(call.amount);
    if (!call.edit)
        return "key Insert\ntype " + std::to_string(category) + "\nkey Enter\ntype 1\n" +
               "key Enter\ntype " + call.tag + "\nkey Enter\ntype " + amount + "\ntab 2\nkey F12\n";
    return "answer OK\nanswer Abort\nkey Ctrl+Home\ncell 0 3\ntype " + amount +
           "\ncell 0 2\nkey F2\nkey End\ntype " + call.tag + "\nwait 150\ntab 2\nkey F12\n";
}

std::vector<Call> plan() {
    std::mt19937 random(2013);
    std::vector<Call> calls;
    for (int w = 0; w < Workstations; ++w) {
        for (int c = 0; c < CallsEach; ++c) {
            Call call;
            call.workstation = w;
            call.client = Clients[w];
            // Every workstation edits the shared line at least once.
            call.edit = c == 0 || random() % 2 == 0;
            call.tag = call.edit
                           ? " " + std::string(1, static_cast<char>('a' + w)) + std::to_string(c)
                           : "Plek " + std::to_string(w) + " regel " + std::to_string(c);
            call.amount = 100 + static_cast<int>(random() % 9000);
            call.script = scriptFor(call, 1 + static_cast<int>(random() % 4));
            calls.push_back(call);
        }
    }
    return calls;
}

class Office : public e2e::LibraryRun {
protected:
    void SetUp() override {
        // Generated clients: each with its lines, share, totals, final totals and dwellings.
        ASSERT_EQ(e2e::runHost(
                      {"init", db(), "--force", "--clients", "4", "--lines", "5", "--seed", "13"})
                      .status,
                  0);
        // A listed dwelling in box III for every client, so that a line of any category is
        // taken without a word.
        hostdb::Database database = hostdb::Database::open(db());
        database.exec("UPDATE B3Totaal SET BEZITBEGIN_CAT3 = 250000");
    }

    double number(const std::string& sql) {
        hostdb::Database database = hostdb::Database::open(db());
        hostdb::Statement statement(database, sql);
        return statement.step() && !statement.isNull(0) ? statement.real(0) : 0.0;
    }
    std::string text(const std::string& sql) {
        hostdb::Database database = hostdb::Database::open(db());
        hostdb::Statement statement(database, sql);
        return statement.step() ? statement.text(0) : "<none>";
    }
};

TEST_F(Office, EightWorkstationsLoseNoUpdateAndReportEveryConflict) {
    const std::vector<Call> calls = plan();
    // Each client's first line (the grid's row 0: declarant 1, lowest NR) before the run.
    std::map<int, std::string> firstLine;
    for (int client : {1, 2, 3, 4})
        firstLine[client] =
            text("SELECT NR FROM Pga_Monumenten WHERE ID = " + std::to_string(client) +
                 " AND AANGEVER = '1' ORDER BY NR LIMIT 1");
    std::map<int, std::string> originalText;
    for (const auto& [client, nr] : firstLine)
        originalText[client] = text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = " + nr);

    std::vector<std::unique_ptr<HostChild>> hosts;
    for (int w = 0; w < Workstations; ++w) {
        std::vector<std::string> args = {"run", db(), "--library", e2e::library()};
        for (const Call& call : calls) {
            if (call.workstation != w)
                continue;
            args.insert(args.end(),
                        {"--client", std::to_string(call.client), "--script",
                         dir().file("w" + std::to_string(w) + call.tag + ".txt", call.script)});
        }
        hosts.push_back(std::make_unique<HostChild>(args));
    }

    // What each call told its user: its message boxes, in order, up to its result event.
    std::vector<std::vector<std::string>> told(calls.size());
    for (int w = 0; w < Workstations; ++w) {
        const Outcome o = hosts[static_cast<std::size_t>(w)]->finishWithin(std::chrono::minutes(3));
        ASSERT_EQ(o.status, 0) << "workstation " << w << ": " << o.err;
        std::size_t call = 0;
        while (call < calls.size() && calls[call].workstation != w)
            ++call;
        int results = 0;
        for (const Value& event : o.events()) {
            const std::string kind = at(event, {"event"}).get<std::string>();
            if (kind == "message")
                told[call].push_back(at(event, {"text"}).get<std::string>());
            if (kind == "result") {
                ++results;
                ++call;
            }
        }
        EXPECT_EQ(results, CallsEach) << "workstation " << w;
    }

    int conflicts = 0;
    std::map<int, std::vector<const Call*>> storedEdits; // by client
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        SCOPED_TRACE("workstation " + std::to_string(call.workstation) + " call '" + call.tag +
                     "'");
        if (told[i].empty()) {
            if (call.edit)
                storedEdits[call.client].push_back(&call);
            continue;
        }
        // Only an edit can meet another user's; it is told so once at the post, in the
        // engine's words, and once more when the close cannot store it.
        EXPECT_TRUE(call.edit) << told[i].front();
        ASSERT_EQ(told[i].size(), 2u) << told[i].front();
        EXPECT_EQ(told[i][0].rfind(ConflictBox, 0), 0u) << told[i][0];
        EXPECT_NE(told[i][0].find(Conflict), std::string::npos) << told[i][0];
        EXPECT_EQ(told[i][1].rfind(CloseBox, 0), 0u) << told[i][1];
        EXPECT_NE(told[i][1].find(Conflict), std::string::npos) << told[i][1];
        ++conflicts;
    }
    std::cout << "[ office   ] " << calls.size() << " calls, " << conflicts
              << " conflicts reported\n";

    // Every added line is there once, as typed.
    for (const Call& call : calls) {
        if (call.edit)
            continue;
        EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = " +
                         std::to_string(call.client) + " AND OMSCHRIJVING = '" + call.tag +
                         "' AND BEDRAG = " + std::to_string(call.amount)),
                  1)
            << call.tag;
    }
    // The shared line holds the suffix of every edit that was stored, each once, and of none
    // that was refused: the edits one after another, none lost. Its amount is the last one's.
    for (const auto& [client, nr] : firstLine) {
        SCOPED_TRACE("client " + std::to_string(client));
        const std::string description =
            text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = " + nr);
        ASSERT_EQ(description.rfind(originalText[client], 0), 0u) << description;
        std::string rest = description.substr(originalText[client].size());
        std::vector<std::string> order;
        while (!rest.empty()) {
            const auto next = rest.find(' ', 1);
            order.push_back(rest.substr(0, next));
            rest = next == std::string::npos ? std::string() : rest.substr(next);
        }
        std::set<std::string> stored;
        for (const Call* edit : storedEdits[client])
            stored.insert(edit->tag);
        EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), stored) << description;
        EXPECT_EQ(order.size(), stored.size()) << description;
        const bool edited = std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
            return c.edit && c.client == client;
        });
        // The first post of the line always gets through.
        EXPECT_EQ(order.empty(), !edited);
        if (order.empty())
            continue;
        const auto last = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.edit && c.client == client && c.tag == order.back();
        });
        EXPECT_EQ(number("SELECT BEDRAG FROM Pga_Monumenten WHERE NR = " + nr), last->amount);
    }

    // Each client's totals and final totals are those of its lines.
    for (int client : {1, 2, 3, 4}) {
        SCOPED_TRACE("client " + std::to_string(client));
        const std::string id = std::to_string(client);
        const std::string lines = "FROM Pga_Monumenten WHERE ID = " + id + " AND AANGEVER = '1'";
        for (const auto& [sum, category] :
             {std::pair{"MONUM_CAT1", "1"}, std::pair{"MONUM_CAT2", "2"},
              std::pair{"MONUM_SUBS_CAT1", "3"}, std::pair{"MONUM_SUBS_CAT2", "4"}}) {
            EXPECT_EQ(number(std::string("SELECT ") + sum + " FROM Tot_Pga WHERE ID = " + id),
                      number("SELECT SUM(BEDRAG) " + lines + " AND CAT = '" + category + "'"))
                << sum;
        }
        const double deduction =
            number("SELECT SUM(CASE WHEN CAT IN ('1', '2') THEN BEDRAG ELSE -BEDRAG END) " + lines);
        EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = " + id), deduction);
        EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = " + id), deduction);
    }
}

} // namespace
