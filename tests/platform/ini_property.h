// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every write must keep, whatever text it starts from: the written value
// reads back exactly and any other key reads as before. Shared by the
// randomised test and the fuzzer.

#include "platform/ini_text.h"

#include <string>
#include <string_view>

inline bool sameNameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// "" when the property holds, else what broke.
inline std::string checkWrite(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value, std::string_view otherSection,
                              std::string_view otherKey)
{
    const auto after = ini::withValue(text, section, key, value);
    if (after.has_value() != ini::canStore(section, key, value))
        return "refused a storable value or stored an unstorable one";
    if (!after)
        return {};
    if (ini::lookup(*after, section, key) != std::optional<std::string>(value))
        return "written value does not read back";
    const bool same = sameNameNoCase(section, otherSection) && sameNameNoCase(key, otherKey);
    if (!same && ini::lookup(*after, otherSection, otherKey) != ini::lookup(text, otherSection, otherKey))
        return "another key changed";
    return {};
}
