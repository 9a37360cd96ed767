// The window's life through the real library: opening and closing, the window keys, the host's
// registry settings, openings that fail, the help file of a host installed under blanks, and a
// host without an application object of its own.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"
#include "tests/support/RegistryText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

using testsupport::registryExport;
using testsupport::windowInfoExport;

namespace {

namespace fs = std::filesystem;
using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using e2e::runProgram;
using hostdb::json::Value;

// The lines of client 1 of the demo set that belong to the declarant, in key order.
const std::vector<std::string> DeclarantLines = {
    "Herstel rieten dak", "Schilderwerk kozijnen", "Voegwerk gevel pakhuis",
    "Subsidie Rijksdienst dakherstel", "Provinciale subsidie gevel"};

class Lifecycle : public e2e::LibraryRun {
protected:
    std::string dump(const std::string& client = "") {
        std::vector<std::string> args = {"dump", db()};
        if (!client.empty()) {
            args.insert(args.end(), {"--client", client});
        }
        const Outcome o = runHost(args);
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    }
    static std::vector<std::string> descriptions(const Value& state) {
        std::vector<std::string> list;
        const Value& rows = at(state, {"grid", "rows"});
        if (!rows.is_array()) {
            return list;
        }
        for (const Value& row : rows) {
            const Value& values = row.at("values");
            list.push_back(values.is_array() && values.size() > 2 ? str(values[2]) : "<no cells>");
        }
        return list;
    }
    // Whether any cell of the grid holds text.
    static bool gridShowsData(const Value& state) {
        const Value& rows = at(state, {"grid", "rows"});
        if (!rows.is_array()) {
            return false;
        }
        for (const Value& row : rows) {
            for (const Value& cell : arrayOf(row.at("values"))) {
                if (cell.is_string() && !cell.get<std::string>().empty()) {
                    return true;
                }
            }
        }
        return false;
    }
};

// The window opens on page 0 with the grid focused, shows the declarant's lines of this client
// only, and hides the host; closing shows the host again and writes the deduction into both
// final totals, also when nothing was changed. No other client's rows change.
TEST_F(Lifecycle, OpeningShowsTheClientsOwnLinesAndClosingHandsTheDeductionBack) {
    sql("UPDATE B_Totalen SET PGA_MONUMENTEN = 0 WHERE ID = 1;"
        "UPDATE P_Totalen SET PGA_MONUMENTEN = 0 WHERE ID = 1;");
    const std::string others = dump("2") + dump("3") + dump("4") + dump("5");
    const Outcome o = run({{"1", "state\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 1u) << o.out;
    const Value& opened = states[0];
    EXPECT_EQ(str(at(opened, {"caption"})), "Uitgaven voor monumentenpanden");
    EXPECT_EQ(num(at(opened, {"page"})), 0);
    EXPECT_EQ(str(at(opened, {"focus"})), "DBGrid_Monumenten");
    EXPECT_FALSE(at(opened, {"host_window_visible"}).get<bool>());
    EXPECT_EQ(descriptions(opened), DeclarantLines);
    // Entering the grid puts the cursor on the last line.
    EXPECT_EQ(num(at(opened, {"grid", "current", "row"})), 4);
    EXPECT_EQ(str(at(opened, {"grid", "state"})), "browse");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(num(at(results[0], {"result"})), 1);
    EXPECT_TRUE(at(results[0], {"host_window_visible"}).get<bool>());
    // 4250 + 1875 + 3100 - 1200 - 600
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 7425);
    EXPECT_EQ(finalTotal(results[0], "P_Totalen.DB"), 7425);
    EXPECT_EQ(dump("2") + dump("3") + dump("4") + dump("5"), others);
}

// The window keys, each pressed where it matters, repeated presses included: Page Down and Page
// Up wrap, Delete asks on page 0 only and removes the current line on OK, Up reaches the grid
// after the window has seen it, Enter moves along the columns and starts a line in the last,
// the menu's Help opens the help file, and F12 closes.
TEST_F(Lifecycle, WindowKeys) {
    const std::string script = "key PageDown\nkey PageDown\nkey Delete\nstate\n"           // 0
                               "key PageDown\nstate\n"                                     // 1
                               "key PageUp\nstate\n"                                       // 2
                               "key PageUp\nkey PageUp\nstate\n"                           // 3
                               "answer Cancel\nkey Delete\nanswer OK\nkey Delete\nstate\n" // 4
                               "key Up\nstate\n"                                           // 5
                               "cell 0 0\nkey Enter\nkey Enter\nstate\n"                   // 6
                               "key Enter\nkey Enter\nstate\n"                             // 7
                               "click Help1\nkey F12\n";
    const Outcome o = run({{"1", script}}, {"--record-launches"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 8u) << o.out;

    EXPECT_EQ(num(at(states[0], {"page"})), 2) << "two Page Down presses in a row";
    EXPECT_EQ(num(at(states[1], {"page"})), 0) << "Page Down wraps to the first page";
    EXPECT_EQ(num(at(states[2], {"page"})), 2) << "Page Up wraps to the last page";
    EXPECT_EQ(num(at(states[3], {"page"})), 0);

    // Only the two presses of Delete on page 0 asked; Cancel kept the line, OK removed it.
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 2u) << o.out;
    for (const Value& m : messages) {
        EXPECT_EQ(str(at(m, {"text"})), "Regel verwijderen ?");
        EXPECT_EQ(str(at(m, {"kind"})), "confirmation");
    }
    EXPECT_EQ(descriptions(states[3]), DeclarantLines);
    std::vector<std::string> left = DeclarantLines;
    left.pop_back();
    EXPECT_EQ(descriptions(states[4]), left);
    EXPECT_EQ(num(at(states[4], {"grid", "current", "row"})), 3);

    EXPECT_EQ(num(at(states[5], {"grid", "current", "row"})), 2);
    EXPECT_EQ(str(at(states[5], {"focus"})), "DBGrid_Monumenten");

    EXPECT_EQ(num(at(states[6], {"grid", "current", "column"})), 2);
    EXPECT_EQ(num(at(states[6], {"grid", "current", "row"})), 0);
    EXPECT_EQ(str(at(states[7], {"grid", "state"})), "insert") << "Enter in the last column";
    EXPECT_EQ(num(at(states[7], {"grid", "current", "row"})), 4);

    const std::vector<Value> launches = o.events("launch");
    ASSERT_EQ(launches.size(), 1u) << o.out;
    EXPECT_EQ(str(at(launches[0], {"path"})),
              e2e::hostPath(fs::path(e2e::hostProgram()).parent_path() / "Vesk.chm"));

    // F12 closed through the close command: the empty new line is not kept, the deleted
    // subsidy of 600 is out of the deduction.
    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(at(results[0], {"tables", "Pga_Monumenten"}).size(), 6u);
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 8025);
}

// The host's window settings: defaults without the key, one value alone, a full set held at
// the host's position, and values the registry layer refuses, which end the window's creation
// early but leave it working.
TEST_F(Lifecycle, RegistrySettingsPlaceTheWindow) {
    struct Case {
        const char* name;
        std::string registry;
        int width, height, tabHeight;
        std::string message;
    };
    // The offscreen screen measures 800 × 800; the design size is 632 × 439 with tabs of 20.
    // The default size, the screen's, gives way to the host's position (40, 30): 760 × 770.
    const std::vector<Case> cases = {
        {"no key", registryExport(""), 760, 770, 30, ""},
        {"another product's key",
         registryExport(
             "[HKEY_CURRENT_USER\\Software\\Vesk\\V2012\\WindowInfo]\r\n\"TabHeight\"=dword:"
             "00000028\r\n"),
         760, 770, 30, ""},
        {"TabHeight 24 alone", windowInfoExport("\"TabHeight\"=dword:00000018\r\n"), 760, 770, 24,
         ""},
        {"all values",
         windowInfoExport("\"Left\"=dword:00000064\r\n\"Top\"=dword:00000032\r\n"
                          "\"Width\"=dword:000002bc\r\n\"Height\"=dword:000001f4\r\n"
                          "\"TabHeight\"=dword:00000028\r\n"),
         700, 500, 40, ""},
        {"a text where a number belongs",
         windowInfoExport(
             "\"Left\"=dword:00000064\r\n\"Top\"=\"50\"\r\n\"Width\"=dword:000002bc\r\n"
             "\"TabHeight\"=dword:00000028\r\n"),
         632, 439, 20,
         "De instelling \"Top\" in het register "
         "(HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo) is geen getal en kan niet "
         "worden gebruikt. Maak er een DWORD-waarde van of verwijder haar.\n"
         "Registry value \"Top\" in HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo is not "
         "an integer (found: string)"},
        {"binary data",
         windowInfoExport("\"Width\"=dword:000002bc\r\n\"TabHeight\"=hex:18,00,00,00\r\n"), 700,
         770, 20,
         "De instelling \"TabHeight\" in het register "
         "(HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo) is geen getal en kan niet "
         "worden gebruikt. Maak er een DWORD-waarde van of verwijder haar.\n"
         "Registry value \"TabHeight\" in HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo "
         "is not an integer (found: hex)"},
        {"a tab height out of range", windowInfoExport("\"TabHeight\"=dword:00010000\r\n"), 760,
         770, 20,
         "De tabhoogte 65536 (instelling \"TabHeight\" in het register, "
         "HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo) kan niet worden gebruikt: ze "
         "moet tussen -32768 en 32767 liggen. Geef een andere waarde of verwijder haar.\n"
         "Range check error: tab height 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir().file("registry.reg", c.registry);
        const Outcome o = run({{"1", "state\nmove 200 100\nstate\n"}},
                              {"--registry", file, "--left", "40", "--top", "30"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<Value> messages = o.events("message");
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty()) << o.out;
        } else {
            ASSERT_EQ(messages.size(), 1u) << o.out;
            EXPECT_EQ(str(at(messages[0], {"kind"})), "error");
            EXPECT_EQ(str(at(messages[0], {"text"})), c.message);
        }
        const std::vector<Value> states = o.events("state");
        ASSERT_EQ(states.size(), 2u) << o.out;
        for (const Value& state : states) {
            // Held at the host's position from the start, whatever the registry said.
            EXPECT_EQ(num(at(state, {"window", "left"})), 40);
            EXPECT_EQ(num(at(state, {"window", "top"})), 30);
            EXPECT_EQ(num(at(state, {"window", "width"})), c.width);
            EXPECT_EQ(num(at(state, {"window", "height"})), c.height);
            EXPECT_EQ(num(at(state, {"tabs", "height"})), c.tabHeight);
        }
        // The window works as ever: the opening found the client, the close wrote.
        EXPECT_EQ(descriptions(states[0]), DeclarantLines);
        ASSERT_EQ(o.events("result").size(), 1u);
        EXPECT_EQ(finalTotal(o.events("result")[0], "B_Totalen.DB"), 7425);
    }
}

// A placement that no screen can hold, from the registry or from the host, gives a window on the
// offscreen screen (800 × 800) at a usable size, at least 400 × 300, without a word: sizes of 0,
// -1 and the largest dword, positions far off either edge. The host's position holds where it
// can, and the size gives way to it; the window works as ever.
TEST_F(Lifecycle, APlacementNoScreenCanHoldGivesAWindowOnTheScreen) {
    struct Case {
        const char* name;
        std::string values;
        std::string left, top;
        std::vector<double> frame; // left, top, width, height
    };
    const std::vector<Case> cases = {
        {"no size",
         "\"Width\"=dword:00000000\r\n\"Height\"=dword:00000000",
         "40",
         "30",
         {40, 30, 400, 300}},
        {"sizes of -1",
         "\"Width\"=dword:ffffffff\r\n\"Height\"=dword:ffffffff",
         "40",
         "30",
         {40, 30, 400, 300}},
        {"the largest sizes",
         "\"Width\"=dword:7fffffff\r\n\"Height\"=dword:7fffffff",
         "40",
         "30",
         {40, 30, 760, 770}},
        {"the largest everything",
         "\"Left\"=dword:7fffffff\r\n\"Top\"=dword:7fffffff\r\n\"Width\"=dword:7fffffff\r\n"
         "\"Height\"=dword:7fffffff",
         "0",
         "0",
         {0, 0, 800, 800}},
        {"the host far off to the right and above",
         "\"Width\"=dword:000002bc",
         "100000",
         "-50000",
         {400, 0, 400, 800}},
        {"the host at the ends of the range",
         "\"Height\"=dword:000001f4",
         "-2147483648",
         "2147483647",
         {0, 500, 800, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir().file("registry.reg", windowInfoExport(c.values));
        const Outcome o = run({{"1", "state\nmove 200 100\nstate\n"}},
                              {"--registry", file, "--left", c.left, "--top", c.top});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.events("message").empty()) << o.out;
        const std::vector<Value> states = o.events("state");
        ASSERT_EQ(states.size(), 2u) << o.out;
        for (const Value& state : states) {
            EXPECT_EQ((std::vector<double>{num(at(state, {"window", "left"})),
                                           num(at(state, {"window", "top"})),
                                           num(at(state, {"window", "width"})),
                                           num(at(state, {"window", "height"}))}),
                      c.frame);
        }
        EXPECT_EQ(descriptions(states[0]), DeclarantLines);
        EXPECT_EQ(num(at(states[0], {"tabs", "height"})), 30);
        ASSERT_EQ(o.events("result").size(), 1u);
        EXPECT_TRUE(at(o.events("result")[0], {"host_window_visible"}).get<bool>());
        EXPECT_EQ(finalTotal(o.events("result")[0], "B_Totalen.DB"), 7425);
    }
}

// An opening that fails (a table the engine refuses, or a client that is not there) says why,
// and the window still opens and closes; it shows nobody's lines, takes no line, and the close
// writes nothing.
TEST_F(Lifecycle, AFailedOpeningShowsAndWritesNothing) {
    struct Case {
        const char* name;
        std::string client;
        std::string alter;
        std::string message;   // how the text begins: the caption and the user's line
        std::string technical; // the technical line for support that follows, if any
    };
    const std::string otherVersion = " De database past niet bij deze versie van Vesk.";
    // The tables by the names they have in the database (in lower case on a server), the types
    // as it declares them.
    auto stored = [&](std::string table) {
        if (onServer())
            std::transform(table.begin(), table.end(), table.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return table;
    };
    auto alpha = [&](int width) {
        return (onServer() ? "varchar(" : "ALPHA CHAR(") + std::to_string(width) + ")";
    };
    const std::vector<Case> cases = {
        {"the totals table lacks a field", "1", "ALTER TABLE Tot_Pga DROP COLUMN DR_MONUM_CAT2",
         "Fout bij openen tabellen \n\rIn tabel " + stored("Tot_Pga") +
             " van de database ontbreekt het veld DR_MONUM_CAT2." + otherVersion,
         "\nTbl_Totalen: Field 'DR_MONUM_CAT2' not found in table '" + stored("Tot_Pga") + "'"},
        {"the client table lacks a field", "1", "ALTER TABLE Belplichtige DROP COLUMN P_NAAM",
         "Fout bij openen tabellen \n\rIn tabel " + stored("Belplichtige") +
             " van de database ontbreekt het veld P_NAAM." + otherVersion,
         "\nTbl_Belastingplichtige: Field 'P_NAAM' not found in table '" + stored("Belplichtige") +
             "'"},
        {"a table is missing", "1", "DROP TABLE B3Totaal",
         "Fout bij openen tabellen \n\rIn de database ontbreekt de tabel B3Totaal.DB." +
             otherVersion,
         "' does not exist in "},
        {"a text field of another width", "1",
         "ALTER TABLE Pga_Monumenten DROP COLUMN OMSCHRIJVING; ALTER TABLE Pga_Monumenten ADD "
         "COLUMN OMSCHRIJVING ALPHA CHAR(40)",
         "Fout bij openen tabellen \n\rHet veld OMSCHRIJVING in tabel " + stored("Pga_Monumenten") +
             " van de database is van het type " + alpha(40) + "; deze versie van Vesk verwacht " +
             alpha(70) + "." + otherVersion,
         "\nTbl_Pga_Monumenten: Field 'OMSCHRIJVING' of table '" + stored("Pga_Monumenten") + "'"},
        {"the client is not there", "99", "", "Kan record niet vinden", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runHost({"init", db(), "--demo", "--force"}).status, 0);
        if (!c.alter.empty()) {
            sql(c.alter);
        }
        const std::string before = dump();
        const Outcome o = run({{c.client, "state\nkey Insert\ntype 1\nkey Enter\ntype 1\n"
                                          "key PageDown\nkey PageDown\nstate\nkey F12\n"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<Value> messages = o.events("message");
        ASSERT_EQ(messages.size(), 1u) << o.out;
        EXPECT_EQ(str(at(messages[0], {"kind"})), "error");
        const std::string text = str(at(messages[0], {"text"}));
        EXPECT_EQ(text.substr(0, c.message.size()), c.message);
        EXPECT_NE(text.find(c.technical), std::string::npos) << text;

        const std::vector<Value> states = o.events("state");
        ASSERT_EQ(states.size(), 2u) << o.out;
        EXPECT_EQ(num(at(states[0], {"page"})), 0);
        EXPECT_EQ(str(at(states[0], {"focus"})), "DBGrid_Monumenten");
        EXPECT_FALSE(at(states[0], {"host_window_visible"}).get<bool>());
        for (const Value& state : states) {
            EXPECT_FALSE(gridShowsData(state)) << o.out;
            // Nothing looks like an open client: the toolbar as made, the tables closed.
            EXPECT_EQ(str(at(state, {"toolbar", "color"})), "#A8A8A8");
            EXPECT_TRUE(at(state, {"toolbar", "title"}).is_null());
            EXPECT_EQ(arrayOf(at(state, {"status", "StatusBar_Monumenten", "panels"})).at(0),
                      "Niet Actief");
        }
        const std::vector<Value> results = o.events("result");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(num(at(results[0], {"result"})), 1);
        EXPECT_TRUE(at(results[0], {"host_window_visible"}).get<bool>());
        EXPECT_EQ(dump(), before);
    }
}

// The help file is looked for beside the host's program, also in a folder with blanks.
TEST_F(Lifecycle, HelpIsFoundBesideAHostInstalledUnderBlanks) {
    const fs::path folder = dir().path() / "Program Files" / "Vesk 2013";
    fs::create_directories(folder);
    const fs::path program = folder / fs::path(e2e::hostProgram()).filename();
    fs::copy_file(e2e::hostProgram(), program);
    const std::string script = dir().file("help.txt", "key F1\n");
    const Outcome o =
        runProgram(program.string(), {"run", db(), "--library", e2e::library(), "--client", "1",
                                      "--script", script, "--record-launches"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> launches = o.events("launch");
    ASSERT_EQ(launches.size(), 1u) << o.out;
    EXPECT_EQ(str(at(launches[0], {"what"})), "open");
    EXPECT_EQ(str(at(launches[0], {"path"})), e2e::hostPath(folder / "Vesk.chm"));
}

// Really opened, without a help file beside the host's program: F1 and "Help" each name the
// file that is missing, and the window goes on.
TEST_F(Lifecycle, AMissingHelpFileIsNamed) {
    const fs::path help = fs::path(e2e::hostProgram()).parent_path() / "Vesk.chm";
    ASSERT_FALSE(fs::exists(help));
    const Outcome o = run({{"1", "key F1\nclick Help1\nstate\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("launch").empty());
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 2u) << o.out;
    const std::string named = "Het helpbestand is niet gevonden:\n" + e2e::hostPath(help) + "\n";
    for (const Value& message : messages) {
        EXPECT_EQ(str(at(message, {"kind"})), "warning");
        EXPECT_EQ(str(at(message, {"text"})).substr(0, named.size()), named);
    }
    EXPECT_EQ(o.events("state").size(), 1u);
}

// A host without a QApplication: the library makes its own on the first call, on the calling
// thread, and keeps it for the next call. After each call nothing is held open in the file:
// another connection writes at once under the rollback journal, where even a reader would
// block it.
TEST_F(Lifecycle, AHostWithoutAnApplicationObjectGetsTheLibrarysOwn) {
    DZ_SKIP_ON_POSTGRES("the bare host names its database by the file");
    if (e2e::windowsHost()) {
        GTEST_SKIP() << "a Linux host; the Windows build has tests/windows/register_host";
    }
    const std::string aliases =
        dir().file("aliases.conf", "VESK13=" + db() + ";journal=rollback\n");
    const std::string reg = dir().file("empty.reg", registryExport(""));
    sql("UPDATE B_Totalen SET PGA_MONUMENTEN = 0;");
    const Outcome o = runProgram(BARE_HOST, {e2e::library(), db() + "/vesk.sqlite", "1", "5"},
                                 {{"DADUDAZERU_ALIASES", aliases}, {"DADUDAZERU_REGISTRY", reg}});
    // The exit status includes the unload at exit, with the library's QApplication.
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::string calls = "before: application=none\n"
                              "call 1: result=1 application=QApplication thread=same write=ok\n"
                              "call 5: result=1 application=QApplication thread=same write=ok\n";
    EXPECT_EQ(o.out.substr(0, calls.size()), calls);
    const std::string closed = o.out.substr(std::min(calls.size(), o.out.size()));
    EXPECT_TRUE(closed == "closed: library=mapped application=present\n" ||
                closed == "closed: library=unmapped application=none\n")
        << closed;
    const Outcome one = runHost({"dump", db(), "--client", "1"});
    const Outcome five = runHost({"dump", db(), "--client", "5"});
    const Value dumpOne = hostdb::json::parse(one.out);
    const Value dumpFive = hostdb::json::parse(five.out);
    EXPECT_EQ(num(at(dumpOne, {"B_Totalen.DB"})[0].at("PGA_MONUMENTEN")), 7425);
    EXPECT_EQ(num(at(dumpFive, {"B_Totalen.DB"})[0].at("PGA_MONUMENTEN")), -700);
}

// A host whose application object is a QCoreApplication or a QGuiApplication: Qt allows no
// widget under it, so each call is refused before anything happens, says why on stderr and
// returns as always; the host lives on and nothing is written.
TEST_F(Lifecycle, AHostWhoseApplicationObjectHasNoWidgetsIsRefusedCleanly) {
    DZ_SKIP_ON_POSTGRES("the bare host names its database by the file");
    if (e2e::windowsHost()) {
        GTEST_SKIP() << "a Linux host";
    }
    const std::string aliases =
        dir().file("aliases.conf", "VESK13=" + db() + ";journal=rollback\n");
    const std::string reg = dir().file("empty.reg", registryExport(""));
    sql("UPDATE B_Totalen SET PGA_MONUMENTEN = 0;"); // a call that ran would write 7425
    const std::string before = dump();
    const struct {
        const char* option;
        std::string className;
    } cases[] = {{"core", "QCoreApplication"}, {"gui", "QGuiApplication"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const Outcome o = runProgram(
            BARE_HOST, {"--application", c.option, e2e::library(), db() + "/vesk.sqlite", "1", "5"},
            {{"DADUDAZERU_ALIASES", aliases}, {"DADUDAZERU_REGISTRY", reg}});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        const std::string app = " application=" + c.className + " thread=same write=ok\n";
        EXPECT_EQ(o.out.substr(0, o.out.rfind("closed:")), "before: application=" + c.className +
                                                               "\ncall 1: result=1" + app +
                                                               "call 5: result=1" + app);
        const std::string why = "Dadudazeru: GetPga_Monumenten refused: the host's Qt "
                                "application object is a " +
                                c.className + ", not a QApplication";
        const std::size_t first = o.err.find(why);
        ASSERT_NE(first, std::string::npos) << o.err;
        EXPECT_NE(o.err.find(why, first + why.size()), std::string::npos) << o.err;
        EXPECT_EQ(dump(), before);
    }
}

} // namespace
