#pragma once

// setting.ini beside the program: LANGUAGE/file, PATH/name, DIR/open.

#include <QString>

// Program folder + "/setting.ini", rebuilt at every call; "" when the program
// folder cannot be found (reads then give defaults and writes fail).
QString settingsFilePath();

// readProfileString / writeProfileString on settingsFilePath().
QString readSetting(const QString& section, const QString& key, const QString& def);
bool writeSetting(const QString& section, const QString& key, const QString& value);

// DIR/open: whether the output folder is opened when a job ends. Only the exact
// text "1" (after the usual trimming and unquoting) means yes; a missing file
// or key also means yes, any other text no.
bool openFolderWhenDoneSetting();
