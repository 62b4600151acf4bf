// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark's byte reference: an encoder that turns one screen into another with
// every string the terminfo entry offers (absolute and relative cursor moves, CR, LF,
// BS, erase to the row end and of a count of cells, clearing, REP, one combined
// attribute string per change) and groups the cells of one look, so that the pen
// changes rarely. It is a heuristic: the shortest of several greedy encodings, not a
// proven minimum. `floor` is a true lower bound, far below it.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "screen_cells.hpp"

namespace bench {

class terse_encoder {
public:
    // The strings of terminal type `term` (through curses' terminfo reader).
    explicit terse_encoder(const char* term);

    // The shortest bytes found that turn `before` into `after` on the terminal, as far as a
    // reader can tell: the changed cells, the cursor's place and its visibility.
    std::string encode(const snapshot& before, const snapshot& after) const;

    // No encoding can be shorter: every changed visible character must be written, a run
    // of one character at the least as one character or one REP.
    std::size_t floor(const snapshot& before, const snapshot& after) const;

    // Draws `s` from any state, simply and completely (cells, pen, cursor): the start for
    // replaying an encoding.
    std::string paint(const snapshot& s) const;

    // What a full-screen program sends before its first screen: the alternate screen and
    // the keypad's transmit mode.
    std::string start_strings() const { return smcup_ + smkx_; }

private:
    enum cap { cup_, hpa_, vpa_, cuf_, cub_, cuu_, cud_, ech_, rep_, cap_count };
    struct strategy {
        bool grouped;     // pick the next run by the cost to reach it, else in reading order
        int clear_to;     // clear the screen first to this background (-3: not)
        int rewrite_gap;  // longest gap of unchanged cells written again inside a run
    };
    std::string encode_with(const snapshot& before, const snapshot& after, const strategy& how) const;
    const std::string& with(cap c, int n) const;
    std::string cup(int row, int col) const;
    std::string sgr(const cell& from, const cell& to) const;
    std::size_t utf8_length(std::uint32_t ch) const;

    std::array<std::string, cap_count> format_;
    mutable std::array<std::vector<std::string>, cap_count> cached_;
    std::string cuf1_, cub1_, cuu1_, cud1_, cr_, home_, el_, ed_, civis_, cnorm_, smcup_, smkx_;
    bool rep_ok_ = false;  // rep is "the character, then a tail with the count alone"
};

}  // namespace bench
