// The real library, loaded by vesk-host the way the host loads it, against the demo database.

#include "HostProcess.h"

#include <gtest/gtest.h>

namespace {

using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using e2e::TempDir;
using hostdb::json::Value;

class Library : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runHost({"init", db(), "--demo"}).status, 0); }

    std::string db() const { return dir_.str() + "/host"; }

    Outcome run(const std::vector<std::pair<std::string, std::string>>& calls,
                std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run", db(), "--library", DADUDAZERU_LIBRARY};
        args.insert(args.end(), extra.begin(), extra.end());
        int n = 0;
        for (const auto& [client, script] : calls) {
            args.insert(args.end(), {"--client", client, "--script",
                                     dir_.file("script" + std::to_string(n++) + ".txt", script)});
        }
        return runHost(args);
    }

    static double num(const Value& v) { return v.isNumber() ? v.asNumber().value : -99999; }
    static std::string str(const Value& v) { return v.isString() ? v.asString() : "<not text>"; }

    static double finalTotal(const Value& result, const char* table) {
        const Value& rows = at(result, {"tables", table});
        if (!rows.isArray() || rows.asArray().size() != 1)
            return -99999;
        return num(*rows.asArray()[0].find("PGA_MONUMENTEN"));
    }

    TempDir dir_;
};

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
    EXPECT_FALSE(at(states[0], {"host_window_visible"}).asBool());
    EXPECT_EQ(str(at(states[0], {"toolbar", "title"})), "BELASTINGPLICHTIGE & PARTNER");
    EXPECT_EQ(str(at(states[1], {"caption"})), "Dadudazeru Overzicht");
    EXPECT_EQ(str(at(states[1], {"overview", "DBEdit1"})), "6.375");

    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u) << o.out;
    for (const Value& result : results) {
        EXPECT_EQ(num(at(result, {"result"})), 1);
        EXPECT_TRUE(at(result, {"host_window_visible"}).asBool());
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
    EXPECT_EQ(str(at(messages[0], {"text"})), "Kan record niet vinden");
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
    const std::string path = str(at(launches[0], {"path"}));
    EXPECT_EQ(path.substr(path.size() - 9), "/Vesk.chm");
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(num(at(states[0], {"window", "left"})), 40);
    EXPECT_EQ(num(at(states[0], {"window", "top"})), 30);
}

} // namespace
