#pragma once

#include "platform/os/Window.h"

class QWindow;

namespace platform::os::detail {

// The window of this process whose native id is the one given, among those that already have a
// native window (asking the others for their id would create native windows for them); nullptr
// when there is none.
QWindow* qtWindowWithId(NativeWindow id);

} // namespace platform::os::detail
