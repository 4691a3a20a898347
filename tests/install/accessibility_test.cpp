// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears: the accessible name of every control of the
// main window and of the progress dialog's texts and bars, read back through
// Qt's accessibility interface, with two different language packs.

#include "tests/ui/jobs/job_test_support.h"
#include "tests/ui/main/main_window_support.h"

#include "resources/convert_dialog_layout.h"
#include "resources/main_dialog_layout.h"
#include "app/profile.h"

#include <QAccessible>
#include <QMap>

#include <string>
#include <vector>

namespace {

// As std::string, so that a failure prints the texts.
std::string accessibleText(QWidget* widget, QAccessible::Text which)
{
    if (!widget)
        return "<no control>";
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(which).toStdString() : "<no interface>";
}

const QString kGermanPack = QStringLiteral(VELTRANE_LANGUAGES_DIR "/german.ini");

// A text of the pack, read on its own, not through the program's loader.
std::string packText(const QString& pack, const char* section, const char* key)
{
    return readProfileString(QString::fromLatin1(section), QString::fromLatin1(key), QString(), pack).toStdString();
}

class MainWindowNames : public maintest::MainWindowTest {};

} // namespace

TEST_F(MainWindowNames, EveryControlIsNamedAndPackNamesFollowThePack)
{
    namespace layout = main_dialog_layout;
    struct Expected {
        const char* section; // with key: a pack text
        const char* key;
        const char* fixed;   // else this fixed text
        bool isToolTip;      // the name repeats the tool-tip
    };
    const QMap<int, Expected> expected = {
        {layout::kAddFiles, {"HINT", "tjspwj", nullptr, true}},
        {layout::kRemoveSelected, {"HINT", "sc", nullptr, true}},
        {layout::kRemoveAudio, {"HINT", "hbcygwj", nullptr, true}},
        {layout::kHelpLink, {"JIEMIAN", "zysybrj", nullptr, false}},
        {layout::kRemoveAll, {nullptr, nullptr, "Remove all files", true}},
        {layout::kFileList, {nullptr, nullptr, "Drag and Drop files here", true}},
        {layout::kOutputLabel, {nullptr, nullptr, "Output", false}},
        {layout::kOutputFolder, {nullptr, nullptr, "Output", false}},
        {layout::kBrowse, {nullptr, nullptr, "Choose output folder", false}},
        {layout::kOpenFolder, {nullptr, nullptr, "Open output folder", false}},
    };
    const QString languages = program.path() + QStringLiteral("/languages/");
    ASSERT_TRUE(QFile::copy(kGermanPack, languages + QStringLiteral("german.ini")));

    for (const char* pack : {"test.ini", "german.ini"}) {
        SCOPED_TRACE(pack);
        writeSettings(QByteArray("[LANGUAGE]\nfile=") + pack + "\n");
        const QString packPath = languages + QString::fromLatin1(pack);
        COrvantaDlg window;
        for (const ControlRect& control : layout::kControls) {
            SCOPED_TRACE(control.id);
            ASSERT_TRUE(expected.contains(control.id)) << "a control with no name to check";
            const Expected e = expected.value(control.id);
            QWidget* widget = window.GetDlgItem(control.id);
            const std::string name = accessibleText(widget, QAccessible::Name);
            const std::string want = e.key ? packText(packPath, e.section, e.key) : std::string(e.fixed);
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(name, want);
            if (e.isToolTip) {
                EXPECT_EQ(name, widget->toolTip().toStdString());
            }
        }
    }
}

TEST(ProgressDialogNames, TextsAndBarsAreNamedByTheirCaptionsAndCarryTheirText)
{
    namespace layout = convert_dialog_layout;
    RecordingPlatform platform;
    jobtest::ProgramFolder folder(platform);
    jobtest::FakeJobHost host(folder.packPath());
    CAVConvertDlg& dialog = host.command->progress_dialog;

    for (const bool german : {false, true}) {
        SCOPED_TRACE(german);
        if (german) {
            // The dialog reads the pack anew at every opening.
            QFile::remove(folder.packPath());
            ASSERT_TRUE(QFile::copy(kGermanPack, folder.packPath()));
        }
        dialog.OnInitDialog();
        const std::string currentFile = packText(folder.packPath(), "JIEMIAN", "dqwj");
        const std::string overall = packText(folder.packPath(), "JIEMIAN", "zgwj");
        ASSERT_FALSE(currentFile.empty());
        ASSERT_FALSE(overall.empty());
        for (const int id : {layout::kCurrentFileLabel, layout::kFileText, layout::kFileProgress})
            EXPECT_EQ(accessibleText(dialog.control(id), QAccessible::Name), currentFile) << id;
        for (const int id : {layout::kCountLabel, layout::kCountText, layout::kJobProgress})
            EXPECT_EQ(accessibleText(dialog.control(id), QAccessible::Name), overall) << id;
    }

    // The painted texts have no text of their own for the interface: their
    // description carries what they show, also after the reset of an opening.
    dialog.setFileText(QStringLiteral("/home/ana/clip.mp4   42% "));
    dialog.setCountText(QStringLiteral("1 of 3 done"));
    EXPECT_EQ(accessibleText(dialog.control(layout::kFileText), QAccessible::Description), "/home/ana/clip.mp4   42% ");
    EXPECT_EQ(accessibleText(dialog.control(layout::kCountText), QAccessible::Description), "1 of 3 done");
    std::vector<std::string> shown;
    jobtest::DuringDialog during(dialog, [&] {
        for (const int id : {layout::kFileText, layout::kCountText})
            shown.push_back(accessibleText(dialog.control(id), QAccessible::Description));
        dialog.done(QDialog::Rejected);
    });
    dialog.runModal();
    EXPECT_EQ(shown, (std::vector<std::string>{"...", "..."}));
}
