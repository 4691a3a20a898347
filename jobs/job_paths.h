// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// All of the job layer in one include: time text, output naming and the
// output-folder checks.

#include "jobs/duration_text.h"
#include "jobs/launch_checks.h"
#include "naming/output_naming.h"
