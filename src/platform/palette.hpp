// SPDX-License-Identifier: GPL-3.0-or-later
// How a PC text attribute looks on a terminal: colour pair, colours and modes for
// each colour depth. Pure, so the mapping can be tested without a terminal.
#pragma once
#include <cstdint>

namespace pc {

enum class colour_depth {
    mono,      // no colours: bright as bold, coloured backgrounds reversed
    ansi8,     // 8 colours: bright foregrounds as bold
    ansi16,    // 16 colours: bright foregrounds as curses colours 8-15
    xterm256,  // the nearest xterm-256 colours to the VGA palette
};

// The richest depth the terminal can show with one pair per (foreground, background).
colour_depth choose_colour_depth(bool has_colours, int colours, int colour_pairs);

// The xterm-256 colour nearest to DOS colour 0-15 (indices 0-15 are avoided: users recolour them).
int xterm256_colour(int dos_colour);
// The ANSI/curses colour number of DOS colour 0-7 (DOS counts blue as 1, curses red as 1).
int ansi_colour(int dos_colour);

struct cell_look {
    int pair;  // curses colour pair; 0 is the default pair
    int fg;    // curses colour numbers of the pair
    int bg;
    bool bold;
    bool blink;
    bool reverse;
};
cell_look look_for(std::uint8_t attr, colour_depth depth);

}  // namespace pc
