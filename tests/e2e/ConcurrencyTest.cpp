// Four workstations on one client at once: four vesk-host processes, each adding lines and
// closing, call after call. No close reports a conflict (nobody edits another's line; the
// derived rows are written under the write lock from what is read there), no line is lost, and
// the host's rows end as the lines give them.

#include "LibraryRun.h"
#include "hostdb/HostDb.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::at;
using e2e::HostChild;
using e2e::Outcome;
using hostdb::json::Value;

constexpr int Workstations = 4;
constexpr int CallsEach = 5;

// One line of a workstation, typed and posted by leaving the page (which recalculates), then the
// window closed: by F12 or by the title bar, by turns.
std::string oneLine(int workstation, int call) {
    const std::string category = std::to_string(1 + (workstation + call) % 4);
    return "key Insert\ntype " + category + "\nkey Enter\ntype 1\nkey Enter\ntype Plek " +
           std::to_string(workstation) + " regel " + std::to_string(call) + "\nkey Enter\ntype " +
           std::to_string(10 * (workstation + 1) + call) + "\ntab 2\n" +
           (call % 2 == 0 ? "key F12\n" : "close\n");
}

class Concurrency : public e2e::LibraryRun {};

TEST_F(Concurrency, FourWorkstationsClosingTogetherMeetNoConflict) {
    std::vector<std::unique_ptr<HostChild>> hosts;
    for (int w = 0; w < Workstations; ++w) {
        std::vector<std::string> args = {"run", db(), "--library", e2e::library()};
        for (int c = 0; c < CallsEach; ++c) {
            args.insert(args.end(), {"--client", "1", "--script",
                                     dir().file("w" + std::to_string(w) + "c" + std::to_string(c),
                                                oneLine(w, c))});
        }
        hosts.push_back(std::make_unique<HostChild>(args));
    }
    for (auto& host : hosts) {
        const Outcome o = host->finish();
        EXPECT_EQ(o.status, 0) << o.err;
        // Not a conflict, not a lock that stayed, nothing at all to tell the user.
        EXPECT_TRUE(o.events("message").empty()) << o.out;
        EXPECT_EQ(o.events("result").size(), static_cast<std::size_t>(CallsEach));
    }

    hostdb::Database database = hostdb::Database::open(db());
    auto number = [&](const std::string& sql) {
        hostdb::Statement statement(database, sql);
        return statement.step() ? statement.real(0) : -1.0;
    };
    EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE OMSCHRIJVING LIKE 'Plek %'"),
              Workstations * CallsEach);
    const std::string lines = "FROM Pga_Monumenten WHERE ID = 1 AND AANGEVER = '1'";
    const double deduction =
        number("SELECT SUM(CASE WHEN CAT IN ('1', '2') THEN BEDRAG ELSE -BEDRAG END) " + lines);
    for (const auto& [sum, category] :
         {std::pair{"MONUM_CAT1", "1"}, std::pair{"MONUM_CAT2", "2"},
          std::pair{"MONUM_SUBS_CAT1", "3"}, std::pair{"MONUM_SUBS_CAT2", "4"}}) {
        EXPECT_EQ(number(std::string("SELECT ") + sum + " FROM Tot_Pga WHERE ID = 1"),
                  number("SELECT SUM(BEDRAG) " + lines + " AND CAT = '" + category + "'"))
            << sum;
    }
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), deduction);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 1"), deduction);
}

} // namespace
