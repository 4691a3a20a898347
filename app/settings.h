// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// setting.ini: LANGUAGE/file, PATH/name, DIR/open, OUTPUT/metadata.
//
// The file beside the program is the one read and written wherever it can be
// written there (a build tree, an install into the user's home). Under a
// system install the program folder is read-only, so the choices go to the
// user's own $XDG_CONFIG_HOME/veltrane/setting.ini instead, which starts as a
// copy of the program folder's file (the installed LANGUAGE/file carries over).
// Language packs are always read from the program folder.

#include <QString>

struct SettingsFile {
    QString path;  // read and written; "" when the program folder cannot be found
    QString seed;  // read while path does not exist, copied by its first write
};

// Where the choices live, decided anew at every call (never cached).
SettingsFile settingsFile();
// settingsFile().path.
QString settingsFilePath();

// $XDG_CONFIG_HOME/veltrane/setting.ini, with $HOME/.config when that variable
// is unset, empty or not an absolute path; "" when $HOME is not absolute either.
QString userSettingsFilePath();

// readProfileString / writeProfileString on settingsFile().
QString readSetting(const QString& section, const QString& key, const QString& def);
bool writeSetting(const QString& section, const QString& key, const QString& value);

// DIR/open: whether the output folder is opened when a job ends. Only the exact
// text "1" (after the usual trimming and unquoting) means yes; a missing file
// or key also means yes, any other text no.
bool openFolderWhenDoneSetting();

// OUTPUT/metadata: whether outputs keep their input's tags, chapters and file
// times. Only the exact text "1" means yes; a missing file or key means no.
bool keepMetadataSetting();
