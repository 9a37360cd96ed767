#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::os {

// The current user's registry, read-only. On Windows this is HKEY_CURRENT_USER itself, opened
// with KEY_READ; on Linux a file in the text format that regedit exports ("Windows Registry
// Editor Version 5.00", UTF-16LE with BOM or UTF-8), which stands in for it.
//
// The file is found, in this order: the path given to setRegistryFilePath(), the environment
// variable DADUDAZERU_REGISTRY, $XDG_CONFIG_HOME/dadudazeru/registry.reg (~/.config/...).
// It is read afresh by every open, so a key reflects the file at the moment of opening.
QString registryFilePath();
// An empty path returns to the environment variable and the default.
void setRegistryFilePath(const QString& path);

// One open key below HKEY_CURRENT_USER. Key paths use backslashes; a leading backslash counts
// from HKEY_CURRENT_USER itself. Key and value names compare case-insensitively, as Windows does.
class RegistryKey {
public:
    // Opens the key for reading; never creates it. Nothing when it does not exist or the user
    // may not read it.
    static std::optional<RegistryKey> open(const QString& keyPath);

    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    const QString& path() const { return path_; }
    bool valueExists(const QString& valueName) const;
    // The value as a signed 32-bit integer (a dword is taken bit for bit, so ffffffff is -1).
    // A value that exists but is not a dword raises ERegistryException naming the value and the
    // key; a missing value raises it too, so test with valueExists() first.
    std::int32_t readInteger(const QString& valueName) const;

    struct Impl;

private:
    RegistryKey(QString path, std::unique_ptr<Impl> impl);

    QString path_;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::os
