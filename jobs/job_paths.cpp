/*
 * Turns durations into HH:MM:SS.mmm text and back, and picks output paths for a batch.
 * ParseDuration reads its fields with leadingInt and clamps their 64-bit sum to int, while
 * FormatTimeText writes the same fields through appendPadded. MakeOutputPath numbers a name until
 * it is neither reserved nor on disk, and OutputNamer::next feeds it the names it has already
 * handed out.
 */
#include "job_paths.h"

#include "file_system.h"

#include <cstdlib>
#include <cstring>

namespace {

// The leading integer of text, after optional white space and sign; 0 when
// there is none. Saturates instead of overflowing.
int leadingInt(const std::string& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // The cap is 2^31 rather than 2^31 - 1, so "-2147483648" still comes out as INT_MIN;
        // positive values are cut to INT_MAX below.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    return static_cast<int>(value);
}

void appendPadded(std::string& out, long long value, int width)
{
    std::string digits = std::to_string(value);
    // Zeros pad up to width but digits are never cut: 123 hours at width 2 stays "123".
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

} // namespace

int ParseDuration(const std::string& text)
{
    const size_t firstColon = text.find(':');
    const int hours = leadingInt(text);

    int minutes = 0;
    if (firstColon != std::string::npos) {
        // The first p + 3 characters, of which the last p are read: for
        // two-digit hours the two characters after the first colon.
        const size_t p = firstColon;
        // Example "01:02:03.456": p is 2, head is "01:02", from is 3, and minutes reads "02".
        const std::string head = text.substr(0, p + 3);
        const size_t from = head.size() > p ? head.size() - p : 0;
        minutes = leadingInt(head.substr(from));
    }

    int seconds = 0;
    const size_t lastColon = text.rfind(':');
    if (lastColon != std::string::npos)
        seconds = leadingInt(text.substr(lastColon + 1));

    int millis = 0;
    const size_t dot = text.find('.');
    if (dot != std::string::npos)
        millis = leadingInt(text.substr(dot + 1));

    // 64-bit arithmetic, then clamped: a hostile text cannot overflow.
    long long total = (static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 + seconds) * 1000LL
        + millis;
    // Continuing the example, (3600 + 120 + 3) * 1000 + 456 gives 3723456; even INT_MAX hours stay
    // far inside long long before this clamp.
    if (total > 2147483647LL)
        total = 2147483647LL;
    if (total < -2147483647LL - 1)
        total = -2147483647LL - 1;
    return static_cast<int>(total);
}

std::string FormatTimeText(int64_t durationUs)
{
    // Durations are shown as 32-bit milliseconds; anything unset, negative or
    // beyond that range has no meaningful text and reads back as 0.
    const int64_t ms64 = durationUs / 1000;
    // Millisecond counts above INT_MAX get the zero text as well; 3723456000 us gives
    // "01:02:03.456".
    if (durationUs < 0 || ms64 > 2147483647LL)
        return "00:00:00.000";
    const long long ms = ms64;
    std::string out;
    appendPadded(out, ms / 3600000, 2);
    out += ':';
    appendPadded(out, (ms / 1000 % 3600) / 60, 2);
    out += ':';
    appendPadded(out, ms / 1000 % 60, 2);
    out += '.';
    appendPadded(out, ms % 1000, 3);
    return out;
}

bool FileExists(const std::string& path) { return fsys::pathExists(path); }

std::optional<std::string> MakeOutputPath(const std::string& folder, const std::string& inputPath,
                                          const std::set<std::string>& reserved)
{
    const size_t slash = inputPath.rfind('/');
    const std::string fileName = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string base = fileName.substr(0, dot);
    // The last dot of inputPath is the one found in fileName, so "/in/a.b.mkv" gives base "a.b"
    // and ext ".mkv".
    const std::string ext = inputPath.substr(inputPath.rfind('.'));

    auto taken = [&](const std::string& candidate) {
        return reserved.count(candidate) != 0 || FileExists(candidate);
    };
    std::string candidate = folder + "/" + base + ext;
    // The plain name is tried first, then "(0)", "(1)" and so on, giving "/out/a.b(0).mkv" when
    // "/out/a.b.mkv" is taken.
    for (long long i = 0; taken(candidate); ++i)
        candidate = folder + "/" + base + "(" + std::to_string(i) + ")" + ext;
    return candidate;
}

std::optional<std::string> OutputNamer::next(const std::string& inputPath)
{
    std::optional<std::string> name = MakeOutputPath(m_folder, inputPath, m_taken);
    // Only a name that was actually given out is remembered, so a later input with the same file
    // name moves on to the next number.
    if (name)
        m_taken.insert(*name);
    return name;
}

uint64_t SumFileSizes(const std::vector<std::string>& paths)
{
    uint64_t sum = 0;
    for (const std::string& path : paths) {
        // A path whose size cannot be read adds nothing instead of failing the sum.
        if (const auto size = fsys::fileSize(path))
            sum += *size;
    }
    return sum;
}
