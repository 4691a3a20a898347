#include "settings.h"

#include "platform.h"
#include "profile.h"

QString settingsFilePath()
{
    return Platform::instance().programFolder() + QStringLiteral("/setting.ini");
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
