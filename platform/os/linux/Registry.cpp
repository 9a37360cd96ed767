// The current user's registry on Linux: a registry export file stands in for HKEY_CURRENT_USER.

#include "platform/os/Registry.h"

#include "platform/errors/Errors.h"
#include "platform/os/RegistryFile.h"
#include "platform/os/RegistryMessages.h"

#include <QDir>
#include <QStandardPaths>

namespace platform::os {

namespace {
// A function-local static is constructed on first use, so it does not depend on the order in which
// other files' statics are set up.
QString& pathOverride() {
    static QString path;
    return path;
}
} // namespace

// Worked out anew on each call: the path that was set wins, then the environment variable, then
// the user's configuration folder.
QString registryFilePath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString fromEnvironment = qEnvironmentVariable("DADUDAZERU_REGISTRY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/dadudazeru/registry.reg");
}

void setRegistryFilePath(const QString& path) {
    pathOverride() = path;
}

struct RegistryKey::Impl {
    RegistryFile::Values values;
};

// Reads and parses the file on each call. An unreadable file and an absent key give the same empty
// result.
std::optional<RegistryKey> RegistryKey::open(const QString& keyPath) {
    const std::optional<RegistryFile> file = RegistryFile::load(registryFilePath());
    if (!file)
        return std::nullopt;
    const RegistryFile::Values* values = file->key(keyPath);
    if (values == nullptr)
        return std::nullopt;
    // The values are copied because the pointer leads into the local file object, which ends with
    // this function.
    return RegistryKey(keyPath, std::make_unique<Impl>(Impl{*values}));
}

RegistryKey::RegistryKey(QString path, std::unique_ptr<Impl> impl)
    : path_(std::move(path))
    , impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

bool RegistryKey::valueExists(const QString& valueName) const {
    // The stored names are case-folded, so the name asked for must be folded too.
    return impl_->values.contains(valueName.toCaseFolded());
}

std::int32_t RegistryKey::readInteger(const QString& valueName) const {
    const auto it = impl_->values.find(valueName.toCaseFolded());
    if (it == impl_->values.end())
        throw ERegistryException(detail::missingValueMessage(path_, valueName));
    const RegistryValue& value = it->second;
    if (!value.dword) {
        // Naming the plain type here would make the message say that a dword was found where a
        // dword is wanted.
        const QString found =
            value.type == QLatin1String("dword") ? QStringLiteral("a malformed dword") : value.type;
        throw ERegistryException(detail::notAnIntegerMessage(path_, valueName, found));
    }
    // Keeps the 32 bits and reads them as signed: ffffffff becomes -1.
    return static_cast<std::int32_t>(*value.dword);
}

} // namespace platform::os
