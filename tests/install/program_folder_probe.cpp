// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the program folder as the programs find it, so the install test can
// start it through links and see where they lead.

#include "platform/file_system.h"

#include <cstdio>

int main()
{
    std::puts(fsys::programFolder().c_str());
    return 0;
}
