// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/duration_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace {

// Leading integer of text from pos: blanks, optional sign, digits. Saturates
// at 2^40, far enough below int64 overflow that the hour, minute and second
// sums cannot overflow; callers clamp the final result.
int64_t leadingInteger(const std::string& text, std::string::size_type pos)
{
    if (pos == std::string::npos)
        return 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    constexpr int64_t kCap = INT64_C(1) << 40;
    int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (value < kCap)
            value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // A number that reached the cap may have gone one digit past it; the
    // caller multiplies hours by 3,600,000, which must stay inside int64.
    value = std::min(value, kCap);
    return negative ? -value : value;
}

std::string::size_type after(std::string::size_type pos)
{
    return pos == std::string::npos ? pos : pos + 1;
}

} // namespace

int ParseDuration(const std::string& text)
{
    const auto firstColon = text.find(':');
    const auto lastColon = text.rfind(':');
    const int64_t hours = leadingInteger(text, 0);
    // Minutes are the number right after the first colon, whatever the width
    // of the hours: a fixed window of characters would read "100:30:..." as
    // zero minutes.
    const int64_t minutes = leadingInteger(text, after(firstColon));
    const int64_t seconds = leadingInteger(text, after(lastColon));
    const int64_t millis = leadingInteger(text, after(text.find('.')));
    const int64_t total = (hours * 3600 + minutes * 60 + seconds) * 1000 + millis;
    if (total > INT_MAX)
        return INT_MAX;
    if (total < INT_MIN)
        return INT_MIN;
    return static_cast<int>(total);
}

std::string FormatTimeText(int64_t durationUs)
{
    // Kept in 64 bits: a 32-bit millisecond count wraps after 24 days and
    // would show a negative or wrong length.
    const int64_t ms = durationUs < 0 ? 0 : durationUs / 1000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000),
                  static_cast<long long>((ms / 1000 % 3600) / 60),
                  static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buffer;
}
