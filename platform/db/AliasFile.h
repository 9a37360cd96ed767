#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform::db {

// How an alias's database keeps its journal: WAL on a local disk (the default), a rollback
// journal for a folder shared over the network, where WAL's shared memory does not work.
enum class JournalMode { Wal, Rollback };

// The file that holds all tables of an alias, inside the alias's folder.
inline constexpr const char* DatabaseFileName = "vesk.sqlite";

struct AliasInfo {
    std::string name;
    std::string folder; // a folder alias: the folder that holds DatabaseFileName
    JournalMode journal = JournalMode::Wal;
    // A server alias: the PostgreSQL connection string, a "postgresql://" URI or "service=NAME"
    // (libpq's own forms, handed over as written); empty for a folder.
    std::string server = {};
    bool isServer() const { return !server.empty(); }
};

// What an alias value (or the DIR of the host simulator) names. A value that begins like a URI
// ("scheme://") or with the keyword "service=" is a server's address and never a folder; a folder
// whose name begins so is written with a leading "./" or in full.
enum class AliasTarget {
    Folder,
    Server,     // a PostgreSQL URI or service name
    NotAFolder, // some other URI: nothing this program connects to, and no folder either
};
AliasTarget aliasTarget(std::string_view value);
// The value of a server alias as libpq takes it: the URI scheme and the "service" keyword in
// lower case, the rest as written.
std::string serverAddress(std::string_view value);
// Why a server address cannot be used, or empty when it can: a password written into it (a
// user:password@ in the URI, a password parameter) is refused, since libpq's own places hold
// it. The reason never repeats the password.
std::string serverAddressProblem(std::string_view address);

// The alias file: one alias a line, blank lines and lines starting with '#' ignored.
//
//   NAME=folder[;journal=rollback]          the folder as it stands, blanks around it dropped
//   NAME="folder"[;journal=rollback]        the folder exactly as quoted: \\ is a backslash,
//                                           \" a quote, nothing else is escaped
//   NAME=postgresql://host/dbname?...       a PostgreSQL database (quoted or not), or
//   NAME=service=NAME                       a service of libpq's service file
//
// The quoted form holds any folder name (";", "=", "#", quotes, backslashes, blanks at either
// end). An unquoted folder ends at the first ';'; a leading "~/" in it is the home folder. A
// relative folder is relative to the alias file's own folder. Options are case-insensitive; the
// journal is "wal" (the default) or "rollback", and only a folder has one.
//
// A line that names an alias but cannot be read (an unterminated quote, an unknown escape or
// option, text after the closing quote, a password in a server's address) makes that alias an
// error rather than some other folder.
struct AliasLine {
    AliasInfo info;
    int lineNumber = 0;
    std::string error;          // why the line cannot be used, empty when it can
    bool holdsPassword = false; // the error is a password in a server's address
};

// The aliases by upper-case name; a later line for the same alias replaces an earlier one.
std::map<std::string, AliasLine>
parseAliasFile(std::string_view text, const std::string& baseFolder, const std::string& homeFolder);

} // namespace platform::db
