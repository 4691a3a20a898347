#include "language_pack.h"
#include "profile.h"
#include "recording_platform.h"
#include "settings.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cstdlib>

namespace {

// Every key the program reads from a pack: the main window's, then the
// progress dialog's own.
const QStringList kMainWindowKeys = {
    "APPLICATION/name", "APPLICATION/version", "APPLICATION/url",
    "TISHI/wj", "TISHI/wj1", "TISHI/wx", "TISHI/qxtjsp", "TISHI/mlbcz", "TISHI/wjwczg",
    "TISHI/wjwc", "TISHI/sb", "TISHI/wc", "TISHI/hbcg", "TISHI/hbsb",
    "JIEMIAN/zysybrj", "JIEMIAN/zb", "JIEMIAN/symtwj", "JIEMIAN/sywj", "JIEMIAN/ywj",
    "JIEMIAN/spgs", "JIEMIAN/spcd", "JIEMIAN/spdx", "JIEMIAN/zl", "JIEMIAN/zt",
    "HINT/hbcygwj", "HINT/sc", "HINT/tjspwj",
};
const QStringList kProgressDialogKeys = {"JIEMIAN/dqwj", "JIEMIAN/zgwj", "JIEMIAN/tz"};
const QStringList kPacks = {"english.ini", "spanish.ini", "german.ini",
                            "french.ini",  "italian.ini", "japanese.ini"};

QString sectionOf(const QString& slot) { return slot.section('/', 0, 0); }
QString keyOf(const QString& slot) { return slot.section('/', 1, 1); }

TEST(Settings, FileIsFoundFromTheProgramFolderAtEveryAccess)
{
    TestFolder a, b;
    writeBytes(a.file("setting.ini"), "[LANGUAGE]\nfile=german.ini\n");
    writeBytes(b.file("setting.ini"), "[LANGUAGE]\nfile=french.ini\n");
    RecordingPlatform rec;

    rec.programFolderAnswer = a.path();
    EXPECT_EQ(settingsFilePath(), a.path() + "/setting.ini");
    EXPECT_EQ(readSetting("LANGUAGE", "file", ""), "german.ini");
    rec.programFolderAnswer = b.path();
    EXPECT_EQ(settingsFilePath(), b.path() + "/setting.ini");
    EXPECT_EQ(readSetting("LANGUAGE", "file", ""), "french.ini");
    ASSERT_TRUE(writeSetting("PATH", "name", "/out"));
    EXPECT_EQ(readProfileString("PATH", "name", "", b.file("setting.ini")), "/out");
    EXPECT_EQ(readProfileString("PATH", "name", "", a.file("setting.ini")), "");

    rec.programFolderAnswer = QString();  // folder unknown: defaults, and nothing written anywhere
    EXPECT_EQ(settingsFilePath(), "");
    EXPECT_EQ(readSetting("PATH", "name", "def"), "def");
    EXPECT_FALSE(writeSetting("PATH", "name", "/out"));
    EXPECT_EQ(languagePackPath("english.ini"), "");
}

TEST(Settings, OpenFolderWhenDoneOnlyForExactlyOne)
{
    TestFolder dir;
    RecordingPlatform rec;
    rec.programFolderAnswer = dir.path();
    EXPECT_TRUE(openFolderWhenDoneSetting());  // no file at all

    struct Case { QByteArray line; bool open; };
    const Case cases[] = {
        {"open=1", true}, {"open = 1 ", true}, {"open=\"1\"", true}, {"", true},
        {"open=0", false}, {"open=", false}, {"open=01", false}, {"open=yes", false},
        {"open=true", false}, {"open=1.0", false}, {"open=I", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeBytes(dir.file("setting.ini"), "[DIR]\n" + c.line + "\n");
        EXPECT_EQ(openFolderWhenDoneSetting(), c.open);
    }
}

TEST(LanguagePack, PathUsesTheNameUnchanged)
{
    RecordingPlatform rec;
    rec.programFolderAnswer = "/opt/veltrane";
    EXPECT_EQ(languagePackPath("english.ini"), "/opt/veltrane/languages/english.ini");
    EXPECT_EQ(languagePackPath("English.ini"), "/opt/veltrane/languages/English.ini");
    EXPECT_EQ(languagePackPath(""), "/opt/veltrane/languages/");
}

TEST(LanguagePack, TextsAreEmptyForAnythingMissing)
{
    TestFolder dir;
    writeBytes(dir.file("full.ini"),
               "[APPLICATION]\nname=Veltrane\n[TISHI]\nmlbcz=No folder\nwj=\"Cannot open \"\n[HINT]\nsc=Remove\n");
    writeBytes(dir.file("partial.ini"), "[APPLICATION]\nname=Other\n");

    LanguageTexts texts;
    EXPECT_EQ(texts.text("APPLICATION", "name"), "");  // nothing loaded yet
    texts.load(dir.file("full.ini"));
    EXPECT_EQ(texts.text("APPLICATION", "name"), "Veltrane");
    EXPECT_EQ(texts.text("tishi", "MLBCZ"), "No folder");
    EXPECT_EQ(texts.text("TISHI", "wj"), "Cannot open ");
    EXPECT_EQ(texts.text("HINT", "sc"), "Remove");
    EXPECT_EQ(texts.text("APPLICATION", "version"), "");
    EXPECT_EQ(texts.text("NOSUCH", "key"), "");
    EXPECT_EQ(texts.text("JIEMIAN", "tz"), "");  // the progress dialog's, not held here

    texts.load(dir.file("partial.ini"));  // a new load replaces everything
    EXPECT_EQ(texts.text("APPLICATION", "name"), "Other");
    EXPECT_EQ(texts.text("HINT", "sc"), "");

    for (const QString& missing : {dir.file("missing.ini"), dir.path() + "/", QString()}) {
        texts.load(missing);
        for (const QString& slot : kMainWindowKeys)
            EXPECT_EQ(texts.text(sectionOf(slot), keyOf(slot)), "") << slot.toStdString();
    }
    EXPECT_EQ(readPackText(dir.file("full.ini"), "TISHI", "mlbcz"), "No folder");
    EXPECT_EQ(readPackText(dir.file("full.ini"), "TISHI", "sb"), "");
    EXPECT_EQ(readPackText(dir.file("missing.ini"), "TISHI", "mlbcz"), "");
}

TEST(LanguagePack, HelpAddressBesideThePackBecomesAFileAddress)
{
    TestFolder dir;
    writeBytes(dir.file("help.html"), "<p>help</p>");
    struct Case { QByteArray url; QString expected; };
    const Case cases[] = {
        {"help.html", QUrl::fromLocalFile(dir.file("help.html")).toString()},
        {"missing.html", "missing.html"},
        {"https://example.org/help", "https://example.org/help"},
        {"/usr/share/doc/help.html", "/usr/share/doc/help.html"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        writeBytes(dir.file("pack.ini"), "[APPLICATION]\nurl=" + c.url + "\n");
        LanguageTexts texts;
        texts.load(dir.file("pack.ini"));
        EXPECT_EQ(texts.text("APPLICATION", "url"), c.expected);
    }
}

// The shipped packs: exactly the keys the program reads, each with a text,
// readable by our own reader, with what the messages are joined from.
TEST(ShippedPacks, HaveEveryKeyAndNoOther)
{
    const QStringList wanted = kMainWindowKeys + kProgressDialogKeys;
    const QRegularExpression header(R"(^\[([^\]]*)\]\s*$)"), entry(R"(^([^=;\[][^=]*)=)");
    for (const QString& pack : kPacks) {
        SCOPED_TRACE(pack.toStdString());
        const QString path = QStringLiteral(VELTRANE_LANGUAGES_DIR "/") + pack;
        const QByteArray bytes = readBytes(path);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not valid UTF-8";

        QStringList found;
        QString section;
        for (const QString& line : QString::fromUtf8(bytes).split('\n')) {
            if (const auto m = header.match(line); m.hasMatch())
                section = m.captured(1);
            else if (const auto e = entry.match(line); e.hasMatch())
                found << section + '/' + e.captured(1).trimmed();
        }
        QStringList sortedFound = found, sortedWanted = wanted;
        sortedFound.sort();
        sortedWanted.sort();
        EXPECT_EQ(sortedFound, sortedWanted);

        for (const QString& slot : wanted)
            EXPECT_FALSE(readPackText(path, sectionOf(slot), keyOf(slot)).isEmpty()) << slot.toStdString();
        // The file name follows wj directly: a Latin-script text needs its
        // own space at the end (kept by quoting, since values are trimmed).
        if (pack != "japanese.ini") {
            EXPECT_TRUE(readPackText(path, "TISHI", "wj").endsWith(' '));
        }
        EXPECT_EQ(readPackText(path, "APPLICATION", "version"), "13.1");
    }
}

TEST(ShippedPacks, EnglishSentencesReadAsAssembled)
{
    const QString path = QStringLiteral(VELTRANE_LANGUAGES_DIR "/english.ini");
    const auto t = [&](const char* key) { return readPackText(path, "TISHI", key); };
    EXPECT_EQ(t("wj") + "clip.xyz" + " " + t("wx"),
              "Could not open clip.xyz as a video file. It may be damaged or have no video stream.");
    EXPECT_EQ("clip.mp4" + QString("   ") + "45" + "% " + t("wjwc"), "clip.mp4   45% done");
    EXPECT_EQ("2 " + t("wjwczg") + " 5 " + t("wj1"), "2 of 5 files finished");
}

TEST(ProgramFolder, BuildLaysOutPacksHelpAndDefaultSettings)
{
    const QString bin = QStringLiteral(VELTRANE_PROGRAM_DIR);
    for (const QString& pack : kPacks)
        EXPECT_EQ(readBytes(bin + "/languages/" + pack), readBytes(QStringLiteral(VELTRANE_LANGUAGES_DIR "/") + pack))
            << pack.toStdString();
    EXPECT_TRUE(QFileInfo(bin + "/languages/help.html").isFile());
    EXPECT_TRUE(QFileInfo(bin + "/setting.ini").isFile());
    EXPECT_EQ(readProfileString("LANGUAGE", "file", "", QStringLiteral(VELTRANE_LANGUAGES_DIR "/setting.ini")),
              "english.ini");

    LanguageTexts texts;
    texts.load(bin + "/languages/english.ini");
    const QUrl help(texts.text("APPLICATION", "url"));
    EXPECT_TRUE(help.isLocalFile());
    EXPECT_TRUE(QFileInfo(help.toLocalFile()).isFile());
}

TEST(ProgramFolder, DefaultSettingsNeverOverwriteTheUsersFile)
{
    TestFolder dir;
    const QString script = QStringLiteral(VELTRANE_LANGUAGES_DIR "/install_default_settings.cmake");
    const QString src = QStringLiteral(VELTRANE_LANGUAGES_DIR "/setting.ini");
    const auto install = [&] {
        const QString cmd = QString("'%1' -DSRC='%2' -DDEST='%3' -P '%4'")
                                .arg(VELTRANE_CMAKE_COMMAND, src, dir.file("setting.ini"), script);
        return std::system(cmd.toLocal8Bit().constData());
    };
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(readBytes(dir.file("setting.ini")), readBytes(src));

    writeBytes(dir.file("setting.ini"), "[LANGUAGE]\nfile=japanese.ini\n[PATH]\nname=/mine\n");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(readBytes(dir.file("setting.ini")), "[LANGUAGE]\nfile=japanese.ini\n[PATH]\nname=/mine\n");
}

}  // namespace
