// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/orvanta_app.h"
#include "ui/main/orvanta_dlg.h"

#include <memory>

int main(int argc, char** argv)
{
    COrvantaApp app(argc, argv);
    return app.InitInstanceAndRun([] { return std::make_unique<COrvantaDlg>(); });
}
