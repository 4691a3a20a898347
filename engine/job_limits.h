// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How many files one launch may hold, for the engine and every front end.

// The engine's record sizes its per-file arrays by this: a job never takes more.
inline constexpr int kMaxJobFiles = 10000;

// The window's launch table keeps the designed 9999 entries, one fewer than a
// job holds; a larger selection is refused before anything starts.
inline constexpr int kMaxLaunchRows = 9999;

static_assert(kMaxLaunchRows <= kMaxJobFiles, "every launched row must fit one job");
