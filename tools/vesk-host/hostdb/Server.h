#pragma once

// hostdb's calls of libpq, in one place: a build without PostgreSQL (the Windows one) has
// NoServer.cpp instead, and there every server address is an Error.

#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace hostdb::server {

// Connects with a libpq URI or "service=NAME" (the password from libpq's own places); Error
// naming the address when the server does not answer, refuses the login or lacks the database.
pg_conn* connect(const std::string& address);
void finish(pg_conn* connection) noexcept;
void clear(pg_result* result) noexcept;

// Commands that return no rows; Error "what: the server's message".
void exec(pg_conn* connection, const std::string& sql, const std::string& what);
// ROLLBACK, whatever state the connection is in.
void rollback(pg_conn* connection) noexcept;

void prepare(pg_conn* connection, const std::string& name, const std::string& sql, int parameters);
// Runs a prepared statement with its parameters in the text format (nothing for null); the
// result of a statement that succeeded, else an Error.
pg_result* run(pg_conn* connection, const std::string& name,
               const std::vector<std::optional<std::string>>& parameters);
void deallocate(pg_conn* connection, const std::string& name) noexcept;

int rows(const pg_result* result);
bool isNull(const pg_result* result, int row, int column);
const char* text(const pg_result* result, int row, int column);
enum class ColumnType { Integer, Number, Text };
ColumnType columnType(const pg_result* result, int column);

} // namespace hostdb::server
