// The category sums, the deduction and its hand-over, and the share and overview pages, seen from
// the host: runs of the real library through vesk-host, judged by the result event's tables.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using hostdb::json::Value;

// A new expense line typed in the grid and left open in the editor (no Enter after the amount).
std::string typedLine(const std::string& category, const std::string& dwelling,
                      const std::string& amount) {
    return "key Insert\ntype " + category + "\nkey Enter\ntype " + dwelling +
           "\nkey Enter\ntype Getypte regel\nkey Enter\ntype " + amount + "\n";
}

class Totals : public e2e::LibraryRun {
protected:
    std::int64_t count(const std::string& query) {
        hostdb::Database database = hostdb::Database::open(db());
        hostdb::Statement statement(database, query);
        return statement.step() ? statement.integer(0) : -1;
    }

    // Counts every change of a totals row: each category statement and each row write.
    void auditTotalsUpdates() {
        sql("CREATE TABLE Audit (ID INTEGER);"
            "CREATE TRIGGER AuditTotals AFTER UPDATE ON Tot_Pga "
            "BEGIN INSERT INTO Audit VALUES (NEW.ID); END;");
    }

    static const Value& rows(const Value& result, const char* table) {
        return at(result, {"tables", table});
    }

    static const Value& field(const Value& row, const char* name) { return at(row, {name}); }

    // The client's one totals row in a result event.
    static const Value& totalsRow(const Value& result) {
        static const Value missing;
        const Value& all = rows(result, "Tot_Pga");
        return all.is_array() && all.size() == 1 ? all[0] : missing;
    }

    // What the declarant's lines in the result give: costs of categories 1 and 2 less the
    // subsidies of 3 and 4.
    static double deductionOfLines(const Value& result) {
        const double client = num(at(result, {"client"}));
        double total = 0;
        for (const Value& line : arrayOf(rows(result, "Pga_Monumenten"))) {
            if (num(field(line, "ID")) != client || str(field(line, "AANGEVER")) != "1")
                continue;
            const std::string category = str(field(line, "CAT"));
            const double amount = num(field(line, "BEDRAG"));
            total += (category == "1" || category == "2") ? amount : -amount;
        }
        return total;
    }

    static std::vector<std::string> texts(const std::vector<Value>& messages) {
        std::vector<std::string> out;
        for (const Value& m : messages)
            out.push_back(str(at(m, {"text"})));
        return out;
    }
};

// Lines of all four categories, of the partner ("2") and of another client: only the declarant's
// own lines of this client count, in every sum and in both final-totals rows. The stored sums
// start wrong, so every figure the host gets must come from the statements.
TEST_F(Totals, TheDeclarantsLinesOfThisClientAloneMakeTheDeduction) {
    load(R"({"Pga_Monumenten": [
        {"ID": 1, "AANGEVER": "2", "CAT": "3", "WONING": 1, "BEDRAG": 5000},
        {"ID": 1, "AANGEVER": "2", "CAT": "4", "WONING": 2, "BEDRAG": 7000},
        {"ID": 2, "AANGEVER": "1", "CAT": "1", "WONING": 1, "BEDRAG": 11111},
        {"ID": 2, "AANGEVER": "1", "CAT": "2", "WONING": 1, "BEDRAG": 22222},
        {"ID": 2, "AANGEVER": "1", "CAT": "3", "WONING": 1, "BEDRAG": 333},
        {"ID": 2, "AANGEVER": "1", "CAT": "4", "WONING": 1, "BEDRAG": 444}]})");
    sql("UPDATE Tot_Pga SET MONUM_CAT1 = 1, MONUM_CAT2 = 2, MONUM_SUBS_CAT1 = 3, "
        "MONUM_SUBS_CAT2 = 4 WHERE ID = 1");
    const Outcome other = runHost({"dump", db(), "--client", "2"});

    const Outcome o = run({{"1", typedLine("4", "2", "100") + "tab 2\nstate\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 1u) << o.out;
    EXPECT_EQ(str(at(states[0], {"caption"})), "Dadudazeru Overzicht");
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit1"})), "6.125");
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit2"})), "3.100");
    // The bar has run its four steps and is back at rest.
    EXPECT_EQ(num(at(states[0], {"progress", "ProgressBar_Monumenten", "max"})), 4);
    EXPECT_EQ(num(at(states[0], {"progress", "ProgressBar_Monumenten", "position"})), 0);

    const Value result = o.events("result").at(0);
    const Value& totals = totalsRow(result);
    EXPECT_EQ(num(field(totals, "MONUM_CAT1")), 4250 + 1875);
    EXPECT_EQ(num(field(totals, "MONUM_CAT2")), 3100);
    EXPECT_EQ(num(field(totals, "MONUM_SUBS_CAT1")), 1200);
    EXPECT_EQ(num(field(totals, "MONUM_SUBS_CAT2")), 600 + 100);
    // The thresholds take no part.
    EXPECT_EQ(num(field(totals, "DR_MONUM_CAT1")), 1480);
    EXPECT_EQ(num(field(totals, "DR_MONUM_CAT2")), 520);
    EXPECT_EQ(deductionOfLines(result), 7325);
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7325);
    EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), 7325);
    EXPECT_EQ(runHost({"dump", db(), "--client", "2"}).out, other.out);
}

// A category without lines sums to empty: the field is null, the overview shows "0" and the
// deduction counts it as 0. Subsidies above the costs make the deduction negative. Two calls in
// one process, so the second also shows that the first leaves no stale state behind.
TEST_F(Totals, EmptyCategoriesCountAsZeroAndSubsidiesAboveCostsGoNegative) {
    sql("UPDATE Tot_Pga SET MONUM_CAT2 = 999, MONUM_SUBS_CAT2 = 55 WHERE ID = 5;"
        "UPDATE Tot_Pga SET MONUM_CAT1 = 123, MONUM_SUBS_CAT1 = 45 WHERE ID = 2");
    // Client 2 gets one line, which the user deletes: no line is left to sum.
    load(
        R"({"Pga_Monumenten": [{"ID": 2, "AANGEVER": "1", "CAT": "3", "WONING": 1, "BEDRAG": 10}]})");
    const Outcome o = run({{"5", typedLine("3", "1", "200") + "tab 2\nstate\nclose\n"},
                           {"2", "answer OK\nkey Delete\ntab 2\nstate\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const Value& m : o.events("message"))
        EXPECT_EQ(str(at(m, {"text"})), "Regel verwijderen ?") << o.out;

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2u) << o.out;
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit1"})), "800");
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit2"})), "0");
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit1"})), "0");
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit2"})), "0");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u) << o.out;
    const Value& fifth = totalsRow(results[0]);
    EXPECT_EQ(num(field(fifth, "MONUM_CAT1")), 800);
    EXPECT_TRUE(field(fifth, "MONUM_CAT2").is_null());
    EXPECT_EQ(num(field(fifth, "MONUM_SUBS_CAT1")), 1700);
    EXPECT_TRUE(field(fifth, "MONUM_SUBS_CAT2").is_null());
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), -900);
    EXPECT_EQ(finalTotal(results[0], "P_Totalen.DB"), -900);

    EXPECT_TRUE(rows(results[1], "Pga_Monumenten").empty()) << o.out;
    const Value& second = totalsRow(results[1]);
    for (const char* sum : {"MONUM_CAT1", "MONUM_CAT2", "MONUM_SUBS_CAT1", "MONUM_SUBS_CAT2"})
        EXPECT_TRUE(field(second, sum).is_null()) << sum;
    // Empty before the call; now the deduction of no lines.
    EXPECT_EQ(finalTotal(results[1], "B_Totalen.DB"), 0);
    EXPECT_EQ(finalTotal(results[1], "P_Totalen.DB"), 0);
}

// Sums that count as current are not recomputed: the overview shows what the totals row holds
// (here a wrong figure the host left there) until a line changes, and changing pages back and
// forth with no change in between runs no statement at all.
TEST_F(Totals, ASecondRecalculationWithNoChangeRunsNoStatement) {
    sql("UPDATE Tot_Pga SET MONUM_CAT1 = 1 WHERE ID = 1");
    auditTotalsUpdates();

    const Outcome o =
        run({{"1", "tab 2\nstate\ntab 0\n" + typedLine("1", "1", "250") +
                       "tab 2\nstate\ntab 1\ntab 2\ntab 0\nstate\ntab 2\nstate\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 4u) << o.out;
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit1"})), "1");
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit1"})), "6.375");
    EXPECT_EQ(str(at(states[2], {"caption"})), "Dadudazeru");
    EXPECT_EQ(str(at(states[2], {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(str(at(states[3], {"overview", "DBEdit1"})), "6.375");

    // One recalculation, which writes the one sum that changed; the other three sums and the
    // partner share already stand and are not written again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Audit"), 1);
    const Value result = o.events("result").at(0);
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7675);
    EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), 7675);
}

// A statement that fails is reported once, with the sums of the statements before it written and
// those after it skipped; the recalculation is not tried again until a line changes. The close
// does not hand over a deduction that the lines do not give: its own attempt fails the same way,
// the user is asked, and closing without storing leaves the host's rows as they were.
TEST_F(Totals, AFailingStatementIsReportedOnceAndRetriedOnlyAfterALineChanges) {
    sql("UPDATE Tot_Pga SET MONUM_CAT1 = 1, MONUM_SUBS_CAT1 = 2 WHERE ID = 1;"
        "CREATE TRIGGER LockCat2 BEFORE UPDATE OF MONUM_CAT2 ON Tot_Pga "
        "WHEN NEW.MONUM_CAT2 IS DISTINCT FROM OLD.MONUM_CAT2 "
        "BEGIN SELECT RAISE(ABORT, 'MONUM_CAT2 vergrendeld'); END");

    const Outcome o =
        run({{"1", typedLine("2", "2", "500") + "tab 2\nstate\ntab 0\ntab 2\ntab 1\n" + "tab 0\n" +
                       typedLine("1", "1", "100") + "tab 2\nstate\nanswer Abort\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;

    std::vector<std::string> sequence;
    for (const Value& e : o.events())
        sequence.push_back(str(at(e, {"event"})));
    EXPECT_EQ(sequence, (std::vector<std::string>{"message", "state", "message", "state", "message",
                                                  "result"}))
        << o.out;
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 3u);
    for (const Value& m : {messages[0], messages[1]}) {
        const std::string text = str(at(m, {"text"}));
        EXPECT_EQ(text.rfind("DB-Fout SQL_monumenten \n\r", 0), 0u) << text;
        EXPECT_NE(text.find("MONUM_CAT2 vergrendeld"), std::string::npos) << text;
        EXPECT_EQ(str(at(m, {"kind"})), "plain");
        ASSERT_TRUE(at(m, {"buttons"}).is_array());
        EXPECT_EQ(at(m, {"buttons"}).size(), 1u);
    }
    const std::string closing = str(at(messages[2], {"text"}));
    EXPECT_NE(closing.find("MONUM_CAT2 vergrendeld"), std::string::npos) << closing;
    EXPECT_EQ(str(at(messages[2], {"kind"})), "error");
    EXPECT_EQ(at(messages[2], {"buttons"}), Value::parse(R"(["Retry","Abort"])"));
    EXPECT_EQ(str(at(messages[2], {"answer"})), "Abort");

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit1"})), "6.125");
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit2"})), "3.100");
    EXPECT_EQ(num(at(states[0], {"progress", "ProgressBar_Monumenten", "position"})), 0);
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit1"})), "6.225");

    const Value result = o.events("result").at(0);
    EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    const Value& totals = totalsRow(result);
    EXPECT_EQ(num(field(totals, "MONUM_CAT1")), 6225);
    EXPECT_EQ(num(field(totals, "MONUM_CAT2")), 3100);
    EXPECT_EQ(num(field(totals, "MONUM_SUBS_CAT1")), 2);
    EXPECT_EQ(num(field(totals, "MONUM_SUBS_CAT2")), 600);
    // Both lines were stored before the close; the host keeps the deduction it had.
    EXPECT_EQ(deductionOfLines(result), 6225 + 3600 - 1200 - 600);
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7425);
    EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), 7425);
}

// A client with lines but without a totals row gets one, and the host receives what the lines
// give, also when nothing was changed and the window was closed from the overview, where no
// close command recalculates. A client with no totals rows at all gets every one of them.
TEST_F(Totals, MissingTotalsRowsAreCreatedAndHoldWhatTheLinesGive) {
    const Outcome o = run({{"3", "tab 2\nstate\nkey F12\n"}, {"4", "state\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2u) << o.out;
    EXPECT_EQ(str(at(states[0], {"overview", "DBEdit1"})), "2.300");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u) << o.out;
    const std::map<std::string, double> expected = {{"3", 2300 - 300}, {"4", 1500 - 250}};
    for (const Value& result : results) {
        const std::string client = std::to_string(static_cast<int>(num(at(result, {"client"}))));
        SCOPED_TRACE("client " + client);
        EXPECT_EQ(deductionOfLines(result), expected.at(client));
        const Value& totals = totalsRow(result);
        EXPECT_EQ(num(field(totals, "ID")), num(at(result, {"client"})));
        EXPECT_EQ(num(field(totals, "MONUMENTEN_AANDEELPAR")), 0);
        EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), expected.at(client));
        EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), expected.at(client));
    }
    const Value& fourth = totalsRow(results[1]);
    EXPECT_EQ(num(field(fourth, "MONUM_CAT1")), -250);
    EXPECT_EQ(num(field(fourth, "MONUM_CAT2")), 1500);
    EXPECT_EQ(num(field(rows(results[1], "B_Totalen.DB").at(0), "ID")), 4);
    EXPECT_EQ(num(field(rows(results[1], "P_Totalen.DB").at(0), "ID")), 4);
}

// A line still being typed when the user leaves the expense page counts in the overview and in
// what the host receives, whichever way the window is then closed; so does a line deleted
// without confirmation through the toolbar.
TEST_F(Totals, EveryClosePathHandsOverTheDeductionOfTheLinesAsTheyStand) {
    struct Case {
        const char* name;
        std::string script;
        double deduction;
    };
    const std::vector<Case> cases = {
        {"overview, F12", typedLine("1", "1", "250") + "tab 2\nstate\nkey F12\n", 7675},
        {"overview, title bar", typedLine("1", "1", "250") + "tab 2\nstate\nclose\n", 7675},
        {"share page, title bar", typedLine("1", "1", "250") + "tab 1\nclose\n", 7675},
        {"Page Down, F12", typedLine("3", "1", "25") + "key PageDown\nkey F12\n", 7400},
        {"grid, F12", typedLine("2", "2", "75") + "key F12\n", 7500},
        {"toolbar delete, title bar", "click SpeedButton2\nclose\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runHost({"init", db(), "--demo", "--force"}).status, 0);
        const Outcome o = run({{"1", c.script}});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.events("message").empty()) << o.out;
        for (const Value& state : o.events("state"))
            EXPECT_EQ(str(at(state, {"overview", "DBEdit1"})), "6.375");
        const Value result = o.events("result").at(0);
        const double lines = deductionOfLines(result);
        if (c.deduction >= 0)
            EXPECT_EQ(lines, c.deduction);
        else
            EXPECT_EQ(rows(result, "Pga_Monumenten").size(), 6u);
        EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), lines);
        EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), lines);
    }
}

// The share edit: its colours follow the focus, its filter drops "E" silently, beeps at "%" and
// keeps the text on Escape, and the share typed is what the host receives, also when the window
// is closed from the edit itself. A client without a share row gets one.
TEST_F(Totals, TheShareTypedIsPostedAndHandedOver) {
    const std::string typing = "tab 1\nstate\ntype 1E2,e5\nstate\ntype %\nkey Escape\nstate\n";
    const Outcome o = run({{"1", typing + "tab 2\nstate\ntab 1\ntype 1,25\nclose\n"},
                           {"3", "tab 1\ntype 30\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;

    std::vector<std::string> sequence;
    for (const Value& e : o.events())
        sequence.push_back(str(at(e, {"event"})));
    const std::vector<std::string> expected = {"state", "state",  "beep",  "state",
                                               "state", "result", "result"};
    EXPECT_EQ(sequence, expected) << o.out;

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 4u) << o.out;
    EXPECT_EQ(str(at(states[0], {"caption"})), "Dadudazeru algemeen");
    EXPECT_EQ(str(at(states[0], {"focus"})), "DBEdit4");
    EXPECT_EQ(str(at(states[0], {"share", "color"})), "#0080C0");
    EXPECT_EQ(str(at(states[0], {"share", "text_color"})), "#FFFFFF");
    EXPECT_EQ(str(at(states[1], {"share", "text"})), "12,5");
    EXPECT_EQ(str(at(states[2], {"share", "text"})), "12,5");
    EXPECT_EQ(str(at(states[3], {"caption"})), "Dadudazeru Overzicht");
    EXPECT_EQ(str(at(states[3], {"focus"})), "PageControl1");
    EXPECT_EQ(str(at(states[3], {"share", "text"})), "12,5");
    EXPECT_EQ(str(at(states[3], {"share", "color"})), "#FFFFFF");
    EXPECT_EQ(str(at(states[3], {"share", "text_color"})), "#000000");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u);
    const Value& shares = rows(results[0], "Pga_MonumentenAlg");
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(num(field(shares[0], "AANDEELPARTNER")), 1.25);
    EXPECT_EQ(num(field(shares[1], "AANDEELPARTNER")), 60); // the partner's own row
    EXPECT_EQ(num(field(totalsRow(results[0]), "MONUMENTEN_AANDEELPAR")), 1.25);

    const Value& newShare = rows(results[1], "Pga_MonumentenAlg");
    ASSERT_EQ(newShare.size(), 1u) << o.out;
    EXPECT_EQ(num(field(newShare[0], "ID")), 3);
    EXPECT_EQ(str(field(newShare[0], "AANGEVER")), "1");
    EXPECT_EQ(num(field(newShare[0], "AANDEELPARTNER")), 30);
    EXPECT_EQ(num(field(totalsRow(results[1]), "MONUMENTEN_AANDEELPAR")), 30);
}

// A share above 100 percent is refused with its message and the user stays in the edit; the
// note on the overview never keeps the focus.
TEST_F(Totals, AShareAbove100IsRefusedAndTheNoteGivesTheFocusBack) {
    const Outcome o =
        run({{"1", "tab 1\ntype 150\ntab 2\nstate\nkey Backspace\nkey Backspace\n"
                   "key Backspace\ntype 50\ntab 2\nclick RichEdit1\nstate\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> messages = texts(o.events("message"));
    ASSERT_EQ(messages.size(), 1u) << o.out;
    EXPECT_EQ(messages[0], "Percentage kan niet groter dan 100 % zijn ");
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2u) << o.out;
    EXPECT_EQ(num(at(states[0], {"page"})), 1);
    EXPECT_EQ(str(at(states[0], {"caption"})), "Dadudazeru algemeen");
    EXPECT_EQ(str(at(states[0], {"focus"})), "DBEdit4");
    EXPECT_EQ(str(at(states[0], {"share", "text"})), "150");
    EXPECT_EQ(str(at(states[1], {"focus"})), "PageControl1");
    EXPECT_EQ(str(at(states[1], {"caption"})), "Dadudazeru Overzicht");
    const Value result = o.events("result").at(0);
    EXPECT_EQ(num(field(totalsRow(result), "MONUMENTEN_AANDEELPAR")), 50);
}

// A write refused at close (a locked totals row) is reported in plain words, with the choice
// between trying again and closing without storing. Trying again meets the same refusal; closing
// without storing shows the host window again and leaves the rows of the hand-over as they were:
// the final totals, written before the refused step in the same transaction, are undone with it.
TEST_F(Totals, AWriteRefusedAtCloseOffersTryingAgainOrClosingWithoutStoring) {
    sql("UPDATE Tot_Pga SET MONUMENTEN_AANDEELPAR = 0 WHERE ID = 1;"
        "CREATE TRIGGER LockShare BEFORE UPDATE OF MONUMENTEN_AANDEELPAR ON Tot_Pga "
        "BEGIN SELECT RAISE(ABORT, 'Tot_Pga vergrendeld'); END");
    const Outcome o =
        run({{"1", typedLine("1", "1", "250") + "tab 2\nanswer Retry\nanswer Abort\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;

    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 2u) << o.out;
    for (const Value& m : messages) {
        const std::string text = str(at(m, {"text"}));
        EXPECT_EQ(str(at(m, {"kind"})), "error");
        EXPECT_EQ(text.rfind("Bij het afsluiten kon niet alles worden opgeslagen.\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("Tot_Pga vergrendeld"), std::string::npos) << text;
        EXPECT_EQ(at(m, {"buttons"}), Value::parse(R"(["Retry","Abort"])"));
    }
    EXPECT_EQ(str(at(messages[0], {"answer"})), "Retry");
    EXPECT_EQ(str(at(messages[1], {"answer"})), "Abort");

    const Value result = o.events("result").at(0);
    EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 7425);
    EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), 7425);
    EXPECT_EQ(num(field(totalsRow(result), "MONUMENTEN_AANDEELPAR")), 0);
    // What was stored before the close stays: the typed line and the sums that include it.
    EXPECT_EQ(deductionOfLines(result), 7675);
    EXPECT_EQ(num(field(totalsRow(result), "MONUM_CAT1")), 6375);
}

} // namespace
