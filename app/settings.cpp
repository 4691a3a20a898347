// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include "platform/platform.h"
#include "app/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool accessible(const QString& path, int mode)
{
    // Effective ids: the rights the writer will actually have.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Whether the profile writer can replace file: it puts its lock beside file
// and its temporary file beside the file a link leads to, and replaces only a
// writable regular file. A read-only folder or mount fails here, as it would
// fail the write itself.
bool canWriteInPlace(const QString& folder, const QString& file)
{
    if (!accessible(folder, W_OK | X_OK))
        return false;
    const QFileInfo info(file);
    if (!info.exists())
        return !info.isSymLink();  // a dangling link is never written through
    if (!info.isFile())
        return false;
    const QString target = info.canonicalFilePath();
    return accessible(target, W_OK) && accessible(QFileInfo(target).path(), W_OK | X_OK);
}

// An absolute path from the environment, without trailing slashes; "" for an
// unset, empty or relative value, which the base-directory rules ignore.
QString absoluteFromEnvironment(const char* name)
{
    QString value = qEnvironmentVariable(name);
    if (!QDir::isAbsolutePath(value))
        return QString();
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

// Makes folder and any missing parent, each private to the user as the
// base-directory rules ask of configuration folders.
bool makeFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makeFolder(parent))
        return false;
    // Another running copy may have made it in the meantime.
    return ::mkdir(name.constData(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

QString userSettingsFilePath()
{
    QString config = absoluteFromEnvironment("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        const QString home = absoluteFromEnvironment("HOME");
        if (home.isEmpty())
            return QString();
        config = home + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/veltrane/setting.ini");
}

SettingsFile settingsFile()
{
    const QString folder = Platform::instance().programFolder();
    // Without a known program folder there is no settings file: never fall
    // back to "/setting.ini" in the root folder.
    if (folder.isEmpty())
        return {};
    const QString beside = folder + QStringLiteral("/setting.ini");
    if (canWriteInPlace(folder, beside))
        return {beside, QString()};
    const QString own = userSettingsFilePath();
    // No home to remember anything in: the installed file is read, and the
    // writes fail as they would on it.
    if (own.isEmpty())
        return {beside, QString()};
    return {own, beside};
}

QString settingsFilePath()
{
    return settingsFile().path;
}

QString readSetting(const QString& section, const QString& key, const QString& def)
{
    const SettingsFile file = settingsFile();
    return readProfileString(section, key, def, file.path, file.seed);
}

bool writeSetting(const QString& section, const QString& key, const QString& value)
{
    const SettingsFile file = settingsFile();
    // The user's folder is made by the first write, as the file is.
    if (!file.seed.isEmpty() && !makeFolder(QFileInfo(file.path).path()))
        return false;
    return writeProfileString(section, key, value, file.path, file.seed);
}

bool openFolderWhenDoneSetting()
{
    return readSetting(QStringLiteral("DIR"), QStringLiteral("open"), QStringLiteral("1")) == QLatin1String("1");
}

bool keepMetadataSetting()
{
    return readSetting(QStringLiteral("OUTPUT"), QStringLiteral("metadata"), QStringLiteral("0")) == QLatin1String("1");
}
