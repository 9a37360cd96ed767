/*
 * Wraps libpq so that its callers see plain functions that throw Error instead of status codes. A
 * connection from connect goes through exec, or through prepare, run and deallocate, and ends with
 * finish. What run returns belongs to the caller, who reads it with rows, isNull, text and
 * columnType and then passes it to clear. Error texts are copied out of libpq's memory before the
 * result or connection holding them is freed.
 */
#include "Server.h"

#include "HostDb.h"

#include <libpq-fe.h>

namespace hostdb::server {

namespace {

// libpq's message on one line: its line breaks (and the indent after them) as one blank.
std::string trimmed(const std::string& text) {
    // A blank is only noted and gets written in front of the next character, so breaks at the
    // start or end leave nothing behind: "no route\n\tIs it up?\n" becomes "no route Is it up?".
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == '\n' || c == '\t' || (c == ' ' && blank)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty() && out.back() != ' ')
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The result's own message comes first; without a result, or with an empty message, the
// connection's last error is used. Call it while both are still alive.
std::string messageOf(const PGconn* connection, const PGresult* result) {
    const char* message = result != nullptr ? PQresultErrorMessage(result) : "";
    if (message == nullptr || *message == '\0')
        message = PQerrorMessage(connection);
    return trimmed(message != nullptr ? message : "");
}

// Frees the result on every way out of a function, also when an Error is thrown: the message is
// built before the destructor runs. PQclear accepts null.
struct ResultOwner {
    PGresult* result;
    ~ResultOwner() { PQclear(result); }
};

// Replaces libpq's default, which prints server notices on stderr among the program's own
// messages.
void ignoreNotice(void*, const char*) {}

} // namespace

pg_conn* connect(const std::string& address) {
    // The address's own settings win; a server that does not answer is given up after a while.
    const char* const keywords[] = {"connect_timeout", "fallback_application_name",
                                    "client_encoding", "dbname", nullptr};
    // The last argument of PQconnectdbParams makes it expand dbname as a whole URI or service
    // string. Later entries override earlier ones, so dbname has to stay last: an address with
    // connect_timeout=3 then beats the 10 here.
    const char* const values[] = {"10", "vesk-host", "UTF8", address.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr)
        throw Error("cannot connect to " + address + ": out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the text along with the connection.
        const std::string message = messageOf(connection, nullptr);
        PQfinish(connection);
        throw Error("cannot connect to " + address + ": " + message);
    }
    PQsetNoticeProcessor(connection, &ignoreNotice, nullptr);
    try {
        // As long as SQLite's busy timeout, then a clear error instead of a wait without end.
        exec(connection, "SET lock_timeout = 5000", "cannot set up the connection to " + address);
    } catch (...) {
        // The caller has not received the connection yet, so nobody else could close it.
        PQfinish(connection);
        throw;
    }
    return connection;
}

void finish(pg_conn* connection) noexcept {
    PQfinish(connection);
}

void clear(pg_result* result) noexcept {
    PQclear(result);
}

void exec(pg_conn* connection, const std::string& sql, const std::string& what) {
    // PQexec may return null when memory runs out; PQresultStatus reads that as a fatal error, so
    // it ends in the throw below as well.
    const ResultOwner r{PQexec(connection, sql.c_str())};
    const ExecStatusType status = PQresultStatus(r.result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(what + ": " + messageOf(connection, r.result));
}

void rollback(pg_conn* connection) noexcept {
    // The outcome is dropped on purpose: this runs during clean-up, where a second error would
    // hide the first.
    PQclear(PQexec(connection, "ROLLBACK"));
}

void prepare(pg_conn* connection, const std::string& name, const std::string& sql, int parameters) {
    // No parameter types are given, so the server infers them from the statement.
    const ResultOwner r{PQprepare(connection, name.c_str(), sql.c_str(), parameters, nullptr)};
    if (PQresultStatus(r.result) != PGRES_COMMAND_OK)
        throw Error("cannot prepare \"" + sql + "\": " + messageOf(connection, r.result));
}

pg_result* run(pg_conn* connection, const std::string& name,
               const std::vector<std::optional<std::string>>& parameters) {
    // These pointers borrow the strings in parameters, which outlive the call; a null pointer
    // stands for SQL NULL.
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& p : parameters)
        values.push_back(p ? p->c_str() : nullptr);
    // Null lengths and formats mean text parameters, and the final 0 asks for text results, which
    // text() relies on.
    PGresult* result = PQexecPrepared(connection, name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Only the failing path frees the result here; on success it passes to the caller.
        const ResultOwner r{result};
        throw Error("SQL error: " + messageOf(connection, result));
    }
    return result;
}

void deallocate(pg_conn* connection, const std::string& name) noexcept {
    // The name goes into the SQL unquoted and is folded to lower case, while PQprepare takes it
    // literally: use plain lower-case names.
    PQclear(PQexec(connection, ("DEALLOCATE " + name).c_str()));
}

int rows(const pg_result* result) {
    return PQntuples(result);
}

bool isNull(const pg_result* result, int row, int column) {
    return PQgetisnull(result, row, column) != 0;
}

const char* text(const pg_result* result, int row, int column) {
    // The pointer belongs to the result and dies with it. A null reads as an empty string, so ask
    // isNull to tell the two apart.
    return PQgetvalue(result, row, column);
}

ColumnType columnType(const pg_result* result, int column) {
    // The built-in types' fixed numbers (pg_type.oid).
    switch (PQftype(result, column)) {
    case 20: // bigint
    case 21: // smallint
    case 23: // integer
        return ColumnType::Integer;
    case 700:  // real
    case 701:  // double precision
    case 1700: // numeric
        return ColumnType::Number;
    default:
        return ColumnType::Text;
    }
}

} // namespace hostdb::server
