/*
 * Keeps a registry export on disk and points platform::os at it while the object lives; the other
 * writers end in write(), which replaces the whole file.
 */
#include "tests/support/RegistryFile.h"

#include "platform/os/Registry.h"
#include "tests/support/RegistryText.h"

#include <QFile>
#include <stdexcept>

namespace testsupport {

RegistryFile::RegistryFile() {
    writeExport("");
    platform::os::setRegistryFilePath(path());
}

RegistryFile::~RegistryFile() {
    platform::os::setRegistryFilePath({});
}

void RegistryFile::write(const QByteArray& bytes) {
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path().toStdString());
}

void RegistryFile::writeExport(const std::string& body) {
    write(QByteArray::fromStdString(registryExport(body)));
}

void RegistryFile::writeWindowInfo(const std::string& values) {
    // With no values windowInfoExport would still write the key's own line, so the key is left out
    // here.
    if (values.empty())
        writeExport("");
    else
        write(QByteArray::fromStdString(windowInfoExport(values)));
}

QString RegistryFile::path() const {
    return QString::fromStdString((dir_.path() / "registry.reg").string());
}

} // namespace testsupport
