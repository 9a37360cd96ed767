// The filter parser: any text either becomes a condition whose every literal is a bound value,
// or is refused with the engine's error; no depth of nesting takes the stack down.

#include "Check.h"
#include "platform/db/SqlText.h"
#include "platform/db/Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<platform::db::detail::FilterColumn> column(const std::string& name) {
    using platform::db::FieldType;
    namespace detail = platform::db::detail;
    for (const auto& [known, type] :
         {std::pair{"AANGEVER", FieldType::String}, std::pair{"CAT", FieldType::String},
          std::pair{"BEDRAG", FieldType::Currency}, std::pair{"WONING", FieldType::Integer},
          std::pair{"NAAM MET SPATIE", FieldType::String}}) {
        if (detail::equalsNoCase(name, known)) {
            return detail::FilterColumn{known, type};
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view filter(reinterpret_cast<const char*>(data), size);
    try {
        const auto t = platform::db::detail::translateFilter(filter, column);
        // Literals are bound, never spliced: outside the quoted column names the condition
        // holds no quote, and one placeholder per bound value.
        std::size_t marks = 0;
        bool inName = false;
        for (const char c : t.sql) {
            if (c == '"') {
                inName = !inName;
            } else if (!inName) {
                FUZZ_CHECK(c != '\'');
                marks += c == '?' ? 1 : 0;
            }
        }
        FUZZ_CHECK(marks == t.binds.size());
    } catch (const platform::Exception&) {
    }
    return 0;
}
