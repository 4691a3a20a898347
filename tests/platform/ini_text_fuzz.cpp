// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: bytes split by NUL into text, section, key, value and a
// second key; every write must keep the properties of checkWrite.

#include "tests/platform/ini_property.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (int i = 0; i < 5; ++i) {
        const auto nul = in.find('\0');
        parts.push_back(in.substr(0, nul));
        in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
    }
    parts.push_back(in);
    ini::decodeFile(parts[0]);
    const std::string broke = checkWrite(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    if (!broke.empty()) {
        std::fprintf(stderr, "%s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
