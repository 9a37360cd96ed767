// vesk-host run against the fake plug-in library: the script drives the window inside the
// export's modal loop, the recorder answers message boxes, and the events come out as JSON lines.

#include "HostProcess.h"
#include "tests/support/RegistryText.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using e2e::TempDir;
using hostdb::json::Value;

// GoogleTest makes a new fixture object for each test, so every test has its own dir_ and a
// database folder initialised there. A line typed in one test is therefore not in the tables that
// another test reads.
class VeskHostRun : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no script runs against a folder
    // that init did not fill.
    void SetUp() override { ASSERT_EQ(runHost({"init", db()}).status, 0); }

    std::string db() const { return dir_.str() + "/host"; }

    // Builds one command line: the folder and library, then a --client and --script pair for each
    // call in the order given, then the extra options. Two calls give script0.txt and script1.txt,
    // names that the error messages repeat.
    Outcome run(const std::vector<std::pair<std::string, std::string>>& calls,
                std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run", db(), "--library", e2e::fakePlugin()};
        int n = 0;
        for (const auto& [client, script] : calls) {
            // The number counts calls rather than naming the client, so two calls for the same
            // client do not overwrite each other's script.
            args.insert(args.end(), {"--client", client, "--script",
                                     dir_.file("script" + std::to_string(n++) + ".txt", script)});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return runHost(args);
    }

    // A value of the wrong JSON type becomes a marker that no expectation asks for, so the
    // comparison fails and shows it instead of an exception ending the test.
    static std::string str(const Value& v) {
        return v.is_string() ? v.get<std::string>() : "<not text>";
    }
    // The marker is negative, so it also fails the checks that only ask for a number above 0.
    static double num(const Value& v) { return v.is_number() ? v.get<double>() : -99999; }

    // Keeps the order of the rows and gives one entry per row: a null description becomes an empty
    // string, so positions and counts still match the table.
    static std::vector<std::string> descriptions(const Value& result) {
        std::vector<std::string> out;
        for (const Value& row : arrayOf(at(result, {"tables", "Pga_Monumenten"})))
            out.push_back(row.at("OMSCHRIJVING").is_null() ? "" : str(row.at("OMSCHRIJVING")));
        return out;
    }

    // Holds the database folder, the scripts, and any registry file or picture of the test.
    TempDir dir_;
};

// Each click on Button_Ask raises two boxes, the question and the echo of its answer. Two clicks
// give four message events; with the state and the result that makes six.
TEST_F(VeskHostRun, ScriptTypesClicksAndAnswersMessageBoxes) {
    // The answer has to be queued before the click, because the box is answered while the click
    // handler is still running.
    const Outcome o = run({{"1", "# a comment\n\ntype Herstel dak\nanswer No\nclick Button_Ask\n"
                                 "click Button_Ask\nstate\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> events = o.events();
    ASSERT_EQ(events.size(), 6u) << o.out;
    // Comparing the written JSON fixes the order of the keys as well as their values.
    EXPECT_EQ(hostdb::json::write(events[0]),
              R"({"event":"message","kind":"confirmation","text":"Opslaan?",)"
              R"("buttons":["Yes","No","Cancel"],"answer":"No"})");
    EXPECT_EQ(str(at(events[1], {"text"})), "Antwoord: No");
    EXPECT_EQ(str(at(events[2], {"answer"})), "Yes"); // nothing queued: the first button
    EXPECT_EQ(str(at(events[3], {"text"})), "Antwoord: Yes");
    EXPECT_EQ(str(at(events[4], {"event"})), "state");
    // The library hides the host window before its modal loop and shows it again afterwards, so
    // this is false in the state event and true in the result.
    EXPECT_FALSE(at(events[4], {"host_window_visible"}).get<bool>());
    EXPECT_EQ(str(at(events[4], {"focus"})), "Button_Ask");

    // The window was closed when the script ran out; the result comes last.
    const Value& result = events[5];
    EXPECT_EQ(str(at(result, {"event"})), "result");
    EXPECT_EQ(num(at(result, {"result"})), 1);
    EXPECT_EQ(num(at(result, {"client"})), 1);
    EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    const std::vector<std::string> lines = descriptions(result);
    // back() on an empty vector is undefined, so the test must stop here when there are no rows.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Herstel dak");
    // The result may hold rows of the called client only, in whichever table they are.
    for (const auto& [table, rows] : at(result, {"tables"}).items())
        for (const Value& row : arrayOf(rows))
            EXPECT_EQ(num(row.at("ID")), 1) << table;
}

// Edit1 has the focus from the start, so no click is needed. The text grows as A, A1, A, Ab, "Ab "
// and, after undo and redo, is "Ab " again; the typed é€ 5 is then appended.
TEST_F(VeskHostRun, KeysReachTheFocusedWidgetAndTheWindowsShortcuts) {
    // The escapes are the UTF-8 bytes of é (two) and € (three). They have to survive the script
    // file, the widget, the database and the JSON output.
    const Outcome o = run({{"2", "key Shift+A\nkey 1\nkey Backspace\nkey b\nkey Space\n"
                                 "key Ctrl+Z\nkey Ctrl+Shift+Z\ntype \xC3\xA9\xE2\x82\xAC 5\n"
                                 "key F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 1u);
    // Ctrl+Z undoes the space, Ctrl+Shift+Z redoes it; F12 is the window's close shortcut.
    EXPECT_EQ(descriptions(results[0]), std::vector<std::string>{"Ab \xC3\xA9\xE2\x82\xAC 5"});
}

// The four state events show the window at the start, after tab 1, after tab 2, and after the
// resize and move. Pages count from 0.
TEST_F(VeskHostRun, StateEventReadsTheNamedWidgets) {
    const Outcome o = run({{"3", "state\ntab 1\nstate\ntab 2\nstate\nresize 700 500\nmove 10 20\n"
                                 "state\n"}},
                          {"--left", "120", "--top", "80"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 4u);
    const Value& s = states[0];
    EXPECT_EQ(str(at(s, {"caption"})), "Fake client 3");
    EXPECT_EQ(num(at(s, {"page"})), 0);
    EXPECT_EQ(num(at(states[1], {"page"})), 1);
    EXPECT_EQ(num(at(states[2], {"page"})), 2);
    EXPECT_EQ(str(at(s, {"focus"})), "Edit1");
    // 120 and 80 come from --left and --top by way of the placement argument; the 10 and 20
    // further down come from the script's move command.
    EXPECT_EQ(num(at(s, {"window", "left"})), 120);
    EXPECT_EQ(num(at(s, {"window", "top"})), 80);
    EXPECT_EQ(num(at(s, {"window", "client_width"})), 640);
    EXPECT_EQ(num(at(states[3], {"window", "left"})), 10);
    EXPECT_EQ(num(at(states[3], {"window", "top"})), 20);
    EXPECT_EQ(num(at(states[3], {"window", "width"})), 700);
    EXPECT_EQ(num(at(states[3], {"window", "height"})), 500);
    EXPECT_FALSE(at(s, {"host_window_visible"}).get<bool>());
    EXPECT_EQ(hostdb::json::write(at(s, {"toolbar"})),
              R"({"color":"#0080C0","title":"Fiscaal partner"})");
    EXPECT_GT(num(at(s, {"tabs", "height"})), 0);
    EXPECT_GT(num(at(s, {"tabs", "width"})), 0);
    // The fake window has a widget for the first status bar only. The other names still appear,
    // with null for a widget that is not there.
    EXPECT_EQ(hostdb::json::write(at(s, {"status"})),
              R"({"StatusBar_Monumenten":{"panels":["Bladeren","","Jan",""],)"
              R"("widths":[120,200,150,50]},"StatusBar_Aandeel":null,"StatusBar_Overzicht":null})");
    EXPECT_EQ(num(at(s, {"progress", "ProgressBar_Monumenten", "position"})), 2);
    EXPECT_EQ(num(at(s, {"progress", "ProgressBar_Monumenten", "max"})), 4);
    EXPECT_EQ(at(s, {"progress", "ProgressBar_Monumenten", "geometry"}).size(), 4u);
    EXPECT_TRUE(at(s, {"progress", "ProgressBar1"}).is_null());

    const Value& grid = at(s, {"grid"});
    EXPECT_EQ(str(at(grid, {"state"})), "browse");
    ASSERT_EQ(at(grid, {"columns"}).size(), 4u);
    // The fake grid keeps the upper-case name under Qt::UserRole and the lower-case one as the
    // visible header, so this pair of checks catches the two being swapped.
    EXPECT_EQ(str(at(at(grid, {"columns"})[2], {"field"})), "OMSCHRIJVING");
    EXPECT_EQ(str(at(at(grid, {"columns"})[2], {"title"})), "omschrijving");
    EXPECT_GT(num(at(at(grid, {"columns"})[2], {"width"})), 0);
    ASSERT_EQ(at(grid, {"rows"}).size(), 2u);
    // Colours are given per cell, so each list is as long as the row; the fake library paints row
    // 0 yellow and row 1 white.
    EXPECT_EQ(hostdb::json::write(at(grid, {"rows"})[0]),
              R"({"values":["r0c0","r0c1","r0c2","r0c3"],)"
              R"("background":["#FFFF00","#FFFF00","#FFFF00","#FFFF00"],)"
              R"("foreground":["#000000","#000000","#000000","#000000"]})");
    EXPECT_TRUE(at(grid, {"editor"}).is_null());

    EXPECT_EQ(hostdb::json::write(at(s, {"memo"})), R"(["regel 1","regel 2"])");
    // This field is on the second page, yet s was taken while page 0 was showing: widgets on
    // hidden pages are read too.
    EXPECT_EQ(hostdb::json::write(at(s, {"share"})),
              R"({"text":"40","color":"#A8A8A8","text_color":"#FF0000"})");
    EXPECT_EQ(hostdb::json::write(at(s, {"overview"})),
              R"({"DBEdit1":"DBEdit1 tekst","DBEdit2":"DBEdit2 tekst"})");
    // 17 is the fixed height that the fake library gives this label.
    EXPECT_EQ(hostdb::json::write(at(s, {"labels"})), R"({"Label1":17})");
    const Value& gridBox = at(s, {"geometry", "DBGrid_Monumenten"});
    ASSERT_EQ(gridBox.size(), 4u);
    // The toolbar is laid out above the pages, so the second geometry number of the grid has to be
    // the larger one.
    EXPECT_GT(num(gridBox[1]), num(at(s, {"geometry", "ToolBar"})[1]));
    // Qt itself gives this object name to the viewport of a scroll area; it must not come out as a
    // widget of the window.
    EXPECT_TRUE(at(s, {"geometry", "qt_scrollarea_viewport"}).is_null());
}

// The cell command takes the row first, then the column, both from 0. Afsluiten is the name of a
// QAction, not of a button, so click has to trigger actions too.
TEST_F(VeskHostRun, CellClicksAndNamedActions) {
    const Outcome o = run({{"1", "cell 1 2\ncell 0 0\nclick Afsluiten\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 2u) << o.out;
    EXPECT_EQ(str(at(messages[0], {"text"})), "cel 1,2");
    EXPECT_EQ(str(at(messages[1], {"text"})), "cel 0,0");
    EXPECT_EQ(o.events("result").size(), 1u);
}

// Each call gives a state and a result, so the events alternate between the two clients. The first
// script just runs out while the second closes its window itself; both must end in one result.
TEST_F(VeskHostRun, RepeatedClientPairsCallTheExportInTurn) {
    const Outcome o = run({{"1", "type Een\nstate\n"}, {"3", "type Drie\nstate\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> events = o.events();
    ASSERT_EQ(events.size(), 4u) << o.out;
    EXPECT_EQ(str(at(events[0], {"caption"})), "Fake client 1");
    EXPECT_EQ(num(at(events[1], {"client"})), 1);
    EXPECT_EQ(str(at(events[2], {"caption"})), "Fake client 3");
    EXPECT_EQ(num(at(events[3], {"client"})), 3);
    EXPECT_EQ(descriptions(events[1]).back(), "Een");
    // Client 3 already has two lines after init, so the typed one is the third. "Een" from the
    // first call is absent, as it belongs to client 1.
    EXPECT_EQ(descriptions(events[3]),
              (std::vector<std::string>{"Restauratie trapgevel", "Subsidie trapgevel", "Drie"}));
}

// The same script runs twice. With --record-launches the fake library reports a launch event;
// without it, it takes its other branch and shows the "started" box.
TEST_F(VeskHostRun, LaunchesAndBeepsAreRecorded) {
    const std::string script = "click Button_Launch\nclick Button_Beep\n";
    const Outcome recorded = run({{"1", script}}, {"--record-launches"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::vector<Value> events = recorded.events();
    ASSERT_EQ(events.size(), 3u) << recorded.out;
    // The library passes a QVariantMap, which sorts its keys as arguments, program, what. The
    // order expected here is therefore one that the host sets.
    EXPECT_EQ(hostdb::json::write(events[0]),
              R"({"event":"launch","what":"exec","arguments":[],"program":"calc"})");
    EXPECT_EQ(hostdb::json::write(events[1]), R"({"event":"beep"})");

    const Outcome performed = run({{"1", script}});
    ASSERT_EQ(performed.events("launch").size(), 0u);
    ASSERT_EQ(performed.events("message").size(), 1u);
    EXPECT_EQ(str(at(performed.events("message")[0], {"text"})), "started");
}

TEST_F(VeskHostRun, AliasAndRegistryAreSetForTheLibrary) {
    const std::string registry = dir_.file("user.reg", testsupport::windowInfoExport(""));
    const Outcome o = run({{"1", "click Button_Env\n"}}, {"--registry", registry});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.events("message").size(), 1u);
    // The fake library joins the alias file and the registry file with " | " and trims both, so
    // the final line breaks are gone; the CR LF pairs inside the export have to stay.
    EXPECT_EQ(str(at(o.events("message")[0], {"text"})),
              "VESK13=\"" + db() +
                  "\" | Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]");
    // Without --registry the library is still given a file, with the header line alone; a file
    // that cannot be opened would read as "-".
    const Outcome plain = run({{"1", "click Button_Env\n"}});
    EXPECT_EQ(str(at(plain.events("message")[0], {"text"})),
              "VESK13=\"" + db() + "\" | Windows Registry Editor Version 5.00");
}

TEST_F(VeskHostRun, ShotSavesAPng) {
    const std::string png = dir_.str() + "/window.png";
    ASSERT_EQ(run({{"1", "wait 20\nshot " + png + "\n"}}).status, 0);
    std::ifstream in(png, std::ios::binary);
    char header[8] = {};
    in.read(header, 8);
    // A PNG file starts with one non-ASCII byte and then the letters PNG, hence the offset of 1.
    // If no file was written the buffer stays zero and the comparison fails.
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
}

TEST_F(VeskHostRun, ScriptErrorsExitWithStatusTwoNamingTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"state\nkey Hyper+X\n", "script0.txt line 2: bad key name \"Hyper+X\""},
        {"key F13\n", "line 1: bad key name \"F13\""},
        {"state\n\nclick Nothing\n", "script0.txt line 3: click: unknown component \"Nothing\""},
        {"dance\n", "line 1: unknown command \"dance\""},
        {"answer Maybe\n", "line 1: unknown button \"Maybe\""},
        {"tab 7\n", "line 1: tab: there is no page 7 (3 pages)"},
        {"cell 9 0\n", "line 1: cell: cell 9 0 is not shown"},
        {"wait soon\n", "line 1: wait: bad number \"soon\""},
        {"key F12\nstate\n", "line 2: state: the window Frm_Hoofd has closed"},
        {"key F12\nwait 50\nstate\n", "line 3: state: the window Frm_Hoofd has closed"},
    };
    for (const auto& [script, message] : cases) {
        const Outcome o = run({{"1", script}});
        EXPECT_EQ(o.status, 2) << script;
        // Exactly one line on stderr: the error must not bring further messages with it.
        ASSERT_EQ(o.errLines().size(), 1u) << script << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_TRUE(o.events("result").empty()) << script;
    }
}

// A wait misses nothing when the window closes before it: the window's closing ends a wait,
// also one that had not begun (a close from outside may come just before it).
TEST_F(VeskHostRun, AWindowClosedBeforeAWaitEndsTheScriptWell) {
    // The second wait checks that the first one does not use up the fact that the window has
    // closed.
    const Outcome o = run({{"1", "key F12\nwait 50\nwait 50\n"}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.events("result").size(), 1u) << o.out;
}

TEST_F(VeskHostRun, ScriptFromStdinAndAMissingLibrary) {
    // run() always writes script files, so this test calls runHost itself to send the script
    // through standard input, which "-" selects.
    const Outcome o =
        runHost({"run", db(), "--library", e2e::fakePlugin(), "--client", "5", "--script", "-"},
                "type uit stdin\n");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(descriptions(o.events("result").at(0)).back(), "uit stdin");

    const Outcome missing = runHost(
        {"run", db(), "--library", dir_.str() + "/nothing.so", "--client", "1", "--script", "-"},
        "state\n");
    // A library that cannot be loaded gives status 1, as distinct from status 2 for a mistake in a
    // script.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load"), std::string::npos) << missing.err;
}

// The driver waits 30 s for the window to become the active modal widget, and that limit holds
// for a window that is shown but never mapped (no size) and for a library that never serves its
// event loop again: the run ends with a failure event for the call, no result and no further
// call, and exit status 1. The two runs go side by side.
TEST_F(VeskHostRun, TheThirtySecondLimitHoldsWhenTheWindowNeverBecomesActive) {
    // One clock serves both runs. One after the other they would take at least 60 s, so the upper
    // bound on the second run also proves that they overlapped.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<e2e::HostChild>> runs;
    for (const char* mode : {"unsized", "stuck"}) {
        runs.push_back(std::make_unique<e2e::HostChild>(
            std::vector<std::string>{"run", db(), "--library", e2e::fakePlugin(), "--client", "1",
                                     "--script", dir_.file("first.txt", "type niet\n"), "--client",
                                     "2", "--script", dir_.file("second.txt", "type ook niet\n")},
            e2e::Environment{{"FAKE_PLUGIN_WINDOW", mode}}));
    }
    for (const char* mode : {"unsized", "stuck"}) {
        SCOPED_TRACE(mode);
        const Outcome o = runs.front()->finishWithin(std::chrono::seconds(90));
        // Removing the finished child keeps front() in step with mode, as both loops go through
        // the modes in the same order.
        runs.erase(runs.begin());
        // The cast cuts off fractions, so 29.9 s counts as 29 and fails the lower bound.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_GE(seconds, 30);
        EXPECT_LT(seconds, 60);
        const std::vector<Value> events = o.events();
        // The single event belongs to client 1; client 2 must give neither a failure nor a result.
        ASSERT_EQ(events.size(), 1u) << o.out;
        EXPECT_EQ(str(at(events[0], {"event"})), "failure");
        EXPECT_EQ(num(at(events[0], {"client"})), 1);
        EXPECT_EQ(str(at(events[0], {"reason"})),
                  "the window Frm_Hoofd did not become the active modal window within 30 s");
        EXPECT_NE(o.err.find("did not become the active modal window"), std::string::npos) << o.err;
        // Nothing was written: the fake library writes the typed text when its window closes.
        const Outcome dump = runHost({"dump", db(), "--client", "1"});
        EXPECT_EQ(dump.out.find("niet"), std::string::npos);
    }
}

} // namespace
