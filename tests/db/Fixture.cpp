/*
 * Builds the throwaway databases, table declarations and seed rows that the database tests run on.
 * A TempDb creates the schema first and only then a session on it, either in a SQLite file or on a
 * PostgreSQL test database; whether pg_ is set decides the path in each helper. On SQLite, exec,
 * scalar and text open and close a connection of their own per call, so they see what is stored in
 * the file and not what a session still holds. The declare functions give a closed Table its
 * fields, and CursorParts assembles the pieces of a cursor from them.
 */
#include "Fixture.h"

#include "CursorFixture.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace dbtest {

using namespace platform::db;

// SQLite takes these desktop type names as they are and derives its own storage from words in
// them: INT gives integer, CHAR text and REAL floating point. As no key is declared exactly
// INTEGER, SQLite does not number the rows itself, so raw inserts must supply NR or ID. The index
// names contain a point and therefore need their quotes.
const char* const HostSchema = R"sql(
CREATE TABLE Belplichtige (ID AUTOINC INT, CORRESP_NAAM ALPHA CHAR(30), P_NAAM ALPHA CHAR(30),
    FISCAAL_PARTNER ALPHA CHAR(1), PRIMARY KEY (ID));
CREATE TABLE Pga_Monumenten (NR AUTOINC INT, ID LONG INT, AANGEVER ALPHA CHAR(1),
    CAT ALPHA CHAR(1), WONING LONG INT, OMSCHRIJVING ALPHA CHAR(70), BEDRAG MONEY REAL,
    PRIMARY KEY (NR));
CREATE INDEX "Pga_Monumenten.Index_Pga_Monumenten" ON Pga_Monumenten (ID, AANGEVER);
CREATE TABLE Pga_MonumentenAlg (ID LONG INT, AANDEELPARTNER MONEY REAL, AANGEVER ALPHA CHAR(1),
    PRIMARY KEY (ID));
CREATE INDEX "Pga_MonumentenAlg.Index_Pga_MonumentenAlg" ON Pga_MonumentenAlg (ID);
CREATE TABLE Tot_Pga (ID LONG INT, MONUM_CAT1 MONEY REAL, MONUM_CAT2 MONEY REAL,
    MONUMENTEN_AANDEELPAR MONEY REAL, MONUM_SUBS_CAT1 MONEY REAL, MONUM_SUBS_CAT2 MONEY REAL,
    DR_MONUM_CAT1 MONEY REAL, DR_MONUM_CAT2 MONEY REAL, PRIMARY KEY (ID));
CREATE INDEX "Tot_Pga.Index_Totalen" ON Tot_Pga (ID);
CREATE TABLE B_Totalen (NR AUTOINC INT, ID LONG INT, PGA_MONUMENTEN MONEY REAL, PRIMARY KEY (NR));
CREATE INDEX "B_Totalen.Index_Totalen" ON B_Totalen (ID);
CREATE TABLE P_Totalen (NR AUTOINC INT, ID LONG INT, PGA_MONUMENTEN MONEY REAL, PRIMARY KEY (NR));
CREATE INDEX "P_Totalen.Index_Totalen" ON P_Totalen (ID);
CREATE TABLE TotWoning (ID LONG INT, WOZ_CAT2 MONEY REAL, PRIMARY KEY (ID));
CREATE INDEX "TotWoning.Index_Totalen" ON TotWoning (ID);
CREATE TABLE B3Totaal (ID LONG INT, BEZITBEGIN_CAT3 MONEY REAL, PRIMARY KEY (ID));
CREATE INDEX "B3Totaal.Index_Totalen" ON B3Totaal (ID);
)sql";

namespace {

struct Raw {
    explicit Raw(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file);
        }
        // The sessions under test may hold a lock on the same file; this waits up to five seconds
        // for it instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
    }
    // SQLite refuses to close a connection that still has open statements, so scalar and text
    // finalize theirs before this runs.
    ~Raw() { sqlite3_close(db); }
    // A copy would close the same handle a second time.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    sqlite3* db = nullptr;
};

} // namespace

// The schema must be in place before otherSession is called, and pg_ must be set before it too,
// because alias reads it to choose between folder and server.
TempDb::TempDb(const std::string& schema) {
    if (testsupport::onPostgres()) {
        pg_ = std::make_unique<testsupport::PgTestDatabase>();
        pg_->exec(testsupport::postgresSchema(schema));
        session_ = otherSession();
        return;
    }
    {
        // The inner block closes this connection before the session is created.
        Raw raw(file());
        char* err = nullptr;
        if (sqlite3_exec(raw.db, schema.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases it; the exception could not use it
            // afterwards.
            const std::string message = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error("schema: " + message);
        }
    }
    session_ = otherSession();
}

TempDb::~TempDb() {
    // The session goes before the folder (or the database) does.
    session_.reset();
}

AliasInfo TempDb::alias(JournalMode journal) const {
    AliasInfo info{"VESK13", dir_.str(), journal};
    // On a server the folder is emptied, so the alias names one place only.
    if (pg_) {
        info.folder.clear();
        info.server = pg_->uri();
    }
    return info;
}

std::string TempDb::real(const std::string& name) const {
    if (!pg_) {
        return name;
    }
    std::string out = name;
    for (char& c : out) {
        // The cast matters for bytes above 127: tolower has no defined result for a negative char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Walks the text once, remembering which quote is open. Only characters inside double quotes are
// lowered, so "NR" = 'Dak' becomes "nr" = 'Dak'. A double quote inside a text constant does not
// open a name, and a doubled quote closes and reopens at once, which leaves the state right.
std::string TempDb::realSql(const std::string& sql) const {
    if (!pg_) {
        return sql;
    }
    std::string out = sql;
    char quote = 0;
    for (char& c : out) {
        if (quote == 0 && (c == '\'' || c == '"')) {
            quote = c;
        } else if (c == quote) {
            quote = 0;
        } else if (quote == '"') {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// Each call gives an independent session with the default write-ahead journal. A test that needs
// the rollback journal sets its own alias.
std::unique_ptr<Session> TempDb::otherSession() const {
    auto s = std::make_unique<Session>();
    s->setAlias(alias());
    return s;
}

void TempDb::exec(const std::string& sql) const {
    if (pg_) {
        // The tests' desktop types, and a row key for a table made on the way.
        pg_->exec(testsupport::postgresSchema(sql));
        return;
    }
    Raw raw(file());
    char* err = nullptr;
    if (sqlite3_exec(raw.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string message = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("exec: " + message + " in " + sql);
    }
}

std::int64_t TempDb::scalar(const std::string& sql) const {
    if (pg_) {
        const auto cell = pg_->first(sql);
        // The outer test is for no row at all and the inner one for a NULL in it; both count as 0,
        // as on SQLite.
        if (!cell || !*cell) {
            return 0;
        }
        // As SQLite reads a number as an integer: a fraction cut off.
        return static_cast<std::int64_t>(std::strtold((*cell)->c_str(), nullptr));
    }
    Raw raw(file());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(raw.db));
    }
    // Stays 0 when the query gives no row; SQLite also reads a NULL column as 0, so callers that
    // must tell these apart use text.
    std::int64_t v = 0;
    if (sqlite3_step(st) == SQLITE_ROW) {
        v = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return v;
}

std::string TempDb::text(const std::string& sql) const {
    if (pg_) {
        const auto cell = pg_->first(sql);
        return !cell ? "<none>" : *cell ? **cell : "<null>";
    }
    Raw raw(file());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(raw.db));
    }
    std::string v = "<none>";
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        // The pointer belongs to the statement and dies with it, so the text is copied into the
        // string before the finalize below.
        v = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(st);
    return v;
}

void declareClients(Table& t) {
    t.addField("ID", FieldType::AutoInc);
    t.addField("CORRESP_NAAM", FieldType::String, 30);
    t.addField("P_NAAM", FieldType::String, 30);
    t.addField("FISCAAL_PARTNER", FieldType::String, 1);
}

// Names and lengths follow the columns of Pga_Monumenten in HostSchema, so a change there has to
// be made here as well. The format shows amounts in whole units with grouping, while the stored
// decimals remain.
void declareLines(Table& t) {
    t.addField("NR", FieldType::AutoInc);
    t.addField("ID", FieldType::Integer);
    t.addField("AANGEVER", FieldType::String, 1);
    t.addField("CAT", FieldType::String, 1);
    t.addField("WONING", FieldType::Integer);
    t.addField("OMSCHRIJVING", FieldType::String, 70);
    t.addField("BEDRAG", FieldType::Currency).setDisplayFormat("#,0");
}

void declareShare(Table& t) {
    t.addField("ID", FieldType::Integer);
    t.addField("AANDEELPARTNER", FieldType::Currency);
    t.addField("AANGEVER", FieldType::String, 1);
}

void declareTotals(Table& t) {
    t.addField("ID", FieldType::Integer);
    for (const char* name : {"MONUM_CAT1", "MONUM_CAT2", "MONUMENTEN_AANDEELPAR", "MONUM_SUBS_CAT1",
                             "MONUM_SUBS_CAT2", "DR_MONUM_CAT1", "DR_MONUM_CAT2"}) {
        t.addField(name, FieldType::Currency).setDisplayFormat("#,0");
    }
}

// Fits both B_Totalen and P_Totalen, which have the same three columns.
void declareFinalTotals(Table& t) {
    t.addField("NR", FieldType::AutoInc);
    t.addField("ID", FieldType::Integer);
    t.addField("PGA_MONUMENTEN", FieldType::Currency).setDisplayFormat("#,0");
}

// The table comes back closed and without fields; the caller declares them and then opens it.
std::unique_ptr<Table> makeTable(Session& s, const std::string& name,
                                 const std::string& tableName) {
    auto t = std::make_unique<Table>(name, &s);
    t->setDatabaseName("VESK13");
    t->setTableName(tableName);
    return t;
}

// The settings are copied in the initialiser, before the body changes them. Nested objects
// therefore restore correctly, each putting back what it found.
DutchFormats::DutchFormats()
    : saved_(formatSettings()) {
    formatSettings().decimalSeparator = ',';
    formatSettings().thousandSeparator = '.';
}
// Runs on an exception or an early return from a failed assertion too, so the next test does not
// inherit the Dutch separators.
DutchFormats::~DutchFormats() {
    formatSettings() = saved_;
}

const char* const CursorSeed = R"sql(
INSERT INTO Belplichtige (ID, CORRESP_NAAM) VALUES (1, 'Een'), (2, 'Twee'), (3, 'Drie');
INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) VALUES
    (1, 1, '1', '1', 1, 'Dak', 100), (2, 1, '1', '2', 1, 'Gevel', 200),
    (3, 1, '2', '1', 1, 'Partner', 300), (4, 1, '1', '3', 1, 'Subsidie', 40),
    (5, 2, '1', '1', 1, 'Ander', 500), (6, 1, '1', '4', 2, 'Subsidie 2', 60),
    (7, 1, '1', '1', 1, NULL, 70);
)sql";

namespace {

// Makes and declares the table in one expression, which the member initialiser of CursorParts
// needs.
std::unique_ptr<Table> declaredLines(Session& s, const std::string& name,
                                     const std::string& tableName) {
    auto t = makeTable(s, name, tableName);
    declareLines(*t);
    return t;
}

} // namespace

// Members are built in the order of their declaration in the class, not of this list: the two
// names first, then declared, label, stored and reader. Each uses earlier ones, so moving a
// declaration could hand over an object that does not exist yet. The declared table is never
// opened here; the reader takes only its fields, while the rows come through stored.
CursorParts::CursorParts(TempDb& db)
    : declared(declaredLines(db.session(), component, tableName))
    , stored(db.session().database("VESK13"), tableName, label)
    , reader(stored, declared->fields()) {}

} // namespace dbtest
