// The local-SQL translator: any text either translates or is refused with the engine's error;
// every parameter it reports stands in the translated text.

#include "Check.h"
#include "platform/db/SqlText.h"
#include "platform/db/Text.h"
#include "platform/errors/Errors.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    namespace detail = platform::db::detail;
    try {
        detail::tokenize(sql);
        const auto resolve = [](const std::string& name) {
            if (name.size() > 40) {
                throw platform::EDatabaseError("Table '" + name + "' does not exist");
            }
            return detail::toUpper(name);
        };
        const auto translated = detail::translateSql(sql, resolve);
        for (const auto& param : translated.params) {
            FUZZ_CHECK(!param.empty());
            FUZZ_CHECK(translated.sql.find(":" + param) != std::string::npos);
        }
        // The parameter list does not depend on how tables resolve.
        FUZZ_CHECK(detail::translateSql(sql, {}).params == translated.params);
    } catch (const platform::Exception&) {
    }
    return 0;
}
