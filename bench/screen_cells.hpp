// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal's screen as the benchmark reads it back from the emulator, and what a
// reader can tell apart on it.
#pragma once
#include <cstdint>
#include <vector>

namespace bench {

struct cell {
    std::uint32_t ch = ' ';
    int fg = -1, bg = -1;  // indexed colours, -1 for the default
    bool bold = false, blink = false, reverse = false;
    bool same_pen(const cell& o) const {
        return fg == o.fg && bg == o.bg && bold == o.bold && blink == o.blink && reverse == o.reverse;
    }
};

struct snapshot {
    int rows = 0, cols = 0;
    std::vector<cell> cells;
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    cell pen;  // the attributes the terminal writes with next
    const cell& at(int r, int c) const { return cells[static_cast<std::size_t>(r * cols + c)]; }
};

inline bool blank(const cell& c) { return c.ch == ' ' || c.ch == 0; }

// The colours as they show: reverse video swaps them; the default foreground and
// background are different colours (-2 and -1).
inline int shown_bg(const cell& c) { return c.reverse ? (c.fg < 0 ? -2 : c.fg) : c.bg; }
inline int shown_fg(const cell& c) { return c.reverse ? c.bg : (c.fg < 0 ? -2 : c.fg); }

// What a reader sees differ: the character, the colour behind it, and for a visible
// character its colour, boldness and blinking.
inline bool looks_different(const cell& a, const cell& b) {
    if (blank(a) != blank(b)) return true;
    if (shown_bg(a) != shown_bg(b)) return true;
    if (blank(a)) return false;
    return a.ch != b.ch || shown_fg(a) != shown_fg(b) || a.bold != b.bold || a.blink != b.blink;
}

}  // namespace bench
