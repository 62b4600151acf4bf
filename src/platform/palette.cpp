// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/palette.hpp"

namespace pc {
namespace {
constexpr int xterm256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int dos_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

colour_depth choose_colour_depth(bool has_colours, int colours, int colour_pairs) {
    if (!has_colours || colours < 8 || colour_pairs < 64) return colour_depth::mono;
    // 16 x 8 pairs are needed for the two richer depths.
    if (colour_pairs > 128) {
        if (colours >= 256) return colour_depth::xterm256;
        if (colours >= 16) return colour_depth::ansi16;
    }
    return colour_depth::ansi8;
}

int xterm256_colour(int dos_colour) { return xterm256[dos_colour & 15]; }
int ansi_colour(int dos_colour) { return dos_to_ansi[dos_colour & 7]; }

cell_look look_for(std::uint8_t attr, colour_depth depth) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 7;
    const bool blink = (attr & 0x80) != 0;
    const bool bright = fg >= 8;
    switch (depth) {
    case colour_depth::xterm256:
        return {1 + fg * 8 + bg, xterm256_colour(fg), xterm256_colour(bg), false, blink, false};
    case colour_depth::ansi16:
        return {1 + fg * 8 + bg, ansi_colour(fg) + (bright ? 8 : 0), ansi_colour(bg), false, blink, false};
    case colour_depth::ansi8: {
        // 64 pairs at most, pair 0 included: numbered so that pair 0 is light grey on black,
        // which the terminal is told is its default.
        const int f = ansi_colour(fg), b = ansi_colour(bg);
        return {(f ^ 7) * 8 + b, f, b, bright, blink, false};
    }
    case colour_depth::mono:
    default:
        return {0, 7, 0, bright, blink, bg != 0};
    }
}

}  // namespace pc
