#pragma once

// INI text handling without Qt: decoding the file's bytes, looking a key up,
// and producing the new text for a write. Strings are UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace ini {

// File bytes to UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16 LE/BE
// (with mark) is converted. Anything else is taken as UTF-8 as it is.
std::string decodeFile(std::string_view bytes);

// Value of key in section (names compared without regard to ASCII case),
// trimmed of spaces and tabs and with one pair of matching quotes removed.
// Nothing when the section or key is missing. The first matching section and
// the first matching key in it win.
std::optional<std::string> lookup(std::string_view text, std::string_view section,
                                  std::string_view key);

// Whether section, key and value can be written so that lookup gives value
// back exactly.
bool canStore(std::string_view section, std::string_view key, std::string_view value);

// text with key in section set to value (section appended when missing, key
// appended at the end of the section's lines when missing, every other line
// kept). Nothing when !canStore.
std::optional<std::string> withValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value);

}  // namespace ini
