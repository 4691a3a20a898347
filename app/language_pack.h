#pragma once

// Language packs: INI files in the languages folder beside the program, named
// by LANGUAGE/file of setting.ini.

#include <QHash>
#include <QString>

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

    // The held text; "" for anything the pack lacked or that was never loaded.
    QString text(const QString& section, const QString& key) const;

private:
    QHash<QString, QString> m_texts;  // "SECTION/key" -> text
};
