#pragma once

// The Qt platform that vesk-host's own QApplication runs on, chosen before it is made.

namespace veskhost {

// Chooses Qt's offscreen platform when the environment names none and `offscreen` holds (the
// run is scripted, or a document is printed), and gives the offscreen platform a font folder
// where it needs one: on Windows it finds fonts only in QT_QPA_FONTDIR, which is then the
// system's font folder unless the caller named one. Call it before the application object is
// made.
void choosePlatform(bool offscreen);

// Whether the platform found any font to draw text with; without one, every text is painted as
// nothing. Needs the application object.
bool anyFontFound();

} // namespace veskhost
