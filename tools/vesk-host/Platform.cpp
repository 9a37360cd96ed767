#include "Platform.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QtGlobal>

namespace veskhost {

void choosePlatform(bool offscreen) {
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen") &&
        qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
#endif
}

bool anyFontFound() {
    // Without font files the database may still list the generic families (Sans Serif, Serif,
    // Monospace), but a font resolves to none of them: it has no family.
    return !QFontDatabase::families().isEmpty() && !QFontInfo(QFont()).family().isEmpty();
}

} // namespace veskhost
