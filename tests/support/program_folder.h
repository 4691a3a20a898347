// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files and program folders for the window-side tests: whole-file reads and
// writes, scratch folders, and a program folder of the test's own whose
// language pack makes every text its key in angle brackets ("<wjwc>"), so a
// test can read which text went where. The recording platform points the
// program at it, so no real setting.ini is ever touched.

#include "tests/support/recording_platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <span>

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A media fixture (see test_media.h).
QString mediaFile(const QString& name);

// A fresh folder, removed again with the object.
class TestFolder {
public:
    TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
};

struct PackKey {
    const char* section;
    const char* key;
};

class TestProgramFolder {
public:
    // setting.ini names the pack test.ini, followed by extraSettings; the
    // pack holds keys, or is a copy of sourcePack when one is given.
    TestProgramFolder(RecordingPlatform& platform, std::span<const PackKey> keys, const QByteArray& extraSettings = {},
                      const QString& sourcePack = {});

    QString path() const { return m_dir.path(); }
    QString packPath() const { return m_dir.path() + QStringLiteral("/languages/test.ini"); }
    QString settingsPath() const { return m_dir.path() + QStringLiteral("/setting.ini"); }
    void writeSettings(const QByteArray& text) const { writeFile(settingsPath(), text); }
    QByteArray settingsText() const { return readFile(settingsPath()); }

private:
    QTemporaryDir m_dir;
};
