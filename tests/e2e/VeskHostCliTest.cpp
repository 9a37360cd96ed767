// vesk-host init, load and dump, run as the program.

#include "HostProcess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using e2e::runHost;
using e2e::TempDir;

std::string fixture(const char* name) {
    return std::string(FIXTURES_DIR) + "/" + name;
}

TEST(VeskHostCli, InitRefusesAnExistingDatabaseWithoutForce) {
    TempDir dir;
    const std::string db = dir.str() + "/host";
    ASSERT_EQ(runHost({"init", db, "--empty"}).status, 0);
    ASSERT_EQ(runHost({"load", db, fixture("two-clients.json")}).status, 0);

    const e2e::Outcome refused = runHost({"init", db});
    EXPECT_EQ(refused.status, 2);
    ASSERT_EQ(refused.errLines().size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_NE(runHost({"dump", db}).out.find("Femke Dijkstra"), std::string::npos);

    EXPECT_EQ(runHost({"init", db, "--force"}).status, 0);
    const std::string demo = runHost({"dump", db}).out;
    EXPECT_EQ(demo.find("Femke Dijkstra"), std::string::npos);
    EXPECT_NE(demo.find("Jan de Vries"), std::string::npos); // --demo is the default
}

TEST(VeskHostCli, ADumpLoadedIntoAnEmptyDatabaseDumpsTheSame) {
    for (const std::vector<std::string>& content :
         {std::vector<std::string>{"--demo"},
          std::vector<std::string>{"--clients", "7", "--lines", "5", "--seed", "3"}}) {
        TempDir dir;
        ASSERT_EQ(runHost({"init", dir.str() + "/a"}).status, 0);
        std::vector<std::string> init = {"init", dir.str() + "/a", "--force"};
        init.insert(init.end(), content.begin(), content.end());
        ASSERT_EQ(runHost(init).status, 0);
        const e2e::Outcome original = runHost({"dump", dir.str() + "/a"});
        ASSERT_EQ(original.status, 0);
        ASSERT_EQ(runHost({"init", dir.str() + "/b", "--empty"}).status, 0);
        ASSERT_EQ(runHost({"load", dir.str() + "/b", "-"}, original.out).status, 0);
        EXPECT_EQ(runHost({"dump", dir.str() + "/b"}).out, original.out) << content.front();
    }
}

TEST(VeskHostCli, LoadRejectsAWrongRowNamingTableRowAndFieldAndLoadsNothing) {
    TempDir dir;
    ASSERT_EQ(runHost({"init", dir.str(), "--empty"}).status, 0);
    const std::string before = runHost({"dump", dir.str()}).out;
    const e2e::Outcome bad = runHost({"load", dir.str(), fixture("bad-row.json")});
    EXPECT_EQ(bad.status, 1);
    ASSERT_EQ(bad.errLines().size(), 1u) << bad.err;
    EXPECT_NE(bad.err.find("Pga_Monumenten row 2: field BEDRAG: expected a number"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(runHost({"dump", dir.str()}).out, before);

    const e2e::Outcome broken =
        runHost({"load", dir.str(), "-"}, "{\"Tot_Pga\": [\n{\"ID\": 1,}]}");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("stdin: line 2, column"), std::string::npos) << broken.err;
}

TEST(VeskHostCli, DumpWithClientShowsOnlyThatClientsRows) {
    TempDir dir;
    ASSERT_EQ(runHost({"init", dir.str(), "--empty"}).status, 0);
    ASSERT_EQ(runHost({"load", dir.str(), fixture("two-clients.json")}).status, 0);
    const hostdb::json::Value one =
        hostdb::json::parse(runHost({"dump", dir.str(), "--client", "21"}).out);
    ASSERT_EQ(one.size(), 8u);
    std::size_t rows = 0;
    for (const auto& [table, list] : one.items())
        for (const hostdb::json::Value& row : e2e::arrayOf(list)) {
            ++rows;
            EXPECT_EQ(row.at("ID").get<double>(), 21) << table;
        }
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(e2e::at(one, {"Pga_Monumenten"}).at(1).at("BEDRAG").get<double>(), 150.5);

    // The same rows as tables for reading.
    const e2e::Outcome table = runHost({"dump", dir.str(), "--client", "21", "--table"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.rfind("Belplichtige.db\n  ID  CORRESP_NAAM    P_NAAM      FISCAAL_PARTNER"
                              "  GEBOORTEDATUM\n  21  Femke Dijkstra  Wouter Bos  J\n",
                              0),
              0u)
        << table.out;
    EXPECT_NE(table.out.find("  NR  ID  AANGEVER  CAT  WONING  OMSCHRIJVING     BEDRAG\n"
                             "   1  21  1         1         1  Herstel luiken      640\n"
                             "   2  21  1         3         1  Subsidie luiken   150.5\n"),
              std::string::npos)
        << table.out;
}

TEST(VeskHostCli, UsageErrorsExitWithStatusTwoAndOneLine) {
    TempDir dir;
    ASSERT_EQ(runHost({"init", dir.str() + "/db", "--empty"}).status, 0);
    const std::string db = dir.str() + "/db";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"init"}, "missing DIR"},
        {{"init", db, "--clients", "3"}, "--clients N and --lines M go together"},
        {{"init", db, "--clients", "x", "--lines", "2"}, "--clients: bad number \"x\""},
        {{"init", db, "--demo", "--empty"}, "cannot be combined"},
        {{"init", db, "--verbose"}, "unknown option --verbose"},
        {{"dump", dir.str() + "/none"}, "no host database in"},
        {{"dump", db, "--client"}, "missing value for --client"},
        {{"load", db}, "missing FILE"},
        {{"load", db, dir.str() + "/missing.json"}, "cannot read"},
        {{"run", db}, "--client ID is required"},
        {{"run", db, "--script", "x"}, "must follow a --client"},
        {{"run", db, "--client", "99999999999"}, "--client: bad number"},
        {{"run", db, "--client", "1", "--registry", dir.str() + "/no.reg"}, "no such file"},
    };
    for (const auto& [args, message] : cases) {
        const e2e::Outcome o = runHost(args);
        EXPECT_EQ(o.status, 2) << message;
        ASSERT_EQ(o.errLines().size(), 1u) << message << ": " << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.rfind("vesk-host: ", 0), 0u) << o.err;
    }
    EXPECT_EQ(runHost({"--help"}).status, 0);
}

// What DIR names is decided by its form alone: a PostgreSQL URI or service=NAME is a server and
// never a folder, another URI is neither, a path is a folder whatever it holds. A password in an
// address is refused without being repeated; a server that cannot be reached is a failure that
// names the address.
TEST(VeskHostCli, AServerAddressIsNeverTakenForAFolderAndNeverShowsAPassword) {
    TempDir dir;
    const std::string noServer = "postgresql:///vesk2013?host=" + dir.str() + "/no-socket";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"init", "http://example.org/vesk"}, 2, "no database server this program knows"},
        {{"dump", "ftp://example.org/vesk"}, 2, "no database server this program knows"},
        {{"init", "postgresql://jan:geheim@db.example/vesk2013"}, 2, "password may not stand in"},
        {{"dump", "postgres:///vesk2013?host=/run&Password=geheim"},
         2,
         "password may not stand in"},
        {{"load", "service=kantoor password=geheim", "-"}, 2, "password may not stand in"},
        {{"init", noServer, "--demo"}, 1, "cannot connect to " + noServer + ": "},
        {{"dump", noServer}, 1, "cannot connect to " + noServer + ": "},
        {{"run", noServer, "--client", "1"}, 1, "cannot connect to " + noServer + ": "},
        {{"init", "service=dz-no-such-service"}, 1, "cannot connect to service=dz-no-such-service"},
    };
    for (const auto& c : cases) {
        const e2e::Outcome o = runHost(c.args);
        EXPECT_EQ(o.status, c.status) << c.message << ": " << o.err;
        ASSERT_EQ(o.errLines().size(), 1u) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("geheim"), std::string::npos) << o.err;
    }
    // Nothing was made in the folder the program ran in, nor beside the missing socket.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        const std::string name = entry.path().filename().string();
        for (const char* start : {"postgres", "http", "ftp", "service"})
            EXPECT_NE(name.rfind(start, 0), 0u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-socket"));

    // A folder whose name reads like an address is still a folder when given as a path.
    for (const std::string name : {"service=kantoor", "postgresql:"}) {
        const std::string folder = dir.str() + "/" + name;
        ASSERT_EQ(runHost({"init", folder, "--empty"}).status, 0) << name;
        EXPECT_TRUE(std::filesystem::exists(folder + "/vesk.sqlite")) << name;
    }
}

} // namespace
