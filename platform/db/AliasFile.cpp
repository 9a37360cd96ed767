/*
 * Turns the text of an alias file into a map from upper-cased alias name to a parsed line, which
 * carries a folder or server address, or else an error text. parseAliasFile hands what follows the
 * first '=' of a line to readValue, which removes quotes, lets aliasTarget choose between folder
 * and server, and passes the remainder to readOptions. Errors travel as strings, empty meaning
 * success, so a bad line does not stop the ones after it. Nothing here opens a file or checks that
 * a folder exists.
 */
#include "AliasFile.h"

#include "Text.h"

#include <cctype>
#include <vector>

namespace platform::db {

namespace {

// Whether an alias folder names its place in full. On Windows also a drive ("D:\Vesk", "Z:/srv")
// or a share ("\\server\vesk"); only a relative folder is read against the config file's.
bool isAbsoluteFolder(const std::string& folder) {
#ifdef _WIN32
    // The cast matters: std::isalpha is undefined for negative char values, which bytes outside
    // ASCII can be.
    if (folder.size() >= 2 && folder[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(folder[0]))) {
        return true;
    }
    if (folder.front() == '\\') {
        return true;
    }
#endif
    // front() needs a non-empty folder; readValue has already refused an empty one.
    return folder.front() == '/';
}

// Carriage return is in the set, so trim also cleans lines that end in CR LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads the options after the folder ("; journal = rollback ; ..."); returns the error text.
std::string readOptions(std::string_view rest, AliasInfo& info) {
    while (!rest.empty()) {
        // Can fail only on the first pass, for text behind a closing quote: later passes start at
        // a ';' that find has located.
        if (rest.front() != ';') {
            return "unexpected text '" + std::string(rest) + "' after the folder";
        }
        rest.remove_prefix(1);
        const auto end = rest.find(';');
        const std::string_view option = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // Lets a closing or doubled ';' pass, as in "; journal=wal ;".
        if (option.empty()) {
            continue;
        }
        const auto eq = option.find('=');
        const std::string key = detail::toUpper(
            std::string(trim(option.substr(0, eq == option.npos ? option.size() : eq))));
        // An option without '=' gets an empty value, so a bare "journal" ends as an unknown
        // option.
        const std::string value = eq == option.npos
                                      ? std::string()
                                      : detail::toUpper(std::string(trim(option.substr(eq + 1))));
        // Relies on readValue having stored the server in info before the options are read.
        if (key == "JOURNAL" && info.isServer()) {
            return "the journal option is for a folder; a server keeps its own";
        }
        if (key == "JOURNAL" && value == "ROLLBACK") {
            info.journal = JournalMode::Rollback;
        } else if (key == "JOURNAL" && value == "WAL") {
            info.journal = JournalMode::Wal;
        } else {
            return "unknown option '" + std::string(option) + "'";
        }
    }
    return {};
}

// The scheme of a value that begins like a URI ("name://"), or empty. A single letter is a drive
// ("C://data" on Windows), not a scheme.
std::string_view uriScheme(std::string_view value) {
    const auto sep = value.find("://");
    if (sep == std::string_view::npos || sep < 2 ||
        !std::isalpha(static_cast<unsigned char>(value.front()))) {
        return {};
    }
    for (const char c : value.substr(0, sep)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return value.substr(0, sep);
}

// The length of a leading "service =" keyword (any case, blanks around the '='), or 0.
std::size_t serviceKeyword(std::string_view value) {
    constexpr std::string_view Word = "service";
    // The length test demands at least one character after the word, since "service" alone can
    // hold no '='.
    if (value.size() <= Word.size() ||
        !detail::equalsNoCase(std::string(value.substr(0, 7)), std::string(Word))) {
        return 0;
    }
    std::size_t i = Word.size();
    while (i < value.size() && isBlank(value[i])) {
        ++i;
    }
    // For "service = vesk" the '=' is at index 8 and the result is 9; "services" stops at the 's'
    // and gives 0.
    return i < value.size() && value[i] == '=' ? i + 1 : 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A URI component with its %XX escapes decoded, as libpq reads it.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or malformed escape is copied as it stands. "%41" becomes 4 * 16 + 1 = 65,
        // the letter A, whereas "%4" stays "%4".
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The keywords of a libpq keyword/value string ("service=vesk sslmode='require'"), as far as
// they can be read; what cannot be read is left for libpq to report.
std::vector<std::string> connectionKeywords(std::string_view text) {
    // The values are skipped, not stored, but must be scanned exactly: "options='a b=c'" has to
    // yield "options" alone, not "b" as well.
    std::vector<std::string> keywords;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
    };
    while (true) {
        skipBlanks();
        if (i >= text.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]) && text[i] != '=') {
            ++i;
        }
        std::string keyword(text.substr(start, i - start));
        skipBlanks();
        // A word without '=' ends the scan; the keywords found before it are still returned.
        if (i >= text.size() || text[i] != '=') {
            break;
        }
        ++i;
        skipBlanks();
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                // Steps over the escaped character too, so that \' does not end the value.
                if (text[i] == '\\') {
                    ++i;
                }
            }
            // Passes the closing quote. Without one, i ends beyond the text, which the >= test at
            // the top of the loop catches.
            ++i;
        } else {
            while (i < text.size() && !isBlank(text[i])) {
                if (text[i] == '\\') {
                    ++i;
                }
                ++i;
            }
        }
        keywords.push_back(std::move(keyword));
    }
    return keywords;
}

// Also serves as a marker: parseAliasFile compares the error with this text to set holdsPassword,
// so it must be returned unchanged.
const char* const PasswordAdvice =
    "a password may not stand in the alias: libpq reads it from ~/.pgpass (or the file "
    "PGPASSFILE names), the service file or PGPASSWORD";

// The folder (or server) of one line's value and its options; returns the error text.
std::string readValue(std::string_view value, AliasInfo& info, const std::string& homeFolder) {
    value = trim(value);
    std::string_view rest;
    std::string target;
    bool quoted = false;
    if (!value.empty() && value.front() == '"') {
        quoted = true;
        std::size_t i = 1;
        bool closed = false;
        while (i < value.size()) {
            const char c = value[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\') {
                if (i >= value.size() || (value[i] != '\\' && value[i] != '"')) {
                    return "a backslash in a quoted folder must be followed by \\ or \"";
                }
                target += value[i++];
                continue;
            }
            target += c;
        }
        if (!closed) {
            return "the quoted folder has no closing quote";
        }
        rest = trim(value.substr(i));
    } else {
        // Unquoted, the first ';' ends the folder; a folder with a ';' in its name has to be
        // quoted.
        const auto semi = value.find(';');
        target = std::string(trim(value.substr(0, semi)));
        rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
    }
    if (target.empty()) {
        return "the folder is empty";
    }
    // The choice is made on the unquoted text, so a server address may stand in quotes as well.
    switch (aliasTarget(target)) {
    case AliasTarget::Server:
        info.server = serverAddress(target);
        if (std::string problem = serverAddressProblem(info.server); !problem.empty()) {
            // Clears the refused address so that a password does not stay behind in the result.
            info.server.clear();
            return problem;
        }
        break;
    case AliasTarget::NotAFolder:
        return "'" + std::string(uriScheme(target)) +
               "://' is no address of a database server this program knows (a PostgreSQL server "
               "is written postgresql://...), and no folder either: a folder whose name begins "
               "like that is written with ./ in front";
    case AliasTarget::Folder:
        info.folder = std::move(target);
        // Only "~" itself or "~/..." is expanded: with home "/home/u", "~/db" gives "/home/u/db".
        // A quoted tilde is an ordinary character, and without a home folder the value stays
        // relative.
        if (!quoted && info.folder.front() == '~' &&
            (info.folder.size() == 1 || info.folder[1] == '/') && !homeFolder.empty()) {
            info.folder = homeFolder + info.folder.substr(1);
        }
        break;
    }
    return readOptions(rest, info);
}

} // namespace

// A scheme is looked for first, and an unfamiliar one is refused rather than taken for a folder.
// Without a scheme, a leading "service =" means a server, and the rest are folders.
AliasTarget aliasTarget(std::string_view value) {
    value = trim(value);
    if (const std::string_view scheme = uriScheme(value); !scheme.empty()) {
        const std::string lower = detail::toUpper(std::string(scheme));
        return lower == "POSTGRESQL" || lower == "POSTGRES" ? AliasTarget::Server
                                                            : AliasTarget::NotAFolder;
    }
    return serviceKeyword(value) > 0 ? AliasTarget::Server : AliasTarget::Folder;
}

// Expects a value that aliasTarget calls a server. Only the scheme or the word "service" is
// lowered, as the rest may depend on case: "SERVICE=Vesk" becomes "service=Vesk".
std::string serverAddress(std::string_view value) {
    value = trim(value);
    std::string out(value);
    const std::size_t prefix =
        uriScheme(value).empty() ? std::string_view("service").size() : uriScheme(value).size();
    for (std::size_t i = 0; i < prefix && i < out.size(); ++i) {
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
    return out;
}

// Looks only for a password, in the user part, the query or the keywords; an empty result does not
// mean that the address is otherwise valid.
std::string serverAddressProblem(std::string_view address) {
    address = trim(address);
    if (const std::string_view scheme = uriScheme(address); !scheme.empty()) {
        // The 3 skips "://"; uriScheme has made sure that it follows the scheme.
        const std::string_view afterScheme = address.substr(scheme.size() + 3);
        const std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?"));
        // Only a colon before the last '@' marks a password; in "user@host:5432" the colon belongs
        // to the port.
        if (const auto at = authority.rfind('@');
            at != std::string_view::npos &&
            authority.substr(0, at).find(':') != std::string_view::npos) {
            return PasswordAdvice;
        }
        if (const auto query = afterScheme.find('?'); query != std::string_view::npos) {
            std::string_view params = afterScheme.substr(query + 1);
            while (!params.empty()) {
                const auto amp = params.find('&');
                const std::string_view param = params.substr(0, amp);
                params =
                    amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
                // Decoded before comparing, because an escaped name means the same to libpq:
                // "%70assword" is "password", as 7 * 16 + 0 = 112 is 'p'.
                const std::string key = percentDecoded(param.substr(0, param.find('=')));
                if (detail::equalsNoCase(std::string(trim(key)), "password")) {
                    return PasswordAdvice;
                }
            }
        }
        return {};
    }
    for (const std::string& keyword : connectionKeywords(address)) {
        if (detail::equalsNoCase(keyword, "password")) {
            return PasswordAdvice;
        }
    }
    return {};
}

std::map<std::string, AliasLine> parseAliasFile(std::string_view text,
                                                const std::string& baseFolder,
                                                const std::string& homeFolder) {
    std::map<std::string, AliasLine> aliases;
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before lines are skipped, so blank and comment lines count and the first line is
        // 1.
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first '=' splits the line, so a value such as "service=vesk" keeps its own.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue; // names no alias
        }
        AliasLine entry;
        entry.lineNumber = number;
        entry.info.name = std::string(trim(line.substr(0, eq)));
        if (entry.info.name.empty()) {
            continue;
        }
        if (line.substr(eq + 1).find_first_not_of(" \t") == std::string_view::npos) {
            entry.error = "the folder is empty";
        } else {
            entry.error = readValue(line.substr(eq + 1), entry.info, homeFolder);
        }
        entry.holdsPassword = entry.error == PasswordAdvice;
        // Servers are left out, since a base folder in front would spoil the address. With base
        // "/etc/vesk", the folder "data" becomes "/etc/vesk/data".
        if (entry.error.empty() && !entry.info.isServer() && !isAbsoluteFolder(entry.info.folder)) {
            entry.info.folder = baseFolder + "/" + entry.info.folder;
        }
        // Names that differ only in case share a key, and the last line wins even when it holds an
        // error; info.name keeps the spelling of the file.
        aliases[detail::toUpper(entry.info.name)] = std::move(entry);
    }
    return aliases;
}

} // namespace platform::db
