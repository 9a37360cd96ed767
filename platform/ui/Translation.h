#pragma once

#include <QString>

namespace platform::ui {

// Qt's own texts in Dutch: the standard buttons of the message boxes ("OK", "Annuleren", "Ja",
// "Nee") and the tools of the print preview. Qt's Dutch catalogue (qtbase_nl.qm, see
// qtTranslationFile) is installed on the application object, unless Qt's texts there are
// translated already: a host that installed a translation of its own keeps it, and the library's
// never outranks it. Installing again is harmless; a new application object gets it anew.
// True when the library's translation is installed afterwards.
bool installQtTranslation();
// Takes the library's translation off the application object again (library unload).
void removeQtTranslation();
bool qtTranslationInstalled();

// The catalogue that installQtTranslation loads: translations/qtbase_nl.qm in the folder of the
// library (or program) that holds this code, when it is there, else the one in Qt's translations
// folder.
QString qtTranslationFile();
// The same for code in libraryFolder.
QString qtTranslationFileFor(const QString& libraryFolder);

} // namespace platform::ui
