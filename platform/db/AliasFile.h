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
    std::string folder;
    JournalMode journal = JournalMode::Wal;
};

// The alias file: one alias a line, blank lines and lines starting with '#' ignored.
//
//   NAME=folder[;journal=rollback]          the folder as it stands, blanks around it dropped
//   NAME="folder"[;journal=rollback]        the folder exactly as quoted: \\ is a backslash,
//                                           \" a quote, nothing else is escaped
//
// The quoted form holds any folder name (";", "=", "#", quotes, backslashes, blanks at either
// end). An unquoted folder ends at the first ';'; a leading "~/" in it is the home folder. A
// relative folder is relative to the alias file's own folder. Options are case-insensitive; the
// journal is "wal" (the default) or "rollback".
//
// A line that names an alias but cannot be read (an unterminated quote, an unknown escape or
// option, text after the closing quote) makes that alias an error rather than some other folder.
struct AliasLine {
    AliasInfo info;
    int lineNumber = 0;
    std::string error; // why the line cannot be used, empty when it can
};

// The aliases by upper-case name; a later line for the same alias replaces an earlier one.
std::map<std::string, AliasLine>
parseAliasFile(std::string_view text, const std::string& baseFolder, const std::string& homeFolder);

} // namespace platform::db
