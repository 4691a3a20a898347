#pragma once

// setting.ini beside the program: LANGUAGE/file, PATH/name, DIR/open.

#include <QString>

// Program folder + "/setting.ini", rebuilt at every call.
QString settingsFilePath();

// readProfileString / writeProfileString on settingsFilePath().
QString readSetting(const QString& section, const QString& key, const QString& def);
bool writeSetting(const QString& section, const QString& key, const QString& value);
