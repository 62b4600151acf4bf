// SPDX-License-Identifier: GPL-3.0-or-later
// Sends changed cells to the terminal itself, from the terminal's own control strings:
// the shortest cursor move, an attribute change only where the look changes, erases for
// blank runs, and no reset at the end of a frame, since the terminal keeps its state
// until the next one.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/palette.hpp"
#include "platform/screen_layout.hpp"

namespace term {

// A terminfo string capability, or "" when the terminal lacks it; curses must be set up.
std::string capability(const char* name);

class cell_writer {
public:
    // Reads the terminal's strings; curses must be set up.
    void setup(pc::colour_depth depth);
    // Writes the changed cells (indices into the 80 x 25 `cells`, ascending) at `layout`
    // on a terminal `cols` wide, then puts the cursor on `cursor_cell` (-1: leave it).
    void draw(const std::uint8_t* cells, const std::array<wchar_t, 256>& glyphs, const std::vector<int>& changed,
              const pc::screen_layout& layout, int cols, int cursor_cell);
    // Before curses writes again: the attributes it assumes (none) and the cursor where it
    // last put it; from then on the writer knows neither.
    void hand_back(int curses_row, int curses_col);

private:
    struct pen {
        int fg = -1, bg = -1;  // -1: the terminal's default
        bool bold = false, blink = false, reverse = false;
        bool operator==(const pen&) const = default;
    };
    pen pen_for(std::uint8_t attr) const;
    void set_pen(const pen& want);
    std::string move(int row, int col) const;
    void go_to(int row, int col);
    void put_glyph(wchar_t glyph);
    void flush();

    pc::colour_depth depth_ = pc::colour_depth::mono;
    bool colours_ = false;
    bool erase_keeps_colour_ = false;  // bce: erasing fills with the current background
    // ANSI terminals (ECMA-48 attribute strings): one combined string per change, and
    // single modes switched off without a reset.
    bool ansi_ = false;
    std::string reset_prefix_;  // what the reset sends before its ESC [ m (a character set choice)
    bool prefix_sent_ = false;
    void set_ansi_pen(const pen& want);
    std::string sgr0_, op_, bold_, blink_, rev_, el_, cup_, hpa_, vpa_, cuf_, cuf1_, cub_, cub1_, ech_, setaf_, setab_;

    std::string out_;
    pen pen_{};
    bool pen_known_ = false;
    int row_ = 0, col_ = 0;
    bool cursor_known_ = false;
    int cols_ = 0;
};

}  // namespace term
