#include "host/HostSettings.h"

#include "platform/db/FormatSettings.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "platform/os/Launch.h"
#include "platform/os/Registry.h"
#include "platform/os/System.h"

#include <QFileInfo>

void SetFormatSettings() {
    platform::db::FormatSettings& settings = platform::db::formatSettings();
    settings.shortDateFormat = "dd-mm-yy";
    settings.longDateFormat = "dd-mm-yyyy";
    settings.decimalSeparator = ',';
    settings.thousandSeparator = '.';
    settings.dateSeparator = '-';
    settings.timeSeparator = ':';
    settings.currencyString = "\xE2\x82\xAC"; // the euro sign in UTF-8
}

std::int32_t ReadRegInteger(const QString& key, const QString& valueName,
                            std::int32_t defaultValue) {
    // Read access is all this needs: the host's key is never written, and a user who may only
    // read it still gets the settings.
    const std::optional<platform::os::RegistryKey> opened = platform::os::RegistryKey::open(key);
    if (!opened || !opened->valueExists(valueName))
        return defaultValue;
    return opened->readInteger(valueName);
}

std::string AliasPath(const std::string& aliasName) {
    try {
        return platform::db::Session::defaultSession().alias(aliasName).folder;
    } catch (const platform::Exception&) {
        return {};
    }
}

QString HelpFilePath() {
    return platform::os::childPath(platform::os::executableDirectory(),
                                   QString::fromLatin1(HelpFileName));
}

bool ShowHelp() {
    const QString path = HelpFilePath();
    // A recorded opening counts as done, whether or not the file is there.
    return platform::os::openDocument(path) || QFileInfo::exists(path);
}
