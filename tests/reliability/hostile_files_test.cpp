// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and language packs with hostile content, and a pack whose help
// address is written to run shell commands.

#include "ui/controls/hyper_link.h"
#include "app/language_pack.h"
#include "app/profile.h"
#include "tests/support/recording_platform.h"
#include "app/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <random>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr qsizetype kTenMb = 10 * 1024 * 1024;

QByteArray randomBytes(qsizetype size)
{
    std::mt19937 random(8);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

QByteArray repeated(const QByteArray& unit, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

// A literal with its NUL bytes, without the terminating one.
template <size_t N>
QByteArray bytesOf(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

struct HostileCase {
    const char* name;
    QByteArray bytes;
};

std::vector<HostileCase> hostileCases()
{
    return {
        {"one 10 MB line", "[LANGUAGE]\nfile=" + QByteArray(kTenMb, 'a')},
        {"10 MB of sections", repeated("[TISHI]\nwj=x\n[JIEMIAN]\nzb=y\n", kTenMb)},
        {"a huge value in every key", repeated("[TISHI]\nwj=" + QByteArray(100000, 'v') + "\n", 4 * 1024 * 1024)},
        {"NUL bytes", bytesOf("[LANGUAGE]\0\nfile=eng\0lish.ini\n[TISHI\0]\nwj=a\0b\n")},
        {"invalid UTF-8", "\xff\xfe\xfd[TISHI]\nwj=\xc3\x28\xa0\xa1\xf0\x28\x8c\xbc\n[DIR]\nopen=\xed\xa0\x80\n"},
        {"UTF-16 mark, odd length, lone surrogates", bytesOf("\xff\xfe[\0T\0]\0\n\0w\0=\0\x00\xd8\x00\xdc\x00\xdc\x41")},
        {"UTF-8 mark only", "\xef\xbb\xbf"},
        {"10 MB of random bytes", randomBytes(kTenMb)},
    };
}

} // namespace

// Each hostile file as setting.ini and as the pack: reads give texts within
// the 999-character limit, the loader finishes quickly, and a settings write
// either reads back or leaves the file's bytes as they were.
TEST(HostileFiles, SettingsAndPacksLoadQuicklyAndWritesStaySafe)
{
    QTemporaryDir dir;
    RecordingPlatform platform;
    platform.programFolderAnswer = dir.path();
    QDir(dir.path()).mkpath(QStringLiteral("languages"));
    const QString settings = dir.filePath(QStringLiteral("setting.ini"));
    const QString pack = dir.filePath(QStringLiteral("languages/pack.ini"));

    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        writeFile(settings, c.bytes);
        writeFile(pack, c.bytes);

        QElapsedTimer clock;
        clock.start();
        const QString language = readSetting(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QStringLiteral("english.ini"));
        openFolderWhenDoneSetting();
        LanguageTexts texts;
        texts.load(pack);
        const qint64 loadMs = clock.elapsed();
        EXPECT_LE(language.size(), kProfileValueMax);
        EXPECT_LE(texts.text(QStringLiteral("TISHI"), QStringLiteral("wj")).size(), kProfileValueMax);
        // Generous: the figure to meet is a second, sanitizer builds are slower.
        EXPECT_LT(loadMs, 5000);
        std::printf("%-42s load %lld ms\n", c.name, static_cast<long long>(loadMs));

        const QByteArray before = readFile(settings);
        if (writeSetting(QStringLiteral("PATH"), QStringLiteral("name"), QStringLiteral("/home/me/out"))) {
            EXPECT_EQ(readSetting(QStringLiteral("PATH"), QStringLiteral("name"), QString()), QStringLiteral("/home/me/out"));
        } else {
            EXPECT_EQ(readFile(settings), before) << "a refused write changed the file";
        }
        if (c.bytes.size() > 8 * 1024 * 1024) {
            EXPECT_EQ(readFile(settings), before) << "an oversized file is never rewritten";
        }
    }
}

// A pack's help address full of shell syntax is handed to the desktop's open
// and to the browser command as one argument: no shell ever runs it. The
// browser commands are stand-ins on PATH that record their arguments.
TEST(HostileFiles, HelpAddressWithShellSyntaxRunsNothing)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString log = dir.filePath(QStringLiteral("opened.log"));
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    for (const char* name : {"xdg-open", "x-www-browser", "sensible-browser", "gio", "kde-open", "gnome-open"}) {
        const QString script = bin + QLatin1Char('/') + QString::fromLatin1(name);
        writeFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.toUtf8() + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());

    const QString marker = dir.filePath(QStringLiteral("PWNED"));
    const QStringList urls = {
        QStringLiteral("http://example.invalid/$(touch %1)").arg(marker),
        QStringLiteral("http://example.invalid/`touch %1`;touch %1;x|touch %1&touch %1>%1").arg(marker),
        QStringLiteral("; touch %1 #").arg(marker),
        QStringLiteral("x'\"$(touch %1)\"'").arg(marker),
    };
    const QString pack = dir.filePath(QStringLiteral("pack.ini"));
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        writeFile(pack, "[APPLICATION]\nurl=" + url.toUtf8() + "\n");
        LanguageTexts texts;
        texts.load(pack);
        const QString target = texts.text(QStringLiteral("APPLICATION"), QStringLiteral("url"));
        ASSERT_EQ(target, url) << "the pack hands the address over as written";
        CHyperLink::OpenTarget(target); // the real desktop part: QtPlatform
    }
    // Started programs are detached: give them time to have run.
    QThread::msleep(1500);
    qputenv("PATH", oldPath);
    QDir::setCurrent(oldCwd);

    EXPECT_FALSE(QFileInfo::exists(marker)) << "a shell ran part of an address";
    const QList<QByteArray> lines = readFile(log).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("1|")) << "one argument each: " << line.toStdString();
        }
    }
    std::printf("browser stand-ins started %lld times\n", static_cast<long long>(lines.size() - 1));
}
