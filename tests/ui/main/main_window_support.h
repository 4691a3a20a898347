#pragma once

// A program folder in a temporary directory for the main window: setting.ini
// and a pack "test.ini" whose every text is its own key in angle brackets
// ("<wj>"), so a test can read which text went where. The recording platform
// points the program at it, so no modal box ever opens.

#include "orvanta_dlg.h"
#include "recording_platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "check_list_ctrl.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace maintest {

inline const char* const kPackKeys[][2] = {
    {"APPLICATION", "name"}, {"APPLICATION", "version"}, {"APPLICATION", "url"},
    {"TISHI", "wj"},         {"TISHI", "wx"},            {"JIEMIAN", "zysybrj"},
    {"JIEMIAN", "ywj"},      {"JIEMIAN", "spgs"},        {"JIEMIAN", "spcd"},
    {"JIEMIAN", "spdx"},     {"JIEMIAN", "zl"},          {"JIEMIAN", "zt"},
    {"JIEMIAN", "zb"},       {"JIEMIAN", "symtwj"},      {"JIEMIAN", "sywj"},
    {"HINT", "hbcygwj"},     {"HINT", "sc"},             {"HINT", "tjspwj"},
};

inline QString mediaFile(const QString& name)
{
    const char* dir = std::getenv("VELTRANE_MEDIA_DIR");
    return QString::fromLocal8Bit(dir ? dir : "") + QLatin1Char('/') + name;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        QDir(program.path()).mkpath(QStringLiteral("languages"));
        platform.programFolderAnswer = program.path();
        QByteArray pack;
        QByteArray section;
        for (const auto& entry : kPackKeys) {
            if (section != entry[0]) {
                section = entry[0];
                pack += "[" + section + "]\n";
            }
            pack += QByteArray(entry[1]) + "=<" + entry[1] + ">\n";
        }
        writeFile(program.path() + QStringLiteral("/languages/test.ini"), pack);
        writeSettings("[LANGUAGE]\nfile=test.ini\n");
    }

    QString settingsPath() const { return program.path() + QStringLiteral("/setting.ini"); }
    void writeSettings(const QByteArray& text) const { writeFile(settingsPath(), text); }
    QByteArray settingsText() const { return readFile(settingsPath()); }

    // A folder under the test's work directory, made on first use.
    QString workPath(const QString& name) const
    {
        const QString path = work.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // Column texts of a row.
    static QStringList rowOf(COrvantaDlg& window, int row)
    {
        QStringList texts;
        const QTreeWidgetItem* item = window.fileList()->topLevelItem(row);
        for (int column = 0; item && column < item->columnCount(); ++column)
            texts << item->text(column);
        return texts;
    }

    RecordingPlatform platform;
    QTemporaryDir program;
    QTemporaryDir work;
};

} // namespace maintest
