#pragma once

// A demo host database and runs of the real library through vesk-host against it, for the
// end-to-end tests of the window.

#include "HostProcess.h"
#include "hostdb/HostDb.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class LibraryRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runHost({"init", db(), "--demo"}).status, 0); }

    // The host database: a folder, or on PostgreSQL a database of the test server.
    std::string db() const { return host_.where(); }
    bool onServer() const { return host_.onServer(); }
    const TempDir& dir() const { return dir_; }

    // One call of the export per (client, script) pair, in one process.
    Outcome run(const std::vector<std::pair<std::string, std::string>>& calls,
                std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run", db(), "--library", library()};
        args.insert(args.end(), extra.begin(), extra.end());
        int n = 0;
        for (const auto& [client, script] : calls) {
            args.insert(args.end(), {"--client", client, "--script",
                                     dir_.file("script" + std::to_string(n++) + ".txt", script)});
        }
        return runHost(args);
    }

    // Straight into the host's database, the way the host itself (or another user) would change
    // it: SQLite's SQL, on a server in PostgreSQL's terms (testsupport::postgresSchema: the
    // desktop types, triggers, BEGIN IMMEDIATE).
    void sql(const std::string& statements) const {
        hostdb::Database database = hostdb::Database::open(db());
        database.exec(onServer() ? testsupport::postgresSchema(statements) : statements);
    }

    // Adds rows to the demo database (the dump format).
    void load(const std::string& json) {
        const Outcome o = runHost({"load", db(), "-"}, json);
        ASSERT_EQ(o.status, 0) << o.err;
    }

    static double num(const hostdb::json::Value& v) {
        return v.is_number() ? v.get<double>() : -99999;
    }
    static std::string str(const hostdb::json::Value& v) {
        return v.is_string() ? v.get<std::string>() : "<not text>";
    }

    // PGA_MONUMENTEN of the client's one row of a final-totals table in a result event.
    static double finalTotal(const hostdb::json::Value& result, const char* table) {
        const hostdb::json::Value& rows = at(result, {"tables", table});
        if (!rows.is_array() || rows.size() != 1)
            return -99999;
        return num(rows[0].at("PGA_MONUMENTEN"));
    }

private:
    TempDir dir_;
    HostDatabase host_;
};

} // namespace e2e
