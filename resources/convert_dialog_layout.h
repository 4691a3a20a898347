// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Layout of the progress dialog (dialog resource 129), in dialog units.
// The pause button 1082, the "Show preview" box 1120 and the group box 1108
// of the original layout are never shown, so they are not built at all.

#include "resources/dialog_layout.h"

namespace convert_dialog_layout {

inline constexpr int kCurrentFileLabel = 1158; // static: JIEMIAN/dqwj
inline constexpr int kFileText = 1018;         // CLabel: current file and percentage
inline constexpr int kFileProgress = 1011;     // progress bar: current file
inline constexpr int kCountLabel = 1159;       // static: JIEMIAN/zgwj
inline constexpr int kCountText = 1019;        // CLabel: files done of the total
inline constexpr int kJobProgress = 1012;      // progress bar: whole job
inline constexpr int kOpenFolderCheck = 1148;  // "Open directory when finished"
inline constexpr int kStopButton = 1000;       // stop: JIEMIAN/tz

inline constexpr ControlRect kControls[] = {
    {kCurrentFileLabel, 19, 5, 44, 8},
    {kFileText, 66, 5, 254, 8},
    {kFileProgress, 20, 17, 282, 14},
    {kCountLabel, 20, 36, 47, 8},
    {kCountText, 66, 36, 252, 8},
    {kJobProgress, 21, 47, 281, 14},
    {kOpenFolderCheck, 21, 66, 170, 13},
    {kStopButton, 253, 65, 50, 19},
};

inline constexpr DialogLayout kLayout{129, 324, 89, "Microsoft Sans Serif", 8, kControls};

} // namespace convert_dialog_layout
