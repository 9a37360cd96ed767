#pragma once

// Paths of the library's own images in the Qt resource system. The images are compiled into the
// object library dz_resources; because it is an OBJECT library, its objects (and with them the
// static registration that rcc generates) go into every target that links it, so nothing has to
// call Q_INIT_RESOURCE.

namespace resources {

// The application icon: a 16 x 16 arrow.
inline constexpr const char* IconPijl = ":/dadudazeru/Pijl";
// Toolbar glyphs, transparent background: euro sign 44 x 32, waste bin and pocket calculator
// 32 x 32.
inline constexpr const char* GlyphEuro = ":/dadudazeru/glyphs/Euro";
inline constexpr const char* GlyphWasteBin = ":/dadudazeru/glyphs/Prullenbak";
inline constexpr const char* GlyphCalculator = ":/dadudazeru/glyphs/Rekenmachine";

} // namespace resources
