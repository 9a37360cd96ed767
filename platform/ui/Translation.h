#pragma once

#include <QString>

namespace platform::ui {

// Qt's own texts in Dutch: the standard buttons of the message boxes ("OK", "Annuleren", "Ja",
// "Nee") and the tools of the print preview. Qt's Dutch catalogue (qtbase_nl.qm in Qt's
// translations folder) is installed on the application object, unless Qt's texts there are
// translated already: a host that installed a translation of its own keeps it, and the library's
// never outranks it. Installing again is harmless; a new application object gets it anew.
// True when the library's translation is installed afterwards.
bool installQtTranslation();
// Takes the library's translation off the application object again (library unload).
void removeQtTranslation();
bool qtTranslationInstalled();

// The catalogue that installQtTranslation loads.
QString qtTranslationFile();

} // namespace platform::ui
