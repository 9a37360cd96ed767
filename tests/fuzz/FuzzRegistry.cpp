// The registry-export parser: any bytes (UTF-16, UTF-8, the single-byte code page) parse, and
// the keys it holds can be looked up.

#include "platform/os/RegistryFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto file = platform::os::RegistryFile::parse(bytes);
    for (const char* key : {"Software\\Vesk\\V2013\\WindowInfo", "\\Software\\Vesk",
                            "software\\vesk\\v2013\\windowinfo\\"}) {
        if (const auto* values = file.key(QString::fromLatin1(key))) {
            for (const auto& [name, value] : *values) {
                (void)name.size();
                (void)value.dword;
            }
        }
    }
    platform::os::RegistryFile::normalizedKey(QString::fromUtf8(bytes.left(200)));
    return 0;
}
