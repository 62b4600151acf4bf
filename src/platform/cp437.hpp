// SPDX-License-Identifier: GPL-3.0-or-later
// CP437 is the program's own character set: every text inside the program is
// CP437 bytes. Sources are written in UTF-8 and converted here, at one boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Unicode code point shown for a CP437 byte (bytes below 32 as their glyphs).
char32_t cp437_to_unicode(std::uint8_t byte);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// UTF-8 text to CP437 bytes; control characters pass unchanged, unknown glyphs become '?'.
std::string to_cp437(std::string_view utf8);

// CP437 bytes to UTF-8 (bytes below 32 as glyphs, except when keep_controls).
std::string from_cp437(std::string_view cp437, bool keep_controls = false);

}  // namespace pc

inline std::string operator""_cp437(const char* utf8, std::size_t length) {
    return pc::to_cp437(std::string_view(utf8, length));
}
