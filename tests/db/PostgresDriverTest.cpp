#include "platform/db/postgres/PostgresDriver.h"

#include "Fixture.h"
#include "platform/db/DataSource.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/postgres/PgSql.h"
#include "platform/errors/Errors.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

using namespace platform;
using namespace platform::db;

namespace {

// The engine's parameters as the server numbers them; quotes, comments and casts left alone.
TEST(PostgresDriver, NumbersTheEnginesParametersAsTheServerWantsThem) {
    const struct {
        const char* sql;
        const char* numbered;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT ?, ?", "SELECT $1, $2", {"", ""}},
        {"WHERE ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD",
         "WHERE ID = $1 AND AANGEVER = $2 )WHERE ID = $1",
         {"IDD", "IDNR"}},
        {"SELECT 'a ? :x', \"q?:y\", :z", "SELECT 'a ? :x', \"q?:y\", $1", {"z"}},
        {"SELECT 'it''s :x', ?", "SELECT 'it''s :x', $1", {""}},
        {"SELECT x::integer FROM t WHERE y = ?", "SELECT x::integer FROM t WHERE y = $1", {""}},
        {"SELECT 1 -- ? :x\nWHERE a = ? /* :y /* ? */ */",
         "SELECT 1 -- ? :x\nWHERE a = $1 /* :y /* ? */ */",
         {""}},
        {"SELECT ?2, ?1", "SELECT $2, $1", {"", ""}},
        {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", {""}},
        {"SELECT $tag$ ? $tag$, ?", "SELECT $tag$ ? $tag$, $1", {""}},
        {"SELECT a : b", "SELECT a : b", {}},
    };
    for (const auto& c : cases) {
        const auto n = postgres::numberParameters(c.sql);
        EXPECT_EQ(n.sql, c.numbered) << c.sql;
        EXPECT_EQ(n.names, c.names) << c.sql;
    }
}

// Amounts go and come exactly in the text format; what no amount or integer holds says so.
TEST(PostgresDriver, ValuesTravelExactlyInTheTextFormat) {
    using postgres::parameterText;
    EXPECT_EQ(parameterText(Value(Currency::fromUnits(-123400))), "-12.3400");
    EXPECT_EQ(parameterText(Value(Currency::fromUnits(5))), "0.0005");
    EXPECT_EQ(parameterText(Value(Currency::fromUnits(std::numeric_limits<std::int64_t>::min()))),
              "-922337203685477.5808");
    EXPECT_EQ(parameterText(Value(std::int64_t{-7})), "-7");
    EXPECT_EQ(parameterText(Value(std::string("Dak"))), "Dak");
    EXPECT_EQ(parameterText(Value()), std::nullopt);

    const struct {
        const char* text;
        std::optional<std::int64_t> units;
    } money[] = {
        {"100.0000", 1'000'000},
        {"-12.34", -123'400},
        {"7", 70'000},
        {"0.00005", 1}, // halves away from zero, as a stored real is read
        {"-0.00005", -1},
        {"0.00004999", 0},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"922337203685477.5808", std::nullopt},
        {"999999999999999.9999", std::nullopt},
        {"1e3", 10'000'000},
        {"NaN", std::nullopt},
    };
    for (const auto& c : money) {
        const auto read = postgres::moneyFromText(c.text);
        EXPECT_EQ(read ? std::optional(read->units()) : std::nullopt, c.units) << c.text;
    }
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } integers[] = {
        {"42", 42},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"7.000", 7},
        {"1.5", std::nullopt},
    };
    for (const auto& c : integers) {
        EXPECT_EQ(postgres::integerFromText(c.text), c.value) << c.text;
    }
}

// A server that is not there, a login it refuses and a database it lacks: each its own clear
// error naming the alias and the server, never the password.
TEST(PostgresDriver, ConnectionFailuresNameTheAliasAndTheServerButNoPassword) {
    if (!testsupport::onPostgres()) {
        GTEST_SKIP() << "needs the PostgreSQL test cluster";
    }
    const char* cluster = std::getenv("DZ_TEST_PG");
    ASSERT_NE(cluster, nullptr) << "DZ_TEST_PG";
    ::setenv("PGPASSWORD", "geheim-wachtwoord", 1);
    const std::string missing = testsupport::postgresUri(cluster, "nergens_2013");
    const struct {
        const char* name;
        std::string address;
        DatabaseErrorKind kind;
        std::vector<std::string> says;
    } cases[] = {
        {"no server",
         "postgresql:///vesk2013?host=/nonexistent/dz-socket",
         DatabaseErrorKind::ServerUnreachable,
         {"niet bereikbaar", "/nonexistent/dz-socket", "VESK13"}},
        {"no database",
         missing,
         DatabaseErrorKind::DatabaseMissing,
         {"bestaat geen database nergens_2013", "VESK13"}},
        {"no such user",
         missing + "&user=niemand",
         DatabaseErrorKind::LoginRefused,
         {"weigert de aanmelding", "niemand", "VESK13"}},
        {"no such service",
         "service=dz_nergens",
         DatabaseErrorKind::AliasNotConfigured,
         {"service dz_nergens", "VESK13"}},
    };
    for (const auto& c : cases) {
        Session s;
        AliasInfo alias{"VESK13", "", JournalMode::Wal};
        alias.server = c.address;
        s.setAlias(alias);
        try {
            s.database("VESK13");
            ADD_FAILURE() << c.name << ": connected";
        } catch (const EDatabaseError& e) {
            const std::string m = e.what();
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << m;
            const std::string userLine = m.substr(0, m.find('\n'));
            for (const auto& word : c.says) {
                EXPECT_NE(userLine.find(word), std::string::npos) << c.name << ": " << m;
            }
            EXPECT_EQ(m.find("geheim"), std::string::npos) << c.name << ": " << m;
        }
    }
    ::unsetenv("PGPASSWORD");
}

} // namespace

namespace {

// On a server every exchange costs a round trip: a recalculation (its statements prepared once
// and kept) takes one per statement and the COMMIT, however often it runs, as BEGIN and the write
// lock go with its first statement; a post its write and the COMMIT: the write numbers a new line
// itself and returns the row as stored, so nothing is read back, and nothing is prepared or
// described again. A transaction that runs nothing sends nothing.
TEST(PostgresDriver, ARecalculationTakesOneRoundTripPerStatementAndThePostFew) {
    if (!testsupport::onPostgres()) {
        GTEST_SKIP() << "needs the PostgreSQL test cluster";
    }
    dbtest::TempDb db;
    db.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
            "VALUES (1, 1, '1', '1', 1, 'Dak', 100), (2, 1, '1', '2', 1, 'Gevel', 200.5), "
            "(3, 1, '2', '1', 1, 'Partner', 300), (4, 1, '1', '3', 1, 'Subsidie', 40);"
            "INSERT INTO Tot_Pga (ID) VALUES (1)");
    Database& d = db.session().database("VESK13");
    const char* const targets[][2] = {{"MONUM_CAT1", "1"},
                                      {"MONUM_CAT2", "2"},
                                      {"MONUM_SUBS_CAT1", "3"},
                                      {"MONUM_SUBS_CAT2", "4"}};
    std::vector<std::unique_ptr<Query>> statements;
    for (const auto& [target, cat] : targets) {
        auto q = std::make_unique<Query>("Qry_Monumenten", &db.session());
        q->setDatabaseName("VESK13");
        q->addSql(std::string("UPDATE Tot_Pga.db SET ") + target +
                  " = (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten.db\" ");
        q->addSql(std::string("WHERE CAT = \"") + cat +
                  "\" AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD");
        statements.push_back(std::move(q));
    }
    auto recalculate = [&] {
        UnitOfWork work(d);
        for (auto& q : statements) {
            q->paramByName("IDD").setAsInteger(1);
            q->paramByName("IDNR").setAsString("1");
            q->execSQL();
        }
        work.commit();
    };
    recalculate(); // prepares them
    for (int run = 0; run < 2; ++run) {
        const std::uint64_t before = postgres::roundTrips(d.connection());
        recalculate();
        EXPECT_EQ(postgres::roundTrips(d.connection()) - before, statements.size() + 1);
    }
    {
        const std::uint64_t before = postgres::roundTrips(d.connection());
        UnitOfWork nothing(d);
        nothing.commit();
        EXPECT_EQ(postgres::roundTrips(d.connection()), before) << "an empty transaction";
    }
    // The totals row read again goes behind the COMMIT, in its exchange.
    {
        auto clients = dbtest::makeTable(db.session(), "Tbl_Belastingplichtige", "Belplichtige.db");
        dbtest::declareClients(*clients);
        DataSource source("DtSrc_Belastingplichtige", clients.get());
        auto totals = dbtest::makeTable(db.session(), "Tbl_Totalen", "Tot_Pga");
        dbtest::declareTotals(*totals);
        totals->setIndexName("Index_Totalen");
        totals->setMasterSource(&source);
        totals->setMasterFields("ID");
        db.exec("INSERT INTO Belplichtige VALUES (1, 'Jansen', NULL, 'J')");
        clients->open();
        totals->open();
        for (int run = 0; run < 2; ++run) {
            Transaction work(d);
            statements[0]->paramByName("IDD").setAsInteger(1);
            statements[0]->paramByName("IDNR").setAsString("1");
            const std::uint64_t before = postgres::roundTrips(d.connection());
            statements[0]->execSQL();
            totals->commitAndRefresh(work);
            EXPECT_EQ(postgres::roundTrips(d.connection()) - before, 2u) << "write, commit + read";
            EXPECT_EQ(totals->fieldByName("MONUM_CAT1").asInteger(), 100);
        }
    }
    EXPECT_EQ(db.text("SELECT MONUM_CAT1 || ' ' || MONUM_CAT2 || ' ' || MONUM_SUBS_CAT1 || ' ' || "
                      "COALESCE(MONUM_SUBS_CAT2::text, 'leeg') FROM Tot_Pga"),
              "100.0000 200.5000 40.0000 leeg");

    auto lines = dbtest::makeTable(db.session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*lines);
    lines->open();
    lines->edit();
    lines->fieldByName("OMSCHRIJVING").setAsString("Dak en goot");
    lines->post(); // prepares its statements
    for (int run = 0; run < 2; ++run) {
        lines->edit();
        lines->fieldByName("OMSCHRIJVING").setAsString("Dak " + std::to_string(run));
        const std::uint64_t before = postgres::roundTrips(d.connection());
        lines->post();
        lines->flushBuffers();
        EXPECT_EQ(postgres::roundTrips(d.connection()) - before, 2u) << "an edit";
    }
    for (int run = 0; run < 2; ++run) {
        lines->append();
        lines->fieldByName("ID").setAsInteger(1);
        lines->fieldByName("OMSCHRIJVING").setAsString("Nieuw");
        const std::uint64_t before = postgres::roundTrips(d.connection());
        lines->post();
        if (run > 0) {
            EXPECT_EQ(postgres::roundTrips(d.connection()) - before, 2u) << "an insert";
        }
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten WHERE OMSCHRIJVING = 'Nieuw'"), 2);
}

} // namespace

namespace {

// A connection the server ended (a restart, an administrator): outside a transaction the next
// statement makes it again and runs; inside one the work is lost, and the message says so and
// names the server. Nothing half-written stays.
TEST(PostgresDriver, ABrokenConnectionIsMadeAgainOutsideATransactionAndReportedInsideOne) {
    if (!testsupport::onPostgres()) {
        GTEST_SKIP() << "needs the PostgreSQL test cluster";
    }
    dbtest::TempDb db;
    db.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
            "VALUES (1, 1, '1', '1', 1, 'Dak', 100)");
    auto lines = dbtest::makeTable(db.session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*lines);
    lines->open();
    // Waits until the server has ended them.
    const auto endEngineConnections = [&] {
        db.exec("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE "
                "application_name = current_setting('application_name') AND pid <> "
                "pg_backend_pid()");
    };

    endEngineConnections();
    lines->edit();
    lines->fieldByName("OMSCHRIJVING").setAsString("Goot");
    EXPECT_NO_THROW(lines->post());
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Goot");

    Database& d = db.session().database("VESK13");
    try {
        UnitOfWork work(d);
        lines->edit();
        lines->fieldByName("OMSCHRIJVING").setAsString("Riet");
        lines->post();
        endEngineConnections();
        lines->edit();
        lines->fieldByName("BEDRAG").setAsString("250");
        lines->post();
        work.commit();
        ADD_FAILURE() << "committed over a broken connection";
    } catch (const EDatabaseError& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.kind(), DatabaseErrorKind::ServerUnreachable) << m;
        EXPECT_NE(m.find("verbroken"), std::string::npos) << m;
        EXPECT_NE(m.find("VESK13"), std::string::npos) << m;
    }
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING || ' ' || BEDRAG FROM Pga_Monumenten WHERE NR = 1"),
              "Goot 100.0000");
    if (lines->editing()) {
        lines->cancel();
    }
    // And the next unit works on a new connection.
    {
        UnitOfWork work(d);
        lines->edit();
        lines->fieldByName("OMSCHRIJVING").setAsString("Lei");
        lines->post();
        work.commit();
    }
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Lei");
    // A connection that broke while no transaction was open, met by a unit's first statement:
    // BEGIN and the lock went with it, so nothing of the unit reached the server; the unit
    // goes on, on a new connection, with its post's savepoint.
    endEngineConnections();
    {
        UnitOfWork work(d);
        lines->edit();
        lines->fieldByName("OMSCHRIJVING").setAsString("Pannen");
        lines->post();
        lines->edit();
        lines->fieldByName("BEDRAG").setAsString("125");
        lines->post();
        work.commit();
    }
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING || ' ' || BEDRAG FROM Pga_Monumenten WHERE NR = 1"),
              "Pannen 125.0000");
}

} // namespace

namespace {

// The host tables are those of the connection's current schema (the first of its search_path),
// as one database may hold several offices, each in a schema of its own: a table only a later
// schema on the path holds is missing, not borrowed from there, and what is read and written is
// the current schema's.
TEST(PostgresDriver, TheTablesAreThoseOfTheConnectionsCurrentSchema) {
    if (!testsupport::onPostgres()) {
        GTEST_SKIP() << "needs the PostgreSQL test cluster";
    }
    dbtest::TempDb later;
    later.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
               "VALUES (1, 1, '1', '1', 1, 'Later', 100)");
    const testsupport::PgTestDatabase current;
    // Its own schema first, then the other one's.
    std::string address = current.uri();
    const std::string path = "search_path%3D" + current.name();
    ASSERT_NE(address.find(path), std::string::npos) << address;
    address.insert(address.find(path) + path.size(), "%2C" + later.location());
    const auto openLines = [&](Session& s) {
        AliasInfo alias{"VESK13", "", JournalMode::Wal};
        alias.server = address;
        s.setAlias(alias);
        auto lines = dbtest::makeTable(s, "Tbl_Pga_Monumenten", "Pga_Monumenten");
        dbtest::declareLines(*lines);
        lines->open();
        return lines;
    };

    {
        Session s;
        try {
            openLines(s);
            ADD_FAILURE() << "opened the later schema's table";
        } catch (const EDatabaseError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("Pga_Monumenten"), std::string::npos) << m;
            EXPECT_NE(m.find("schema '" + current.name() + "'"), std::string::npos) << m;
        }
    }

    current.exec(testsupport::postgresSchema(dbtest::HostSchema));
    current.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
                 "VALUES (1, 1, '1', '1', 1, 'Eigen', 200)");
    Session s;
    auto lines = openLines(s);
    EXPECT_EQ(lines->fieldByName("OMSCHRIJVING").asString(), "Eigen");
    lines->edit();
    lines->fieldByName("OMSCHRIJVING").setAsString("Eigen dak");
    lines->post();
    lines->append();
    lines->fieldByName("ID").setAsInteger(1);
    lines->fieldByName("OMSCHRIJVING").setAsString("Nieuw");
    lines->post();
    EXPECT_EQ(current.first("SELECT string_agg(omschrijving, ',' ORDER BY nr) FROM pga_monumenten"),
              std::optional<std::optional<std::string>>(std::string("Eigen dak,Nieuw")));
    EXPECT_EQ(later.text("SELECT string_agg(omschrijving, ',' ORDER BY nr) FROM pga_monumenten"),
              "Later");
}

} // namespace
