// The alias file: any text parses; every alias that can be used names a non-empty absolute
// folder or a database server. And every folder name written in the quoted form reads back as
// itself; a name that reads as a server's address is never taken for a folder.

#include "Check.h"
#include "platform/db/AliasFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string quoted(const std::string& folder) {
    std::string out = "\"";
    for (const char c : folder) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::db;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, line] : parseAliasFile(text, "/base", "/home/user")) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(line.lineNumber > 0);
        if (line.error.empty() && line.info.isServer()) {
            FUZZ_CHECK(line.info.folder.empty());
            FUZZ_CHECK(aliasTarget(line.info.server) == AliasTarget::Server);
            FUZZ_CHECK(serverAddressProblem(line.info.server).empty());
        } else if (line.error.empty()) {
            FUZZ_CHECK(!line.info.folder.empty());
            FUZZ_CHECK(line.info.folder.front() == '/');
        }
    }
    // The input as a folder name: one line of anything.
    if (!text.empty() && text.find_first_of("\r\n") == std::string::npos) {
        const auto aliases =
            parseAliasFile("VESK13=" + quoted(text) + ";journal=rollback\n", "/base", "/home/user");
        const auto it = aliases.find("VESK13");
        FUZZ_CHECK(it != aliases.end());
        if (aliasTarget(text) != AliasTarget::Folder) {
            // A server's address (with a journal, which a server has not) or some other URI.
            FUZZ_CHECK(!it->second.error.empty());
            FUZZ_CHECK(it->second.info.folder.empty());
            return 0;
        }
        FUZZ_CHECK(it->second.error.empty());
        FUZZ_CHECK(it->second.info.folder == (text.front() == '/' ? text : "/base/" + text));
        FUZZ_CHECK(it->second.info.journal == JournalMode::Rollback);
    }
    return 0;
}
