// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// INI text handling without Qt: decoding the file's bytes, looking a key up,
// and producing the new text for a write. Strings are UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ini {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct Decoded {
    std::string text;  // UTF-8
    Encoding encoding = Encoding::Utf8;
};

// File bytes to UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16 LE/BE
// (with mark) is converted. Anything else is taken as UTF-8 as it is.
Decoded decodeFile(std::string_view bytes);

// text back to file bytes in the given encoding, mark included.
std::string encodeFile(std::string_view text, Encoding encoding);

// Value of key in section (names compared without regard to ASCII case),
// trimmed of spaces, tabs and stray carriage returns and with one pair of matching quotes removed.
// Nothing when the section or key is missing. Sections of the same name count
// as one, in file order; the first matching key wins.
std::optional<std::string> lookup(std::string_view text, std::string_view section,
                                  std::string_view key);

// Every value of text, found the way lookup finds it, after one pass over the
// text: for reading many keys of one file (a lookup each would walk a hostile
// multi-megabyte file once per key).
class Index {
public:
    explicit Index(std::string_view text);
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

private:
    std::unordered_map<std::string, std::string> m_values;  // folded name pair -> value
};

// Length of UTF-8 text in UTF-16 code units, the unit the 999-character limit
// counts in.
std::size_t utf16Length(std::string_view text);

// Longest value a read hands back, in UTF-16 code units.
inline constexpr std::size_t kValueMax = 999;

// Whether section, key and value can be written so that lookup gives value
// back exactly: names non-empty, without line breaks or surrounding blanks, a
// section without ']', a key without '=' that does not start like a section
// or a comment; a value without line breaks or NUL and within kValueMax.
bool canStore(std::string_view section, std::string_view key, std::string_view value);

// text with key in section set to value (section appended when missing, key
// added after the section's last entry when missing, every other line kept).
// The value is quoted when trimming or quote removal would change it.
// Nothing when !canStore.
std::optional<std::string> withValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value);

}  // namespace ini
