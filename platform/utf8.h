// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// UTF-8, the encoding of every name and text the program handles: how long
// a well-formed sequence is, decoding one code point, encoding one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr uint32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at text[i], or 0 when the byte there
// does not start one (overlong forms, surrogates and values above U+10FFFF
// are not well-formed, nor is a sequence cut short by the end of text).
std::size_t sequenceLength(std::string_view text, std::size_t i);

// The code point at text[i], advancing i past it; a byte that does not start
// a well-formed sequence gives U+FFFD and is skipped alone.
uint32_t next(std::string_view text, std::size_t& i);

// Appends the encoding of cp (at most U+10FFFF).
void append(std::string& out, uint32_t cp);

} // namespace utf8
