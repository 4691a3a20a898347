// SPDX-License-Identifier: GPL-3.0-or-later
// Window tests need one QApplication for the whole run. They always run
// headless: ctest's test-list step starts the binary without the test
// environment, and a test run by hand must not open windows on the desktop.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
