/*
 * Lets tests with SQLite-style schema scripts run on a PostgreSQL server. One half rewrites script
 * text: it is split into statements, triggers become a function plus a trigger, column types are
 * mapped, and tables get a row number column. The other half gives a test its own schema, named
 * after the process and a counter, reached through a URI that carries the schema as search path
 * and application name; the schema is dropped with the object. Without DZ_WITH_POSTGRES the
 * rewriting still works, but constructing a database throws.
 */
#include "PgTestDb.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#ifdef DZ_WITH_POSTGRES
#include <libpq-fe.h>
#endif

namespace testsupport {

// Unset and empty both mean SQLite. Another value throws, so a misspelt driver cannot quietly run
// the tests on the wrong one.
TestDriver testDriver() {
    const char* value = std::getenv("DZ_TEST_DRIVER");
    const std::string name = value ? value : "";
    if (name.empty() || name == "sqlite") {
        return TestDriver::Sqlite;
    }
    if (name == "postgres") {
        return TestDriver::Postgres;
    }
    throw std::runtime_error("DZ_TEST_DRIVER is '" + name + "': it must be sqlite or postgres");
}

namespace {

// Whether the text ends with the word, trailing blanks aside. The word must be given in upper
// case, since only the text is converted. "x; end " ends with END; "APPEND" does not, because a
// letter precedes it.
bool endsWithWord(const std::string& text, const std::string& word) {
    std::size_t end = text.find_last_not_of(" \t\r\n");
    // Keeps the unsigned subtraction below from wrapping when the text is shorter than the word.
    if (end == std::string::npos || end + 1 < word.size()) {
        return false;
    }
    const std::size_t start = end + 1 - word.size();
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (std::toupper(static_cast<unsigned char>(text[start + k])) != word[k]) {
            return false;
        }
    }
    return start == 0 ||
           !(std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_');
}

bool startsTrigger(const std::string& text) {
    static const std::regex trigger(R"(^\s*CREATE\s+TRIGGER\b)",
                                    std::regex::ECMAScript | std::regex::icase);
    return std::regex_search(text, trigger);
}

// The statements of a text, split at the semicolons outside quotes; a trigger of SQLite's form
// (CREATE TRIGGER ... BEGIN ...; END) stays whole.
std::vector<std::string> statements(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            // A doubled quote inside a string closes it and reopens it at once, so 'it''s; fine'
            // is not split.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && (!startsTrigger(current) || endsWithWord(current, "END"))) {
            // In "CREATE TRIGGER ... BEGIN DELETE FROM a; END; SELECT 1" the first semicolon stays
            // in the text, as END has not been reached; the second one ends the trigger. The
            // separating semicolon itself is not kept.
            out.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // A last statement needs no semicolon; blanks after the last one are not a statement.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) {
        out.push_back(current);
    }
    return out;
}

// A trigger of SQLite's form as a PostgreSQL trigger and its function: SELECT RAISE(ABORT,
// 'why') becomes RAISE EXCEPTION 'why', other statements stand as written.
std::optional<std::string> postgresTrigger(const std::string& statement) {
    // Groups: 1 name, 2 timing, 3 event, 4 table, 5 the optional WHEN condition, 6 the body.
    // [\s\S] is used because the dot does not match line breaks.
    static const std::regex form(
        R"(^\s*CREATE\s+TRIGGER\s+(\w+)\s+(BEFORE|AFTER)\s+(INSERT|DELETE|UPDATE(?:\s+OF\s+[\w\s,]+?)?))"
        R"(\s+ON\s+(\w+)(?:\s+FOR\s+EACH\s+ROW)?(?:\s+WHEN\s+([\s\S]*?))?\s+BEGIN\s+([\s\S]*?);?\s*END\s*$)",
        std::regex::ECMAScript | std::regex::icase);
    // Group 1 keeps the message with its quotes, so it can follow RAISE EXCEPTION unchanged.
    static const std::regex raise(
        R"(^\s*SELECT\s+RAISE\s*\(\s*(?:ABORT|FAIL|ROLLBACK)\s*,\s*('(?:[^']|'')*')\s*\)\s*$)",
        std::regex::ECMAScript | std::regex::icase);
    std::smatch m;
    if (!std::regex_match(statement, m, form)) {
        // Empty means "not such a trigger", and the caller goes on to its next rule.
        return std::nullopt;
    }
    const std::string name = m[1].str();
    std::string body;
    // The splitter took the semicolons away, so each part gets one back.
    for (const std::string& part : statements(m[6].str())) {
        std::smatch r;
        body +=
            std::regex_match(part, r, raise) ? "RAISE EXCEPTION " + r[1].str() + "; " : part + "; ";
    }
    // The condition moves into the function as an IF around the body alone. The RETURN stays
    // outside it, so a row that fails the condition still goes through.
    if (m[5].matched) {
        body = "IF " + m[5].str() + " THEN " + body + "END IF; ";
    }
    // On PostgreSQL a BEFORE row trigger that returns null cancels the operation. NEW is null on
    // DELETE, so OLD is returned there and NEW otherwise.
    return "CREATE FUNCTION dz_trigger_" + name +
           "() RETURNS trigger LANGUAGE plpgsql AS $dz$BEGIN " + body +
           "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END$dz$; CREATE TRIGGER " +
           name + " " + m[2].str() + " " + m[3].str() + " ON " + m[4].str() +
           " FOR EACH ROW EXECUTE FUNCTION dz_trigger_" + name + "()";
}

// DROP TRIGGER [IF EXISTS] name: on PostgreSQL a trigger belongs to its table.
std::optional<std::string> postgresDropTrigger(const std::string& statement) {
    static const std::regex form(R"(^\s*DROP\s+TRIGGER\s+(IF\s+EXISTS\s+)?(\w+)\s*$)",
                                 std::regex::ECMAScript | std::regex::icase);
    std::smatch m;
    if (!std::regex_match(statement, m, form)) {
        return std::nullopt;
    }
    // PostgreSQL folds the unquoted name to lower case when the trigger is made, hence the lower()
    // in the lookup and the drop. The trigger goes before its function, because it depends on it.
    const std::string name = m[2].str();
    // Only the current schema's: other tests' schemas may hold a trigger of the same name.
    return "DO $dz$DECLARE t regclass; BEGIN FOR t IN SELECT g.tgrelid::regclass FROM "
           "pg_catalog.pg_trigger g JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid WHERE "
           "g.tgname = lower('" +
           name +
           "') AND c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = "
           "current_schema()) LOOP EXECUTE format('DROP TRIGGER %I ON %s', lower('" +
           name + "'), t); END LOOP; END$dz$; DROP FUNCTION IF EXISTS dz_trigger_" + name + "()";
}

std::string withPostgresTypesImpl(std::string s) {
    using std::regex;
    const auto icase = regex::ECMAScript | regex::icase;
    // For example ALPHA CHAR(30) becomes varchar(30), LONG INT becomes integer and MONEY REAL
    // becomes numeric(19,4), whatever their case.
    s = std::regex_replace(s, regex(R"(\bALPHA\s+CHAR\s*\((\d+)\))", icase), "varchar($1)");
    s = std::regex_replace(s, regex(R"(\b(AUTOINC|LONG)\s+INT\b)", icase), "integer");
    s = std::regex_replace(s, regex(R"(\bMONEY\s+REAL\b)", icase), "numeric(19,4)");
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Inserts text before the last closing parenthesis.
void beforeLastParen(std::string& s, const std::string& text) {
    // For a CREATE TABLE this is normally the end of the column list, so the text is added as a
    // last column. Text without a parenthesis stays as it is.
    const auto paren = s.rfind(')');
    if (paren != std::string::npos) {
        s.insert(paren, text);
    }
}

} // namespace

std::string postgresTypes(std::string text) {
    return withPostgresTypesImpl(std::move(text));
}

// Translates a script statement by statement. "CREATE TABLE A (ID LONG INT)" becomes "CREATE TABLE
// A (ID integer, dz_row bigint GENERATED ALWAYS AS IDENTITY UNIQUE);". A table must come before
// its indexes in the script: whether an index gets dz_row depends on the keyless tables seen so
// far.
std::string postgresSchema(std::string_view desktopDdl) {
    // The back reference asks for a closing quote exactly where there was an opening one.
    const std::regex createTable(R"(^\s*CREATE\s+TABLE\s+("?)(\w+)\1)",
                                 std::regex::ECMAScript | std::regex::icase);
    const std::regex createIndex(R"(^\s*CREATE\s+(UNIQUE\s+)?INDEX\s+.*\bON\s+("?)(\w+)\2)",
                                 std::regex::ECMAScript | std::regex::icase);
    const std::regex withoutRowid(R"(\)\s*WITHOUT\s+ROWID\s*$)",
                                  std::regex::ECMAScript | std::regex::icase);
    std::vector<std::string> keyless; // tables without a row key, in lower case
    std::string out;
    static const std::regex beginImmediate(R"(^\s*BEGIN\s+(IMMEDIATE|EXCLUSIVE|DEFERRED)\s*$)",
                                           std::regex::ECMAScript | std::regex::icase);
    for (std::string s : statements(desktopDdl)) {
        // Triggers are taken out first, so the type and table rules below do not touch their
        // bodies.
        if (const auto trigger = postgresTrigger(s)) {
            out += *trigger + ";";
            continue;
        }
        if (const auto drop = postgresDropTrigger(s)) {
            out += *drop + ";";
            continue;
        }
        // PostgreSQL's BEGIN does not accept these SQLite locking words.
        if (std::regex_match(s, beginImmediate)) {
            out += "BEGIN;";
            continue;
        }
        s = postgresTypes(s);
        std::smatch m;
        if (std::regex_search(s, m, createTable)) {
            if (std::regex_search(s, withoutRowid)) {
                // Such a table gets no dz_row, so its indexes must not name that column; the list
                // remembers this for them.
                keyless.push_back(lower(m[2].str()));
                s = std::regex_replace(s, withoutRowid, ")");
            } else {
                beforeLastParen(s, ", dz_row bigint GENERATED ALWAYS AS IDENTITY UNIQUE");
            }
        } else if (std::regex_search(s, m, createIndex)) {
            // Lower case on both sides, so an index on FOO finds the table created as Foo.
            const std::string table = lower(m[3].str());
            if (std::find(keyless.begin(), keyless.end(), table) == keyless.end()) {
                beforeLastParen(s, ", dz_row");
            }
        }
        out += s + ";";
    }
    return out;
}

namespace {

#ifdef DZ_WITH_POSTGRES
// Bytes outside the plain set become % and two hex digits, a blank for example %20. Without this
// an & or = inside a value would be read as part of the URI's own syntax. The slash stays, so a
// socket folder remains readable.
std::string percentEncoded(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string e;
    for (const char ch : text) {
        // Unsigned, because isalnum and the shift below would go wrong on a negative char.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            e += ch;
        } else {
            e += '%';
            e += hex[c >> 4];
            e += hex[c & 15];
        }
    }
    return e;
}
#endif

// The URI of `database` on the server `connection` names, its other settings kept; `schema`,
// when given, becomes the connection's only schema (first of its search_path, so where tables
// are made and found) and its application name.
std::string uriOf(std::string_view connection, std::string_view database, std::string_view schema) {
#ifdef DZ_WITH_POSTGRES
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(connection).c_str(), &error);
    PQfreemem(error);
    // An empty result tells the caller that the connection string could not be parsed.
    if (options == nullptr) {
        return {};
    }
    std::string query;
    std::string commandLine; // the server options ("-c name=value ...")
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string_view keyword = o->keyword;
        // libpq lists every setting it knows; those not given in the string have a null value. The
        // database name goes into the path instead, and a schema replaces the application name.
        if (o->val == nullptr || keyword == "dbname" ||
            (!schema.empty() && keyword == "application_name")) {
            continue;
        }
        // Held back so that the search path can be added to the same value: the URI should carry a
        // single options parameter.
        if (keyword == "options") {
            commandLine = o->val;
            continue;
        }
        query += (query.empty() ? "?" : "&") + std::string(keyword) + "=" + percentEncoded(o->val);
    }
    PQconninfoFree(options);
    if (!schema.empty()) {
        // Added last, so it overrides a search_path already among the options. For schema
        // dz_t_12_1 and no other options, the parameter reads options=-csearch_path%3Ddz_t_12_1.
        commandLine +=
            (commandLine.empty() ? "" : " ") + std::string("-csearch_path=") + std::string(schema);
        query +=
            (query.empty() ? "?" : "&") + std::string("application_name=") + percentEncoded(schema);
    }
    if (!commandLine.empty()) {
        query +=
            (query.empty() ? "?" : "&") + std::string("options=") + percentEncoded(commandLine);
    }
    return "postgresql:///" + percentEncoded(database) + query;
#else
    (void)connection;
    (void)database;
    (void)schema;
    return {};
#endif
}

} // namespace

// With no schema given, the connection's own options and application name are kept.
std::string postgresUri(std::string_view connection, std::string_view database) {
    return uriOf(connection, database, {});
}

#ifdef DZ_WITH_POSTGRES

struct PgTestDatabase::Conn {
    explicit Conn(const std::string& conninfo)
        : pg(PQconnectdb(conninfo.c_str())) {
        if (pg == nullptr || PQstatus(pg) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the connection that owns the message. The
            // connection must be closed here, as a destructor does not run when its constructor
            // throws.
            const std::string message = pg ? PQerrorMessage(pg) : "out of memory";
            PQfinish(pg);
            throw std::runtime_error("cannot connect to the test server: " + message);
        }
        // Keeps notices, such as those of DROP ... IF EXISTS, out of the test output.
        PQclear(PQexec(pg, "SET client_min_messages = warning"));
    }
    ~Conn() { PQfinish(pg); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    using Result = std::unique_ptr<PGresult, Clear>;

    // The text may hold several statements; PQexec runs them in turn and returns the last result.
    // A null result counts as a failure, and the exception carries the SQL.
    Result run(const std::string& sql) const {
        Result r(PQexec(pg, sql.c_str()));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw std::runtime_error("exec: " + std::string(PQerrorMessage(pg)) + " in " + sql);
        }
        return r;
    }

    PGconn* pg = nullptr;
};

namespace {

std::string serverSetting() {
    const char* value = std::getenv("DZ_TEST_PG");
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(
            "DZ_TEST_DRIVER=postgres needs DZ_TEST_PG, the connection string of a test cluster "
            "(scripts/pg-cluster run ... starts one)");
    }
    return value;
}

} // namespace

PgTestDatabase::PgTestDatabase() {
    static std::atomic<int> counter{0};
    // The process number separates test programs running side by side, the counter the databases
    // within one. The first of process 4711 is dz_t_4711_1.
    name_ = "dz_t_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const std::string server = serverSetting();
    Conn admin(server);
    // A schema of its own in the server's database: made and dropped in milliseconds, where a
    // database's DROP forces a checkpoint (seconds on a cluster with fsync on).
    const char* database = PQdb(admin.pg);
    uri_ = uriOf(server, database ? database : "", name_);
    if (uri_.empty()) {
        throw std::runtime_error("DZ_TEST_PG cannot be read as a connection string");
    }
    // The DROP clears a schema left behind by an earlier process that had the same number.
    admin.run("DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_);
}

PgTestDatabase::~PgTestDatabase() {
    // The object's own connection closes first, so it cannot hold up the drop.
    conn_.reset();
    try {
        // A fresh connection on the plain server setting: its application name is not the
        // schema's. Errors are caught below because a destructor must not throw.
        Conn admin(serverSetting());
        // Connections still open to it end first (a transaction left open would hold the drop),
        // as DROP DATABASE ... WITH (FORCE) ends them.
        admin.run("SELECT pg_terminate_backend(pid, 5000) FROM pg_catalog.pg_stat_activity "
                  "WHERE application_name = '" +
                  name_ + "' AND pid <> pg_backend_pid()");
        admin.run("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
    } catch (const std::exception&) {
        // The cluster goes at the end of the run, and its schemas with it.
    }
}

// Connects on first use and again after disconnect(). The reference is valid until the connection
// is reset.
PgTestDatabase::Conn& PgTestDatabase::conn() const {
    if (!conn_) {
        conn_ = std::make_unique<Conn>(uri_);
    }
    return *conn_;
}

void PgTestDatabase::exec(const std::string& sql) const {
    conn().run(sql);
}

// The outer optional is empty when there is no row or column, the inner one when the value is
// null. Other values come back as text in SQLite's manner, so tests can expect the same strings
// from both drivers.
std::optional<std::optional<std::string>> PgTestDatabase::first(const std::string& sql) const {
    const Conn::Result r = conn().run(sql);
    if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0) {
        return std::nullopt;
    }
    if (PQgetisnull(r.get(), 0, 0)) {
        return std::optional<std::string>();
    }
    std::string text = PQgetvalue(r.get(), 0, 0);
    constexpr Oid Bool = 16;
    constexpr Oid Numeric = 1700;
    if (PQftype(r.get(), 0) == Bool) {
        // PostgreSQL writes t and f where SQLite has 1 and 0.
        text = text == "t" ? "1" : "0";
    } else if (PQftype(r.get(), 0) == Numeric && text.find('.') != std::string::npos) {
        // As SQLite writes a stored real: 100.0, 12.5.
        while (text.back() == '0' && text[text.size() - 2] != '.') {
            text.pop_back();
        }
    }
    return std::optional<std::string>(std::move(text));
}

// Ends the session; the schema and its data stay, and the next exec or first connects anew.
void PgTestDatabase::disconnect() const {
    conn_.reset();
}

#else

// An empty definition, so that the destructor below can destroy conn_ with a complete type.
struct PgTestDatabase::Conn {};

// Since this throws, no object comes into being; the members below just complete the class for the
// linker.
PgTestDatabase::PgTestDatabase() {
    throw std::runtime_error("DZ_TEST_DRIVER=postgres: this build has no PostgreSQL driver");
}
PgTestDatabase::~PgTestDatabase() = default;
PgTestDatabase::Conn& PgTestDatabase::conn() const {
    throw std::runtime_error("this build has no PostgreSQL driver");
}
void PgTestDatabase::exec(const std::string&) const {}
std::optional<std::optional<std::string>> PgTestDatabase::first(const std::string&) const {
    return std::nullopt;
}
void PgTestDatabase::disconnect() const {}

#endif

} // namespace testsupport
