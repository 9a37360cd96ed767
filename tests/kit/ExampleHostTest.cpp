// examples/host.c, the C host, run as a host author runs it: against a host database made by
// vesk-host, with the library's settings in the environment, offscreen, and a stand-in user
// (ClosingUser.cpp) who closes each window with F12.

#include "HostProcess.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using e2e::at;
using hostdb::json::Value;

class ExampleHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The database must exist before the clients can be loaded, and a failure in either step
        // ends the test here instead of showing up later as a wrong field.
        ASSERT_EQ(e2e::runHost({"init", db(), "--empty"}).status, 0);
        const e2e::Outcome loaded =
            e2e::runHost({"load", db(), FIXTURES_DIR "/c-host-clients.json"});
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        // The alias leads the library to the same folder that vesk-host fills and dumps. The
        // registry file is empty, so no window values come from it.
        aliases_ = dir_.file("aliases.conf", "VESK13=" + db() + "\n");
        registry_ = dir_.file("registry.reg", "");
    }

    std::string db() const { return (dir_.path() / "host").string(); }

    e2e::Outcome host(const std::vector<std::string>& args) const {
        return e2e::runProgram(EXAMPLE_HOST, args,
                               {{"QT_QPA_PLATFORM", "offscreen"},
                                {"DADUDAZERU_ALIASES", aliases_},
                                {"DADUDAZERU_REGISTRY", registry_},
                                {"QT_PLUGIN_PATH", CLOSING_USER_PLUGINS},
                                {"QT_QPA_GENERIC_PLUGINS", "closinguser"}});
    }

    // A field of the client's one row in a table, as the host reads it after the call.
    Value field(const std::string& client, const char* table, const char* name) const {
        // Reads the database through a separate vesk-host process, so it sees what was really
        // stored. Unless the table holds exactly one row for the client the result is an empty
        // Value, which fails the comparison instead of picking some row.
        const e2e::Outcome o = e2e::runHost({"dump", db(), "--client", client});
        const Value rows = at(hostdb::json::parse(o.out), {table});
        return rows.is_array() && rows.size() == 1 ? at(rows[0], {name}) : Value();
    }

    static std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    e2e::TempDir dir_;
    std::string aliases_;
    std::string registry_;
};

TEST_F(ExampleHost, EachCallOpensTheWindowWhereTheHostHoldsItAndHandsTheDeductionOver) {
    const e2e::Outcome o = host({"-p", "120,80", DADUDAZERU_LIBRARY, "7", "8"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "client 7: result 1\nclient 8: result 1\n");
    const auto windows = linesWith(o.err, "closing-user: window ");
    ASSERT_EQ(windows.size(), 2u) << o.err;
    for (const std::string& line : windows)
        EXPECT_NE(line.find(" at 120,80"), std::string::npos) << line;
    EXPECT_TRUE(linesWith(o.err, "closing-user: box").empty()) << o.err;

    // Costs 1000 + 500 less the subsidy 250, and 400; the share of the first client's partner.
    for (const char* table : {"B_Totalen.DB", "P_Totalen.DB"}) {
        // Both totals tables must carry the same amount for a client; the table's name in the
        // message tells which one differs.
        EXPECT_EQ(field("7", table, "PGA_MONUMENTEN"), Value(1250)) << table;
        EXPECT_EQ(field("8", table, "PGA_MONUMENTEN"), Value(400)) << table;
    }
    EXPECT_EQ(field("7", "Tot_Pga", "MONUMENTEN_AANDEELPAR"), Value(30));
}

TEST_F(ExampleHost, AClientWhoIsNotThereIsToldInTheWindowAndTheCallStillReturnsOne) {
    const e2e::Outcome o = host({DADUDAZERU_LIBRARY, "99"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "client 99: result 1\n");
    EXPECT_EQ(linesWith(o.err, "closing-user: box Kan record niet vinden").size(), 1u) << o.err;
}

TEST_F(ExampleHost, RefusesArgumentsAndLibrariesItCannotUse) {
    const struct {
        std::vector<std::string> args;
        // Arguments that cannot be used end with 2, a library that cannot be loaded with 1. The
        // number 4294967303 is 2^32 + 7: cut to 32 bits it would pass as client 7, so the host has
        // to refuse it by range. The last case names a file that exists but is no library.
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "usage: host"},
        {{"-p", "120", DADUDAZERU_LIBRARY, "7"}, 2, "usage: host"},
        {{DADUDAZERU_LIBRARY, "zeven"}, 2, "host: zeven is not a client number"},
        {{DADUDAZERU_LIBRARY, "4294967303"}, 2, "is not a client number"},
        {{FIXTURES_DIR "/c-host-clients.json", "7"}, 1, "host: cannot load"},
    };
    for (const auto& c : cases) {
        const e2e::Outcome o = host(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Results go to standard output and complaints to standard error, so empty output shows
        // that no client was reported as handled before the refusal.
        EXPECT_EQ(o.out, "");
    }
}

} // namespace
