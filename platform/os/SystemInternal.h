#pragma once

#include <QString>

namespace platform::os::detail {

// Settings made through System.h that the platform implementations consult first.
extern int scrollBarWidthOverride; // 0: the platform's own width
extern QString windowsDirectoryOverride;

} // namespace platform::os::detail
