// A build without libpq: no server address can be connected to, so nothing else here is reached.

#include "HostDb.h"
#include "Server.h"

namespace hostdb::server {

// Fails with the same Error type as a real connection that did not come about, so callers need no
// special case for such a build. As no pg_conn is ever handed out here, the functions below have
// nothing to work on.
pg_conn* connect(const std::string& address) {
    throw Error("cannot connect to " + address + ": this build has no PostgreSQL support");
}
// Empty rather than throwing: an exception leaving a noexcept function would end the program.
void finish(pg_conn*) noexcept {}
void clear(pg_result*) noexcept {}
void exec(pg_conn*, const std::string&, const std::string& what) {
    throw Error(what + ": this build has no PostgreSQL support");
}
void rollback(pg_conn*) noexcept {}
void prepare(pg_conn*, const std::string&, const std::string&, int) {
    throw Error("this build has no PostgreSQL support");
}
pg_result* run(pg_conn*, const std::string&, const std::vector<std::optional<std::string>>&) {
    throw Error("this build has no PostgreSQL support");
}
void deallocate(pg_conn*, const std::string&) noexcept {}
int rows(const pg_result*) {
    // With isNull true and text empty, a result reads consistently as having no data.
    return 0;
}
bool isNull(const pg_result*, int, int) {
    return true;
}
const char* text(const pg_result*, int, int) {
    return "";
}
ColumnType columnType(const pg_result*, int) {
    return ColumnType::Text;
}

} // namespace hostdb::server
