#pragma once

// All of the job layer in one include: time text, output naming and the
// output-folder checks.

#include "duration_text.h"
#include "launch_checks.h"
#include "output_naming.h"
