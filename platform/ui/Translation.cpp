#include "platform/ui/Translation.h"

#include "platform/os/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <memory>

namespace platform::ui {

namespace {

struct Installed {
    std::unique_ptr<QTranslator> translator;
    // The application object it is installed on (not owned).
    QPointer<QCoreApplication> application;
};

Installed& installed() {
    static Installed state;
    return state;
}

// A text of Qt's own that every translation of Qt's texts carries: untranslated, nobody has
// installed one.
bool qtTextsTranslated() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel") != QLatin1String("Cancel");
}

} // namespace

QString qtTranslationFile() {
    return qtTranslationFileFor(platform::os::libraryDirectory());
}

QString qtTranslationFileFor(const QString& libraryFolder) {
    // A Windows host has the library and Qt's DLLs in its program folder, the catalogue in
    // translations\ beside them; where Qt's own folder would be depends on where Qt6Core.dll
    // stands and on a qt.conf of the host's.
    if (!libraryFolder.isEmpty()) {
        const QString file =
            QDir(libraryFolder).filePath(QStringLiteral("translations/qtbase_nl.qm"));
        if (QFileInfo::exists(file))
            return file;
    }
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        .filePath(QStringLiteral("qtbase_nl.qm"));
}

bool qtTranslationInstalled() {
    const Installed& state = installed();
    return state.translator != nullptr && state.application != nullptr &&
           state.application == QCoreApplication::instance();
}

bool installQtTranslation() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return false;
    if (qtTranslationInstalled())
        return true;
    Installed& state = installed();
    state.application = nullptr;
    if (qtTextsTranslated())
        return false; // the host's own translation
    if (state.translator == nullptr) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(qtTranslationFile()))
            return false;
        state.translator = std::move(translator);
    }
    if (!QCoreApplication::installTranslator(state.translator.get()))
        return false;
    state.application = application;
    return true;
}

void removeQtTranslation() {
    Installed& state = installed();
    if (state.translator != nullptr && state.application != nullptr)
        QCoreApplication::removeTranslator(state.translator.get());
    state.application = nullptr;
    state.translator.reset();
}

} // namespace platform::ui
