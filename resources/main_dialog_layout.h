// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Layout of the main window (dialog resource 102), in dialog units.
// The layout also carries a trimming/preview panel, encoding combos, rotation
// buttons, a language combo and further statics that are never shown; they
// play no part in what the program does, so they are not built at all.

#include "resources/dialog_layout.h"

namespace main_dialog_layout {

inline constexpr int kFileList = 1114;       // CCheckListCtrl: the file list
inline constexpr int kAddFiles = 1255;       // CControlButton: add files
inline constexpr int kRemoveSelected = 1254; // CControlButton: remove the selected file
inline constexpr int kRemoveAll = 1282;      // CControlButton: remove all files
inline constexpr int kRemoveAudio = 1099;    // CControlButton: start removing the audio
inline constexpr int kHelpLink = 1180;       // static made a CHyperLink
inline constexpr int kOutputLabel = 1276;    // static "Output"
inline constexpr int kOutputFolder = 1077;   // editable combo: the output folder
inline constexpr int kBrowse = 1076;         // CControlButton: browse for the output folder
inline constexpr int kOpenFolder = 1286;     // CControlButton: open the output folder

inline constexpr ControlRect kControls[] = {
    {kFileList, 6, 0, 289, 146},
    {kAddFiles, 302, 20, 54, 32},
    {kRemoveSelected, 302, 53, 54, 33},
    {kRemoveAll, 302, 86, 54, 31},
    {kRemoveAudio, 306, 144, 50, 54},
    {kHelpLink, 303, 3, 49, 8},
    {kOutputLabel, 6, 167, 31, 10},
    {kOutputFolder, 39, 165, 169, 12},
    {kBrowse, 210, 161, 36, 17},
    {kOpenFolder, 246, 161, 57, 17},
};

inline constexpr DialogLayout kLayout{102, 362, 205, "MS Shell Dlg", 9, kControls};

// Face bitmaps of the buttons (resource ids, ":/bitmaps/<id>.png").
inline constexpr int kBrowseFace = 335;
inline constexpr int kAddFilesFace = 178;
inline constexpr int kRemoveSelectedFace = 331;
inline constexpr int kRemoveAllFace = 214;
inline constexpr int kRemoveAudioFace = 295;
inline constexpr int kOpenFolderFace = 268;
inline constexpr int kIconId = 266;

// Colours.
inline constexpr int kBackgroundRgb[3] = {187, 222, 251};
inline constexpr int kListBackgroundRgb[3] = {241, 250, 233};

} // namespace main_dialog_layout
