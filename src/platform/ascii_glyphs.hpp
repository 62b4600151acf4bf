// SPDX-License-Identifier: GPL-3.0-or-later
// Plain ASCII stand-ins for the CP437 glyphs, for terminals that cannot show Unicode.
#pragma once
#include <cstdint>

namespace pc {

// A printable ASCII character (32-126) that looks like the CP437 glyph.
char ascii_lookalike(std::uint8_t cp437);

}  // namespace pc
