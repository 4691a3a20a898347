// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Language packs: INI files in the languages folder beside the program, named
// by LANGUAGE/file of setting.ini.

#include <QHash>
#include <QString>
#include <QStringList>

// Program folder + "/languages/" + packName. The name is used unchanged; an
// empty one names the folder itself, which yields no texts. "" when the
// program folder cannot be found.
QString languagePackPath(const QString& packName);

// One text of a pack; "" when the pack, section or key is missing.
QString readPackText(const QString& packPath, const QString& section, const QString& key);

// The main window's texts, loaded once and looked up by section and key.
class LanguageTexts {
public:
    // Reads every main-window key of the pack, in the designed order, replacing
    // what an earlier load held.
    void load(const QString& packPath);

    // The held text; "" for a designed key the pack lacked or that was never
    // loaded, the English text for one of the program's own keys.
    QString text(const QString& section, const QString& key) const;

    // The keys of the texts the program shows beyond the designed ones
    // ("SECTION/key"), and the English text each falls back to when a pack
    // lacks it (also when it is loaded from no pack at all).
    static QStringList addedKeys();
    static QString englishText(const QString& section, const QString& key);

private:
    QHash<QString, QString> m_texts;  // "SECTION/key" -> text
};
