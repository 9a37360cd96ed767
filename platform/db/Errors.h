#pragma once

// The error classes live in platform/errors, below both the engine and the OS services; the
// layers above the engine reach them through its headers.
#include "platform/errors/Errors.h"
