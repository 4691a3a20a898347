#include "settings.h"

#include "platform.h"
#include "profile.h"

QString settingsFilePath()
{
    const QString folder = Platform::instance().programFolder();
    // Without a known program folder there is no settings file: never fall
    // back to "/setting.ini" in the root folder.
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/setting.ini");
}

QString readSetting(const QString& section, const QString& key, const QString& def)
{
    return readProfileString(section, key, def, settingsFilePath());
}

bool writeSetting(const QString& section, const QString& key, const QString& value)
{
    return writeProfileString(section, key, value, settingsFilePath());
}

bool openFolderWhenDoneSetting()
{
    return readSetting(QStringLiteral("DIR"), QStringLiteral("open"), QStringLiteral("1")) == QLatin1String("1");
}
