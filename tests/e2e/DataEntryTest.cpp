// Data entry in the expense grid as the host's user does it: keys and clicks through vesk-host
// into the real library, judged by the state events (grid texts and colours, editor, memo, status
// bars) and by the lines the host finds in its file afterwards.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using hostdb::json::Value;

const std::string BoxIWarning =
    "Er is nog geen monumentenwoning\nin box I ingevuld in verband met de drempel";
const std::string BoxIIIWarning =
    "Er is nog geen monumentenwoning\nin box III ingevuld in verband met de drempel";
const std::string ShareRefused = "Percentage kan niet groter dan 100 % zijn ";

const std::string White = "#FFFFFF";
const std::string Black = "#000000";
const std::string Red = "#FF0000";
const std::string BrowseLine = "#0072A8";
const std::string BrowseCell = "#005177";
const std::string EditLine = "#C0C0C0";
const std::string EditCell = "#808080";
const std::string Yellow = "#FFFF00";

using Texts = std::vector<std::string>;

// One call of the export as its events tell it: each state event with the messages and beeps
// that came since the one before, and the result event.
struct Call {
    std::vector<Value> states;
    std::vector<std::vector<Value>> before;
    std::vector<Value> afterLastState;
    Value result;
};

class DataEntry : public e2e::LibraryRun {
protected:
    static std::vector<Call> callsOf(const Outcome& o) {
        std::vector<Call> calls(1);
        std::vector<Value> pending;
        for (const Value& e : o.events()) {
            const std::string kind = str(at(e, {"event"}));
            if (kind == "state") {
                calls.back().states.push_back(e);
                calls.back().before.push_back(std::move(pending));
                pending.clear();
            } else if (kind == "result") {
                calls.back().afterLastState = std::move(pending);
                pending.clear();
                calls.back().result = e;
                calls.emplace_back();
            } else {
                pending.push_back(e);
            }
        }
        calls.pop_back();
        return calls;
    }

    // The single call of a run that must succeed.
    static Call onlyCall(const Outcome& o) {
        EXPECT_EQ(o.status, 0) << o.err;
        std::vector<Call> calls = callsOf(o);
        EXPECT_EQ(calls.size(), 1u) << o.out;
        return calls.empty() ? Call{} : calls.front();
    }

    static Texts texts(const Value& array) {
        Texts out;
        if (array.is_array())
            for (const Value& v : array)
                out.push_back(v.is_null() ? "<null>" : str(v));
        return out;
    }

    // The texts of the message boxes and "beep" for every beep, in order.
    static Texts heard(const std::vector<Value>& events) {
        Texts out;
        for (const Value& e : events)
            out.push_back(str(at(e, {"event"})) == "beep" ? "beep" : str(at(e, {"text"})));
        return out;
    }

    static const Value& gridRow(const Value& state, std::size_t row) {
        static const Value missing;
        const Value& rows = at(state, {"grid", "rows"});
        return rows.is_array() && row < rows.size() ? rows[row] : missing;
    }
    static Texts values(const Value& state, std::size_t row) {
        return texts(at(gridRow(state, row), {"values"}));
    }
    static Texts background(const Value& state, std::size_t row) {
        return texts(at(gridRow(state, row), {"background"}));
    }
    static Texts foreground(const Value& state, std::size_t row) {
        return texts(at(gridRow(state, row), {"foreground"}));
    }
    static std::size_t rowCount(const Value& state) {
        const Value& rows = at(state, {"grid", "rows"});
        return rows.is_array() ? rows.size() : 0;
    }
    static std::string gridState(const Value& state) { return str(at(state, {"grid", "state"})); }
    static double currentRow(const Value& state) {
        return num(at(state, {"grid", "current", "row"}));
    }
    static double currentColumn(const Value& state) {
        return num(at(state, {"grid", "current", "column"}));
    }
    static const Value& editor(const Value& state) { return at(state, {"grid", "editor"}); }
    static std::string panel0(const Value& state, const char* bar) {
        const Texts panels = texts(at(state, {"status", bar, "panels"}));
        return panels.empty() ? "<none>" : panels[0];
    }
    static Texts memo(const Value& state) { return texts(at(state, {"memo"})); }

    // The client's expense lines in a result event.
    static std::vector<Value> lines(const Value& result) {
        const Value& rows = at(result, {"tables", "Pga_Monumenten"});
        return rows.is_array() ? rows.get<std::vector<Value>>() : std::vector<Value>{};
    }
    static Value line(const Value& result, int nr) {
        for (const Value& row : lines(result))
            if (num(row.at("NR")) == nr)
                return row;
        return Value();
    }
    static Value field(const Value& row, const char* name) { return at(row, {name}); }
};

// A new line typed with Insert, digits and Enter through the four columns is posted for the
// declarant, and the grid, the editor, the memo and the status bar follow every step. Client 2 has
// no listed dwelling, so category 1 warns once and is kept.
TEST_F(DataEntry, ALineTypedThroughTheFourColumnsIsPostedForTheDeclarant) {
    const Call call = onlyCall(run({{"2", "state\n"
                                          "key Insert\nstate\n"
                                          "type 1\nstate\n"
                                          "key Enter\ntype 7\nstate\n"
                                          "key Enter\ntype Dak\nkey Enter\ntype -250\nstate\n"
                                          "key Enter\nstate\n"
                                          "key Escape\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 7u);
    const std::vector<Value>& s = call.states;

    // An empty table: one blank row, the current cell in the browse colours.
    EXPECT_EQ(gridState(s[0]), "browse");
    EXPECT_EQ(panel0(s[0], "StatusBar_Monumenten"), "Bladeren");
    EXPECT_EQ(rowCount(s[0]), 1u);
    EXPECT_EQ(values(s[0], 0), (Texts{"", "", "", ""}));
    EXPECT_EQ(background(s[0], 0), (Texts{BrowseCell, BrowseLine, BrowseLine, BrowseLine}));

    EXPECT_EQ(gridState(s[1]), "insert");
    EXPECT_EQ(panel0(s[1], "StatusBar_Monumenten"), "Invoegen");
    EXPECT_EQ(background(s[1], 0), (Texts{EditCell, EditLine, EditLine, EditLine}));
    EXPECT_EQ(foreground(s[1], 0), (Texts{White, White, White, White}));

    // The cell editor belongs to the grid: the focus is the grid's, and the editor has it.
    EXPECT_EQ(str(at(s[2], {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(str(at(editor(s[2]), {"text"})), "1");
    EXPECT_TRUE(at(editor(s[2]), {"focused"}).get<bool>());

    // Leaving the category cell checks it: the warning informs, the "1" stays.
    EXPECT_EQ(heard(call.before[3]), (Texts{BoxIWarning}));
    EXPECT_EQ(currentColumn(s[3]), 1);
    EXPECT_EQ(values(s[3], 0), (Texts{"1", "", "", ""}));
    EXPECT_EQ(background(s[3], 0), (Texts{EditLine, EditCell, EditLine, EditLine}));
    EXPECT_EQ(str(at(editor(s[3]), {"text"})), "7");
    EXPECT_EQ(str(at(editor(s[3]), {"color"})), Yellow);
    EXPECT_EQ(memo(s[3]).size(), 2u + 3u);

    EXPECT_EQ(currentColumn(s[4]), 3);
    EXPECT_EQ(values(s[4], 0), (Texts{"1", "7", "Dak", ""}));
    EXPECT_EQ(str(at(editor(s[4]), {"text"})), "-250");

    // Enter in the last column posts the line and starts the next one in the category column.
    EXPECT_EQ(rowCount(s[5]), 2u);
    EXPECT_EQ(values(s[5], 0), (Texts{"1", "7", "Dak", "-250"}));
    EXPECT_EQ(background(s[5], 0), (Texts{White, White, White, White}));
    EXPECT_EQ(foreground(s[5], 0), (Texts{Black, Black, Black, Red}));
    EXPECT_EQ(currentRow(s[5]), 1);
    EXPECT_EQ(currentColumn(s[5]), 0);
    EXPECT_EQ(gridState(s[5]), "insert");
    EXPECT_EQ(panel0(s[5], "StatusBar_Monumenten"), "Invoegen");

    // Escape on the untouched new line drops it.
    EXPECT_EQ(gridState(s[6]), "browse");
    EXPECT_EQ(panel0(s[6], "StatusBar_Monumenten"), "Bladeren");
    EXPECT_EQ(rowCount(s[6]), 1u);
    EXPECT_EQ(foreground(s[6], 0), (Texts{White, White, White, Red}));
    EXPECT_EQ(heard(call.afterLastState), Texts{});

    const std::vector<Value> stored = lines(call.result);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(num(field(stored[0], "ID")), 2);
    EXPECT_EQ(str(field(stored[0], "AANGEVER")), "1");
    EXPECT_EQ(str(field(stored[0], "CAT")), "1");
    EXPECT_EQ(num(field(stored[0], "WONING")), 7);
    EXPECT_EQ(str(field(stored[0], "OMSCHRIJVING")), "Dak");
    EXPECT_EQ(num(field(stored[0], "BEDRAG")), -250);
}

// A description takes 70 characters, also outside the basic plane (stored whole, a 71st refused
// with a beep), and resizing the window while an amount is being typed keeps the amount: the
// scaled fonts restyle the editor but never reload it.
TEST_F(DataEntry, TheDescriptionTakesSeventyCharactersAndAResizeKeepsWhatIsTyped) {
    std::string houses;
    for (int i = 0; i < 71; ++i)
        houses += "\xF0\x9F\x8F\xA0"; // U+1F3E0
    const std::string seventy = houses.substr(0, 70 * 4);
    const Call call = onlyCall(run({{"2", "key Insert\ntype 3\nkey Enter\ntype 1\nkey Enter\n"
                                          "type " +
                                              houses +
                                              "\nstate\n"
                                              "key Enter\ntype 12\nresize 900 700\nstate\n"
                                              "resize 700 500\nstate\nkey Enter\n"}}));
    ASSERT_EQ(call.states.size(), 3u);
    EXPECT_EQ(str(at(editor(call.states[0]), {"text"})), seventy);
    EXPECT_EQ(heard(call.before[0]), (Texts{"beep"}));
    for (std::size_t i = 1; i < call.states.size(); ++i) {
        EXPECT_EQ(str(at(editor(call.states[i]), {"text"})), "12");
        EXPECT_EQ(gridState(call.states[i]), "insert");
    }
    EXPECT_NE(num(at(call.states[1], {"window", "width"})),
              num(at(call.states[2], {"window", "width"})));

    const std::vector<Value> stored = lines(call.result);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(str(field(stored[0], "OMSCHRIJVING")), seventy);
    EXPECT_EQ(num(field(stored[0], "BEDRAG")), 12);
}

// What each column lets through of the same keyboard noise: the module's filter drops silently,
// the field's own check drops with a beep, and so does the amount's filter for a decimal comma
// or point (amounts are whole euros).
TEST_F(DataEntry, EachColumnFiltersTypedCharacters) {
    struct Case {
        int column;
        std::string typed;
        std::string arrives; // empty: no editor opened
        int beeps;
    };
    const Case cases[] = {
        {0, "05a,.+ E%'x-93", "3", 0},
        {1, "1a,.+ E%'x-2", "1-2", 2},
        {2, "Dak, 1e+E%'x.", "Dak, 1e+E%'x.", 0},
        {3, "1a,.+ E%'x-2", "1-2", 4},
        {0, "5", "", 0},
    };
    std::string script;
    for (const Case& c : cases) {
        script += "key Insert\n";
        for (int i = 0; i < c.column; ++i)
            script += "key Right\n";
        // Undo the text, then the line; Home goes back to the category column.
        script += "type " + c.typed + "\nstate\nkey Escape\nkey Escape\nkey Home\n";
    }
    const Call call = onlyCall(run({{"2", script}}));
    ASSERT_EQ(call.states.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("column " + std::to_string(c.column) + " typed " + c.typed);
        const Value& state = call.states[i];
        EXPECT_EQ(currentColumn(state), c.column);
        if (c.arrives.empty()) {
            EXPECT_TRUE(editor(state).is_null());
        } else {
            EXPECT_EQ(str(at(editor(state), {"text"})), c.arrives);
        }
        EXPECT_EQ(heard(call.before[i]), Texts(static_cast<std::size_t>(c.beeps), "beep"));
    }
    EXPECT_TRUE(lines(call.result).empty());
}

// The category check warns for 1 without a listed dwelling in box I and for 2 without one in box
// III (a missing row counts as none); 3 and 4 never warn, and the category typed always stays.
TEST_F(DataEntry, CategoryWarningsFollowTheClientsListedDwellings) {
    struct Case {
        const char* client;
        Texts heardFor[4]; // categories 1 to 4
        std::size_t storedLines;
    };
    const Case cases[] = {
        {"2", {{BoxIWarning}, {BoxIIIWarning}, {}, {}}, 0}, // dwelling value 0, no box III row
        {"3", {{}, {BoxIIIWarning}, {}, {}}, 2},            // box I dwelling, box III value 0
        {"4", {{BoxIWarning}, {BoxIIIWarning}, {}, {}}, 2}, // no totals rows at all
        {"1", {{}, {}, {}, {}}, 7},                         // both dwellings
    };
    std::string script;
    for (const char* category : {"1", "2", "3", "4"})
        script += std::string("key Insert\ntype ") + category + "\nkey Enter\nstate\nkey Escape\n";
    std::vector<std::pair<std::string, std::string>> calls;
    for (const Case& c : cases)
        calls.emplace_back(c.client, script);
    const Outcome o = run(calls);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Call> results = callsOf(o);
    ASSERT_EQ(results.size(), std::size(cases)) << o.out;

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Call& call = results[i];
        SCOPED_TRACE(std::string("client ") + cases[i].client);
        ASSERT_EQ(call.states.size(), 4u);
        for (std::size_t category = 0; category < 4; ++category) {
            SCOPED_TRACE("category " + std::to_string(category + 1));
            EXPECT_EQ(heard(call.before[category]), cases[i].heardFor[category]);
            const Value& state = call.states[category];
            EXPECT_EQ(values(state, static_cast<std::size_t>(currentRow(state))).at(0),
                      std::to_string(category + 1));
            EXPECT_EQ(currentColumn(state), 1);
        }
        // Every line was cancelled again: nothing of it reaches the host.
        EXPECT_EQ(lines(call.result).size(), cases[i].storedLines);
    }
}

// Emptying the category of a stored line is refused without a message: the editor empties and
// turns red, the line keeps its category, and the next key makes the editor yellow again. The
// status word follows the edit and its cancellation.
TEST_F(DataEntry, ClearingTheCategoryIsRefusedAndTheOldValueStays) {
    const Call call = onlyCall(run({{"1", "state\n"
                                          "key Backspace\nstate\n"
                                          "key Enter\nstate\n"
                                          "type 3\nstate\n"
                                          "key Escape\nkey Escape\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 5u);
    const std::vector<Value>& s = call.states;
    for (const auto& heardBefore : call.before)
        EXPECT_TRUE(heard(heardBefore).empty());
    EXPECT_TRUE(call.afterLastState.empty());

    EXPECT_EQ(currentRow(s[0]), 4);
    EXPECT_EQ(values(s[0], 4).at(0), "4");

    EXPECT_EQ(gridState(s[1]), "edit");
    EXPECT_EQ(panel0(s[1], "StatusBar_Monumenten"), "Wijzigen");
    EXPECT_EQ(str(at(editor(s[1]), {"text"})), "");

    // Refused: still in the category column, the editor empty and red, the stored "4" shown.
    EXPECT_EQ(currentColumn(s[2]), 0);
    EXPECT_EQ(str(at(editor(s[2]), {"text"})), "");
    EXPECT_EQ(str(at(editor(s[2]), {"color"})), Red);
    EXPECT_EQ(str(at(s[2], {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(values(s[2], 4).at(0), "4");
    EXPECT_EQ(gridState(s[2]), "edit");

    EXPECT_EQ(str(at(editor(s[3]), {"text"})), "3");
    EXPECT_EQ(str(at(editor(s[3]), {"color"})), Yellow);

    EXPECT_EQ(gridState(s[4]), "browse");
    EXPECT_EQ(panel0(s[4], "StatusBar_Monumenten"), "Bladeren");
    EXPECT_TRUE(editor(s[4]).is_null());
    EXPECT_EQ(values(s[4], 4).at(0), "4");

    EXPECT_EQ(str(field(line(call.result, 5), "CAT")), "4");
}

// The share: 100 and 100,4 (rounded half to even, it counts as 100) are taken, and so is a
// negative share; 100,6 is refused with the module's message, once, and the page keeps the user
// until a share that passes is typed.
TEST_F(DataEntry, TheShareCheckRefusesOnlyAShareAboveHundred) {
    struct Case {
        std::string typed;
        double stored;
    };
    for (const Case& c : {Case{"100", 100}, Case{"100,4", 100.4}, Case{"-5", -5}}) {
        SCOPED_TRACE(c.typed);
        const Call call = onlyCall(
            run({{"1", "tab 1\nkey Ctrl+A\ntype " + c.typed + "\nstate\nkey PageUp\nstate\n"}}));
        ASSERT_EQ(call.states.size(), 2u);
        EXPECT_EQ(panel0(call.states[0], "StatusBar_Aandeel"), "Wijzigen");
        EXPECT_TRUE(heard(call.before[1]).empty());
        EXPECT_EQ(num(at(call.states[1], {"page"})), 0);
        EXPECT_EQ(panel0(call.states[1], "StatusBar_Aandeel"), "Bladeren");
        const Value& shares = at(call.result, {"tables", "Pga_MonumentenAlg"});
        ASSERT_TRUE(shares.is_array());
        bool seen = false;
        for (const Value& row : shares) {
            if (str(field(row, "AANGEVER")) != "1")
                continue;
            seen = true;
            EXPECT_EQ(num(field(row, "AANDEELPARTNER")), c.stored);
        }
        EXPECT_TRUE(seen);
    }

    const Call call = onlyCall(run({{"1", "tab 1\nkey Ctrl+A\ntype 100,6\nkey PageUp\nstate\n"
                                          "key Ctrl+A\ntype 55\nkey PageUp\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 2u);
    ASSERT_EQ(heard(call.before[0]), (Texts{ShareRefused}));
    EXPECT_EQ(str(at(call.before[0][0], {"kind"})), "error");
    EXPECT_EQ(num(at(call.states[0], {"page"})), 1);
    EXPECT_TRUE(heard(call.before[1]).empty());
    EXPECT_EQ(num(at(call.states[1], {"page"})), 0);
    for (const Value& row : arrayOf(at(call.result, {"tables", "Pga_MonumentenAlg"})))
        if (str(field(row, "AANGEVER")) == "1") {
            EXPECT_EQ(num(field(row, "AANDEELPARTNER")), 55);
        }
}

// Panels 0 to 2 take an eighth, a third and a seventh of the outer width on all three bars, and
// the last panel takes the rest of its bar.
TEST_F(DataEntry, StatusPanelWidthsFollowTheOuterWidth) {
    const Call call = onlyCall(run({{"1", "resize 632 457\nstate\nresize 1000 600\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 2u);
    const std::vector<std::vector<double>> expected = {{79, 210, 90}, {125, 333, 142}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Value& state = call.states[i];
        SCOPED_TRACE("outer width " + std::to_string(num(at(state, {"window", "width"}))));
        EXPECT_EQ(num(at(state, {"window", "width"})), i == 0 ? 632 : 1000);
        for (const char* bar :
             {"StatusBar_Monumenten", "StatusBar_Aandeel", "StatusBar_Overzicht"}) {
            SCOPED_TRACE(bar);
            const Value& widths = at(state, {"status", bar, "widths"});
            ASSERT_TRUE(widths.is_array());
            ASSERT_EQ(widths.size(), 4u);
            for (std::size_t p = 0; p < 3; ++p)
                EXPECT_EQ(num(widths[p]), expected[i][p]);
            const Value& geometry = at(state, {"geometry", bar});
            ASSERT_TRUE(geometry.is_array());
            EXPECT_EQ(num(widths[3]),
                      num(geometry[2]) - expected[i][0] - expected[i][1] - expected[i][2]);
        }
        EXPECT_EQ(texts(at(state, {"status", "StatusBar_Monumenten", "panels"})),
                  (Texts{"Bladeren", " Jan de Vries", " Bel.plichtige", ""}));
        EXPECT_EQ(panel0(state, "StatusBar_Aandeel"), "Bladeren");
        // Nothing writes the overview's state panel.
        EXPECT_EQ(panel0(state, "StatusBar_Overzicht"), "");
    }
}

// The memo: the two thresholds of the totals row as whole euros with a thousands point, then the
// help for the cursor's column; a client without a totals row reads 0 for both.
TEST_F(DataEntry, TheMemoShowsTheThresholdsAndTheHelpForTheCursorsColumn) {
    const Outcome o = run(
        {{"1", "state\nkey Right\nstate\nkey Right\nstate\nkey Right\nstate\n"}, {"4", "state\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Call> calls = callsOf(o);
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].states.size(), 4u);
    ASSERT_EQ(calls[1].states.size(), 1u);

    const std::string cat1 = "> Op basis van het inkomen bedraagt de drempel voor Cat 1: \u20AC ";
    const std::string cat2 = "> Op basis van het inkomen bedraagt de drempel voor Cat 2: \u20AC ";
    const Texts help[4] = {
        {"Cat 1 = onderhoudskosten e.d. voor eigen woning ( Box I )",
         "Cat 2 = idem, maar dan voor monumentenpand in Box III",
         "Cat 3 = ontvangen subsidie monumentenpand Box I",
         "Cat 4 = ontvangen subsidie monumentenpand Box III",
         "Geef de onderhoudskosten op voor Belastingplichtige en Partner samen."},
        {"Volgnummer woning", "Het volgnummer van de woning waarop de aftrek van toepassing is,",
         "zoals door u gekozen in Box I / III."},
        {"Omschrijving"},
        {"Bedrag"},
    };
    for (std::size_t column = 0; column < 4; ++column) {
        Texts expected = {cat1 + "1.480", cat2 + "520"};
        expected.insert(expected.end(), help[column].begin(), help[column].end());
        EXPECT_EQ(memo(calls[0].states[column]), expected) << "column " << column;
    }
    Texts withoutTotals = {cat1 + "0", cat2 + "0"};
    withoutTotals.insert(withoutTotals.end(), help[0].begin(), help[0].end());
    EXPECT_EQ(memo(calls[1].states[0]), withoutTotals);
}

// The colour rules: a negative amount is red on every row, the current line and cell have the
// browse colours, silver and grey while the line is edited, and without the grid's focus the
// current cell is not marked.
TEST_F(DataEntry, CellColoursFollowTheRowTheCellTheModeAndTheSign) {
    const Call call = onlyCall(run({{"4", "state\n"
                                          "key Up\nstate\n"
                                          "key Right\nkey Right\ntype x\nstate\n"
                                          "key Escape\nkey Escape\nstate\n"
                                          "tab 1\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 5u);
    const std::vector<Value>& s = call.states;

    // Row 1 holds -250 and is current on opening.
    EXPECT_EQ(values(s[0], 1).at(3), "-250");
    EXPECT_EQ(currentRow(s[0]), 1);
    EXPECT_EQ(background(s[0], 1), (Texts{BrowseCell, BrowseLine, BrowseLine, BrowseLine}));
    EXPECT_EQ(foreground(s[0], 1), (Texts{White, White, White, Red}));
    EXPECT_EQ(background(s[0], 0), (Texts{White, White, White, White}));
    EXPECT_EQ(foreground(s[0], 0), (Texts{Black, Black, Black, Black}));

    EXPECT_EQ(currentRow(s[1]), 0);
    EXPECT_EQ(background(s[1], 0), (Texts{BrowseCell, BrowseLine, BrowseLine, BrowseLine}));
    EXPECT_EQ(background(s[1], 1), (Texts{White, White, White, White}));
    EXPECT_EQ(foreground(s[1], 1), (Texts{Black, Black, Black, Red}));

    EXPECT_EQ(gridState(s[2]), "edit");
    EXPECT_EQ(background(s[2], 0), (Texts{EditLine, EditLine, EditCell, EditLine}));
    EXPECT_EQ(foreground(s[2], 0), (Texts{White, White, White, White}));
    EXPECT_EQ(foreground(s[2], 1), (Texts{Black, Black, Black, Red}));

    EXPECT_EQ(gridState(s[3]), "browse");
    EXPECT_EQ(background(s[3], 0), (Texts{BrowseLine, BrowseLine, BrowseCell, BrowseLine}));

    EXPECT_NE(str(at(s[4], {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(background(s[4], 0), (Texts{BrowseLine, BrowseLine, BrowseLine, BrowseLine}));
    EXPECT_EQ(foreground(s[4], 1), (Texts{Black, Black, Black, Red}));
}

// Leaving the expense page drops a new line whose typing was erased again, and gives a stored
// line whose shown fields were all emptied its values back; neither says a word.
TEST_F(DataEntry, ABlankLineIsDroppedAndAnEmptiedStoredLineRestored) {
    const Call dropped = onlyCall(run({{"1", "key Insert\nkey Right\nkey Right\ntype Dak\n"
                                             "key Backspace\nkey Backspace\nkey Backspace\n"
                                             "state\nkey PageDown\nkey PageUp\nstate\n"}}));
    ASSERT_EQ(dropped.states.size(), 2u);
    EXPECT_EQ(gridState(dropped.states[0]), "insert");
    EXPECT_EQ(rowCount(dropped.states[0]), 6u);
    EXPECT_EQ(gridState(dropped.states[1]), "browse");
    EXPECT_EQ(rowCount(dropped.states[1]), 5u);
    EXPECT_TRUE(heard(dropped.before[1]).empty());
    EXPECT_EQ(lines(dropped.result).size(), 7u);

    // A stored line without a category: its other three fields can be emptied in the grid.
    load(R"({"Pga_Monumenten": [{"NR": 40, "ID": 2, "AANGEVER": "1", "WONING": 3,
                                 "OMSCHRIJVING": "Oude regel", "BEDRAG": 75}]})");
    const Call restored = onlyCall(run({{"2", "key Right\nkey Backspace\nkey Tab\n"
                                              "key Backspace\nkey Tab\nkey Backspace\nstate\n"
                                              "key PageDown\nkey PageUp\nstate\n"}}));
    ASSERT_EQ(restored.states.size(), 2u);
    EXPECT_EQ(gridState(restored.states[0]), "edit");
    EXPECT_EQ(values(restored.states[0], 0), (Texts{"", "", "", "75"}));
    EXPECT_EQ(str(at(editor(restored.states[0]), {"text"})), "");
    EXPECT_EQ(gridState(restored.states[1]), "browse");
    EXPECT_EQ(values(restored.states[1], 0), (Texts{"", "3", "Oude regel", "75"}));
    EXPECT_TRUE(heard(restored.before[1]).empty());
    const Value kept = line(restored.result, 40);
    EXPECT_EQ(num(field(kept, "WONING")), 3);
    EXPECT_EQ(str(field(kept, "OMSCHRIJVING")), "Oude regel");
    EXPECT_EQ(num(field(kept, "BEDRAG")), 75);
}

// A click on the memo leaves the grid, which posts the changed line; the memo hands the focus
// straight back, and entering the grid puts the cursor on the last line.
TEST_F(DataEntry, LeavingTheGridForTheMemoPostsTheLineAndComesBack) {
    const Call call = onlyCall(run({{"1", "key Up\nkey Right\nkey Right\ntype Nieuw\nstate\n"
                                          "click MemoMonumenten\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 2u);
    EXPECT_EQ(currentRow(call.states[0]), 3);
    EXPECT_EQ(gridState(call.states[0]), "edit");
    const Value& back = call.states[1];
    EXPECT_EQ(str(at(back, {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(gridState(back), "browse");
    EXPECT_EQ(currentRow(back), 4);
    EXPECT_EQ(values(back, 3).at(2), "Nieuw");
    EXPECT_TRUE(heard(call.before[1]).empty());
    EXPECT_EQ(str(field(line(call.result, 4), "OMSCHRIJVING")), "Nieuw");
}

// Text that is no number, stored from the cell editor, is the database layer's error: it is shown
// once, and the text stays in the editor to be put right.
TEST_F(DataEntry, TextThatIsNoNumberIsShownOnceAndStaysToBePutRight) {
    const Call call =
        onlyCall(run({{"2", "key Insert\ntype 3\nkey Enter\ntype 1-2\nkey Enter\nstate\n"
                            "key Backspace\nkey Backspace\nkey Enter\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 2u);
    ASSERT_EQ(call.before[0].size(), 1u);
    EXPECT_EQ(str(at(call.before[0][0], {"kind"})), "error");
    EXPECT_NE(str(at(call.before[0][0], {"text"})).find("'1-2'"), std::string::npos);
    EXPECT_EQ(currentColumn(call.states[0]), 1);
    EXPECT_EQ(str(at(editor(call.states[0]), {"text"})), "1-2");
    EXPECT_EQ(str(at(editor(call.states[0]), {"color"})), Yellow);

    EXPECT_TRUE(heard(call.before[1]).empty());
    EXPECT_EQ(currentColumn(call.states[1]), 2);
    EXPECT_EQ(values(call.states[1], 0), (Texts{"3", "1", "", ""}));
}

// With the grid itself focused, an error that is not about the typed text (here the host's file
// refusing the change) is shown, and what the user typed stays in the line to be put right.
TEST_F(DataEntry, ARefusedPostWithTheGridFocusedIsShownAndKeepsTheValue) {
    sql("CREATE TRIGGER Refuse BEFORE UPDATE ON Pga_Monumenten "
        "WHEN NEW.OMSCHRIJVING = 'Geweigerd' BEGIN SELECT RAISE(ABORT, 'niet toegestaan'); END");
    // F2 writes the text and closes the editor, so Down posts from the grid itself.
    const Call call = onlyCall(run({{"1", "key Right\nkey Right\ntype Geweigerd\nkey F2\nstate\n"
                                          "key Down\nstate\nkey Escape\nstate\n"}}));
    ASSERT_EQ(call.states.size(), 3u);
    EXPECT_TRUE(editor(call.states[0]).is_null());
    EXPECT_EQ(str(at(call.states[0], {"focus"})), "DBGrid_Monumenten");

    ASSERT_EQ(call.before[1].size(), 1u);
    EXPECT_EQ(str(at(call.before[1][0], {"kind"})), "error");
    EXPECT_NE(str(at(call.before[1][0], {"text"})).find("niet toegestaan"), std::string::npos);
    const Value& refused = call.states[1];
    EXPECT_EQ(gridState(refused), "edit");
    EXPECT_EQ(currentRow(refused), 4);
    EXPECT_EQ(values(refused, 4).at(2), "Geweigerd");
    EXPECT_TRUE(editor(refused).is_null());

    EXPECT_EQ(values(call.states[2], 4).at(2), "Provinciale subsidie gevel");
    EXPECT_EQ(str(field(line(call.result, 5), "OMSCHRIJVING")), "Provinciale subsidie gevel");
}

// Closing on an empty expense table, through the menu command and through the title bar, commits
// the focused grid's record: nobody started a line, so no blank line is stored.
TEST_F(DataEntry, ClosingOnAnEmptyTableStoresNoBlankLine) {
    const Outcome o = run({{"2", "key F12\n"}, {"2", "close\n"}, {"2", "key PageDown\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Call> calls = callsOf(o);
    ASSERT_EQ(calls.size(), 3u);
    for (const Call& call : calls) {
        EXPECT_TRUE(lines(call.result).empty()) << o.out;
        EXPECT_TRUE(heard(call.afterLastState).empty());
    }
}

// Ctrl+Delete is the grid's own deletion with its own question; Delete is the window's. Each
// removes one line for one key.
TEST_F(DataEntry, EachDeleteKeyRemovesOneLineAfterOneQuestion) {
    const Outcome o = run(
        {{"4", "answer OK\nkey Ctrl+Delete\nstate\n"}, {"4", "answer OK\nkey Delete\nstate\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Call> calls = callsOf(o);
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].states.size(), 1u);
    EXPECT_EQ(heard(calls[0].before[0]), (Texts{"Record verwijderen?"}));
    EXPECT_EQ(lines(calls[0].result).size(), 1u);
    ASSERT_EQ(calls[1].states.size(), 1u);
    EXPECT_EQ(heard(calls[1].before[0]), (Texts{"Regel verwijderen ?"}));
    EXPECT_TRUE(lines(calls[1].result).empty());
}

} // namespace
