#include "AliasFile.h"

#include "Text.h"

#include <cctype>

namespace platform::db {

namespace {

// Whether an alias folder names its place in full. On Windows also a drive ("D:\Vesk", "Z:/srv")
// or a share ("\\server\vesk"); only a relative folder is read against the config file's.
bool isAbsoluteFolder(const std::string& folder) {
#ifdef _WIN32
    if (folder.size() >= 2 && folder[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(folder[0]))) {
        return true;
    }
    if (folder.front() == '\\') {
        return true;
    }
#endif
    return folder.front() == '/';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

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
        if (rest.front() != ';') {
            return "unexpected text '" + std::string(rest) + "' after the folder";
        }
        rest.remove_prefix(1);
        const auto end = rest.find(';');
        const std::string_view option = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (option.empty()) {
            continue;
        }
        const auto eq = option.find('=');
        const std::string key = detail::toUpper(
            std::string(trim(option.substr(0, eq == option.npos ? option.size() : eq))));
        const std::string value = eq == option.npos
                                      ? std::string()
                                      : detail::toUpper(std::string(trim(option.substr(eq + 1))));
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

// The folder of one line's value and its options; returns the error text.
std::string readValue(std::string_view value, AliasInfo& info, const std::string& homeFolder) {
    value = trim(value);
    std::string_view rest;
    if (!value.empty() && value.front() == '"') {
        std::string folder;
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
                folder += value[i++];
                continue;
            }
            folder += c;
        }
        if (!closed) {
            return "the quoted folder has no closing quote";
        }
        info.folder = std::move(folder);
        rest = trim(value.substr(i));
    } else {
        const auto semi = value.find(';');
        info.folder = std::string(trim(value.substr(0, semi)));
        rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
        if (info.folder.front() == '~' && (info.folder.size() == 1 || info.folder[1] == '/') &&
            !homeFolder.empty()) {
            info.folder = homeFolder + info.folder.substr(1);
        }
    }
    if (info.folder.empty()) {
        return "the folder is empty";
    }
    return readOptions(rest, info);
}

} // namespace

std::map<std::string, AliasLine> parseAliasFile(std::string_view text,
                                                const std::string& baseFolder,
                                                const std::string& homeFolder) {
    std::map<std::string, AliasLine> aliases;
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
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
        if (entry.error.empty() && !isAbsoluteFolder(entry.info.folder)) {
            entry.info.folder = baseFolder + "/" + entry.info.folder;
        }
        aliases[detail::toUpper(entry.info.name)] = std::move(entry);
    }
    return aliases;
}

} // namespace platform::db
