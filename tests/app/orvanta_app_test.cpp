// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/language_pack.h"
#include "app/orvanta_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One process, one application object: the start-up checks share it.
TEST(COrvantaApp, StartsRunsTheMainWindowAndEndsWithIt)
{
    char prog[] = "veltrane", a1[] = "-style", a2[] = "fusion", a3[] = "--reverse", a4[] = "/tmp/x.mp4";
    char* argv[] = {prog, a1, a2, a3, a4, nullptr};
    int argc = 5;
    COrvantaApp app(argc, argv);

    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Veltrane"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(VELTRANE_VERSION));
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{QStringLiteral("veltrane")});  // everything else ignored
    EXPECT_FALSE(QGuiApplication::isRightToLeft());

    // The window is made once, run modally, and gone before the run returns.
    int made = 0;
    QPointer<QDialog> window;
    bool wasModal = false;
    const int rc = app.InitInstanceAndRun([&] {
        ++made;
        auto dialog = std::make_unique<QDialog>();
        window = dialog.get();
        QTimer::singleShot(0, dialog.get(), [&] {
            wasModal = window->isVisible() && window->isModal();
            window->reject();  // its result does not matter
        });
        return dialog;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(window.isNull());

    // No window could be made: the program still ends normally.
    EXPECT_EQ(app.InitInstanceAndRun([] { return std::unique_ptr<QDialog>(); }), 0);
    EXPECT_EQ(app.InitInstanceAndRun(nullptr), 0);

    // Japanese texts need a font that has their glyphs.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
}

TEST(VersionRecord, IsInTheProgramFile)
{
    QFile self(QStringLiteral("/proc/self/exe"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray bytes = self.readAll();
    for (const char* field : {"FileDescription=Veltrane", "ProductName=Veltrane", "FileVersion=" VELTRANE_VERSION,
                              "ProductVersion=" VELTRANE_VERSION, "FixedFileVersion=2.0.1.0"})
        EXPECT_TRUE(bytes.contains(QByteArray(field) + '\0')) << field;
}

}  // namespace
