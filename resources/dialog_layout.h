// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A dialog's layout as its resource gives it: the dialog's size and font, and
// for each control its id and rectangle, all in dialog units.

#include <span>

struct ControlRect {
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogLayout {
    int dialogId;
    int width;
    int height;
    const char* fontFamily;
    int fontPointSize;
    std::span<const ControlRect> controls;

    // The rectangle of a control; all zeros for an id the layout lacks.
    constexpr ControlRect rect(int id) const
    {
        for (const ControlRect& r : controls)
            if (r.id == id)
                return r;
        return {};
    }
};
