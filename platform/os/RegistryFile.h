#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace platform::os {

// One value of a registry export: its type as the file writes it ("string", "dword", "hex",
// "hex(2)", ...) and, for a well-formed dword (also the four little-endian bytes of hex(4)),
// the number.
struct RegistryValue {
    QString type;
    std::optional<std::uint32_t> dword;
};

// The HKEY_CURRENT_USER part of a registry export file. Keys of other hives are skipped, as are
// lines that are not understood; an import's deletions ("[-key]", "name"=-) remove what earlier
// lines added. Key and value names are kept case-folded; the default value is the name "".
class RegistryFile {
public:
    using Values = std::map<QString, RegistryValue>;

    // Decodes UTF-16 with a byte-order mark, UTF-8 with or without one, and, for text that is
    // not valid UTF-8 (a REGEDIT4 file), the single-byte code page.
    static RegistryFile parse(const QByteArray& bytes);
    // Nothing when the file is missing or cannot be read.
    static std::optional<RegistryFile> load(const QString& filePath);

    // The values of a key, given as a path below HKEY_CURRENT_USER with or without a leading
    // backslash; nullptr when the file has no such key.
    const Values* key(const QString& keyPath) const;

    static QString normalizedKey(const QString& keyPath);

private:
    std::map<QString, Values> keys_;
};

} // namespace platform::os
