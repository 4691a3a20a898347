// SPDX-License-Identifier: GPL-3.0-or-later
// ParseDuration on any text (never negative without a minus sign), and the
// time text of any duration read back: FormatTimeText's output parses to the
// same milliseconds whenever they fit in an int.

#include "jobs/duration_text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Without a minus sign every part counts up: a negative result is a wrap.
    if (input.find('-') == std::string::npos && ParseDuration(input) < 0) {
        std::fprintf(stderr, "'%s' parsed to a negative length\n", input.c_str());
        std::abort();
    }

    int64_t us = 0;
    std::memcpy(&us, data, size < sizeof us ? size : sizeof us);
    const std::string text = FormatTimeText(us);
    const int64_t ms = us < 0 ? 0 : us / 1000;
    if (ms <= INT_MAX && ParseDuration(text) != ms) {
        std::fprintf(stderr, "%lld us -> '%s' -> %d ms\n", static_cast<long long>(us), text.c_str(),
                     ParseDuration(text));
        std::abort();
    }
    return 0;
}
