// The current user's registry on Windows: HKEY_CURRENT_USER itself, only ever opened for reading.

#include "platform/os/Registry.h"

#include "platform/errors/Errors.h"
#include "platform/os/RegistryMessages.h"

#include <windows.h>

namespace platform::os {

// There is no stand-in file on Windows; the setting is kept only so that callers need not ask
// which system they run on.
namespace {
QString& pathOverride() {
    static QString path;
    return path;
}

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// A value's type named the way an export file writes it, as the stand-in file of the other
// platforms reports it too.
QString typeName(DWORD type) {
    switch (type) {
    case REG_SZ:
        return QStringLiteral("string");
    case REG_BINARY:
        return QStringLiteral("hex");
    default:
        return QStringLiteral("hex(%1)").arg(type, 0, 16);
    }
}
} // namespace

QString registryFilePath() {
    return pathOverride();
}
void setRegistryFilePath(const QString& path) {
    pathOverride() = path;
}

struct RegistryKey::Impl {
    HKEY handle = nullptr;
    ~Impl() {
        if (handle != nullptr)
            RegCloseKey(handle);
    }
};

std::optional<RegistryKey> RegistryKey::open(const QString& keyPath) {
    QString below = keyPath;
    while (below.startsWith(QLatin1Char('\\')))
        below.remove(0, 1);
    auto impl = std::make_unique<Impl>();
    // KEY_READ: the module never writes the host's settings, and a user whose rights stop at
    // reading still gets them.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(below).c_str(), 0, KEY_READ, &impl->handle) !=
        ERROR_SUCCESS) {
        impl->handle = nullptr;
        return std::nullopt;
    }
    return RegistryKey(keyPath, std::move(impl));
}

RegistryKey::RegistryKey(QString path, std::unique_ptr<Impl> impl)
    : path_(std::move(path))
    , impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

bool RegistryKey::valueExists(const QString& valueName) const {
    return RegQueryValueExW(impl_->handle, wide(valueName).c_str(), nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

std::int32_t RegistryKey::readInteger(const QString& valueName) const {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    const LONG status = RegQueryValueExW(impl_->handle, wide(valueName).c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&data), &size);
    if (status == ERROR_FILE_NOT_FOUND)
        throw ERegistryException(detail::missingValueMessage(path_, valueName));
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && type != REG_DWORD))
        throw ERegistryException(detail::notAnIntegerMessage(path_, valueName, typeName(type)));
    if (status != ERROR_SUCCESS || size != sizeof(data))
        throw ERegistryException(
            detail::notAnIntegerMessage(path_, valueName, QStringLiteral("unreadable")));
    return static_cast<std::int32_t>(data);
}

} // namespace platform::os
