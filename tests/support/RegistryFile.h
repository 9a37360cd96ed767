#pragma once

#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QString>
#include <string>

namespace testsupport {

// A registry-export file in a folder of its own, which platform/os reads as the user's registry
// while the object lives (it starts as an export with nothing in it).
class RegistryFile {
public:
    RegistryFile();
    ~RegistryFile();
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;

    // The file's new contents: exactly these bytes; an export with this body; an export with the
    // host's window-settings key holding these values (nothing at all when there are none).
    void write(const QByteArray& bytes);
    void writeExport(const std::string& body);
    void writeWindowInfo(const std::string& values);

    QString path() const;
    const TempDir& folder() const { return dir_; }

private:
    TempDir dir_;
};

} // namespace testsupport
