// The real library, loaded by vesk-host the way the host loads it, against the demo database.

#include "LibraryRun.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using hostdb::json::Value;

using Library = e2e::LibraryRun;

// Two calls in one process: each gets a window of its own for its own client, each returns 1,
// and the line typed in the first lands in that client's deduction only.
TEST_F(Library, SuccessiveCallsEachOpenTheirClientAndHandTheDeductionBack) {
    const std::string typeLine = "key Insert\ntype 1\nkey Enter\ntype 1\nkey Enter\ntype Dak\n"
                                 "key Enter\ntype 250\n";
    const Outcome o = run(
        {{"1", "state\n" + typeLine + "key PageUp\nstate\nclose\n"}, {"2", "state\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;

    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 3u) << o.out;
    EXPECT_EQ(str(at(states[0], {"focus"})), "DBGrid_Monumenten");
    EXPECT_EQ(num(at(states[0], {"page"})), 0);
    EXPECT_FALSE(at(states[0], {"host_window_visible"}).get<bool>());
    EXPECT_EQ(str(at(states[0], {"toolbar", "title"})), "BELASTINGPLICHTIGE & PARTNER");
    EXPECT_EQ(str(at(states[1], {"caption"})), "Dadudazeru Overzicht");
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit1"})), "6.375");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u) << o.out;
    for (const Value& result : results) {
        EXPECT_EQ(num(at(result, {"result"})), 1);
        EXPECT_TRUE(at(result, {"host_window_visible"}).get<bool>());
    }
    // 6125 + 250 + 3100 - 1200 - 600
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 7675);
    EXPECT_EQ(finalTotal(results[0], "P_Totalen.DB"), 7675);
    EXPECT_EQ(num(at(results[1], {"client"})), 2);
    EXPECT_NE(str(at(states[2], {"toolbar", "title"})), "");
}

TEST_F(Library, AnUnknownClientIsReportedAndNothingIsWritten) {
    const Outcome before = runHost({"dump", db()});
    ASSERT_EQ(before.status, 0);
    const Outcome o = run({{"99", "key Insert\ntype 1\nkey PageDown\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> messages = o.events("message");
    ASSERT_EQ(messages.size(), 1u) << o.out;
    // The message of the lookup, then on a line of its own the client that was not found.
    const std::string text = str(at(messages[0], {"text"}));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Kan record niet vinden");
    EXPECT_NE(text.find("\nKlant 99 "), std::string::npos) << text;
    EXPECT_EQ(str(at(messages[0], {"kind"})), "error");
    ASSERT_EQ(o.events("result").size(), 1u);
    EXPECT_EQ(num(at(o.events("result")[0], {"result"})), 1);
    EXPECT_EQ(runHost({"dump", db()}).out, before.out);
}

TEST_F(Library, HelpOpensTheHostsHelpFileAndTheWindowHoldsItsPlace) {
    const Outcome o = run({{"1", "key F1\nmove 300 200\nstate\n"}},
                          {"--record-launches", "--left", "40", "--top", "30"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> launches = o.events("launch");
    ASSERT_EQ(launches.size(), 1u) << o.out;
    EXPECT_EQ(str(at(launches[0], {"what"})), "open");
    EXPECT_EQ(str(at(launches[0], {"path"})),
              e2e::hostPath(std::filesystem::path(e2e::hostProgram()).parent_path() / "Vesk.chm"));
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(num(at(states[0], {"window", "left"})), 40);
    EXPECT_EQ(num(at(states[0], {"window", "top"})), 30);
}

// vesk-host names the folder in the alias file so that the library opens exactly that folder,
// whatever its name holds; the folder that the name begins with is never taken instead.
TEST_F(Library, AFolderNameWithAnyCharactersIsTheFolderThatOpens) {
    if (e2e::windowsHost()) {
        GTEST_SKIP() << "quotes, backslashes and trailing blanks are no part of a Windows name";
    }
    const std::string awkward = dir().str() + "/kantoor;2013 = #1 \"q\" \\ ";
    const std::string prefix = dir().str() + "/kantoor";
    ASSERT_EQ(runHost({"init", awkward, "--demo"}).status, 0);
    ASSERT_EQ(runHost({"init", prefix, "--empty"}).status, 0);
    const Outcome o = runHost({"run", awkward, "--library", e2e::library(), "--client", "1",
                               "--script", dir().file("f12.txt", "key F12\n")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.events("message").size(), 0u) << o.out;
    ASSERT_EQ(o.events("result").size(), 1u) << o.out;
    EXPECT_EQ(finalTotal(o.events("result")[0], "B_Totalen.DB"), 7425);
    // The folder whose name the awkward one begins with stays as it was: empty.
    const Value prefixTables = hostdb::json::parse(runHost({"dump", prefix}).out);
    EXPECT_EQ(at(prefixTables, {"B_Totalen.DB"}).size(), 0u);
}

// Real windows of the Windows build (Qt's windows platform in a Wine desktop): the window opens
// over the host's window, at the host's position, while the host's window is hidden; the title
// bar's close (WM_SYSCOMMAND SC_CLOSE, what the button sends) ends the call, and the line typed
// in the grid is in the deduction. The photograph shows the window with the system's frame.
TEST_F(Library, WithRealWindowsTheWindowOpensOverTheHostAndItsTitleBarClosesIt) {
    if (!e2e::windowsHost()) {
        GTEST_SKIP() << "real windows of the Windows build, under Wine";
    }
    const std::string shot = (dir().path() / "window.png").string();
    const std::string script = dir().file("real.txt", "state\nkey Insert\ntype 1\nkey Enter\n"
                                                      "type 1\nkey Enter\ntype Nieuwe dakgoot\n"
                                                      "key Enter\ntype 450\nshot " +
                                                          shot + "\nclose\n");
    const Outcome o =
        e2e::runHostOnDesktop({"run", db(), "--library", e2e::library(), "--client", "1", "--left",
                               "120", "--top", "90", "--script", script});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 1u) << o.out;
    EXPECT_EQ(num(at(states[0], {"window", "left"})), 120);
    EXPECT_EQ(num(at(states[0], {"window", "top"})), 90);
    EXPECT_FALSE(at(states[0], {"host_window_visible"}).get<bool>());

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 1u) << o.out;
    EXPECT_EQ(num(at(results[0], {"result"})), 1);
    EXPECT_TRUE(at(results[0], {"host_window_visible"}).get<bool>());
    // 7425 + 450
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 7875);

    // A PNG as large as the window with its frame.
    std::ifstream in(shot, std::ios::binary);
    std::string header(24, '\0');
    in.read(header.data(), 24);
    ASSERT_EQ(header.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(header[at]) << 24) |
               (static_cast<unsigned char>(header[at + 1]) << 16) |
               (static_cast<unsigned char>(header[at + 2]) << 8) |
               static_cast<unsigned char>(header[at + 3]);
    };
    EXPECT_EQ(static_cast<double>(be32(16)), num(at(states[0], {"window", "width"})));
    EXPECT_EQ(static_cast<double>(be32(20)), num(at(states[0], {"window", "height"})));
}

} // namespace
