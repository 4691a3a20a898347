// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The edges of well-formed UTF-8, each with what decoding it gives.
TEST(Utf8, WellFormedAndIllFormedSequences)
{
    const struct { std::string bytes; std::size_t length; uint32_t cp; } cases[] = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE6\x97\xA5", 3, 0x65E5},
        {"\xF0\x9F\x8E\xA5", 4, 0x1F3A5},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC0\xAF", 0, utf8::kReplacement},         // overlong
        {"\xE0\x80\xAF", 0, utf8::kReplacement},     // overlong
        {"\xED\xA0\x80", 0, utf8::kReplacement},     // a surrogate
        {"\xF4\x90\x80\x80", 0, utf8::kReplacement}, // above U+10FFFF
        {"\xE6\x97", 0, utf8::kReplacement},         // cut short
        {"\x80", 0, utf8::kReplacement},             // a lone continuation byte
        {"\xFF", 0, utf8::kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(utf8::sequenceLength(c.bytes, 0), c.length);
        std::size_t i = 0;
        EXPECT_EQ(utf8::next(c.bytes, i), c.cp);
        EXPECT_EQ(i, c.length ? c.length : 1u);
        if (c.length) {
            std::string again;
            utf8::append(again, c.cp);
            EXPECT_EQ(again, c.bytes);
        }
    }
}

} // namespace
