#pragma once

#include <QIcon>

// The library's own images (resources/Resources.h) as icons. Each image is decoded once per
// process and kept: the glyphs are PNG files, read as such, so nothing is spent on guessing what
// kind of file an alias without a suffix names. A path that names no image gives a null icon.
QIcon ResourceIcon(const char* path);
