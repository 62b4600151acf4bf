// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "support/fixture.hpp"

namespace {

using test::pc_test;

// Tests the console layer in pc::, which puts characters on an 80 by 25 screen through a window, a
// cursor and a current colour attribute, and reads keys from the scripted machine. go_to,
// where_col and where_row count from 1 inside the window, while m.ch, m.text and m.attr read
// absolute cells; many expected values below follow from that difference. Window, cursor, colours
// and random generator are state that lasts between calls, so order matters within a test. Later
// tests cover key reading, CP437 conversion and the random numbers.
class console_test : public pc_test {};

// One write and its expected effect: text is put at (col, row) in the window win, whose own
// corners are absolute.
struct wrap_case {
    const char* name;
    pc::rect win;
    int col, row;         // start, window-relative
    std::string text;
    int end_col, end_row;  // cursor afterwards
    bool scrolled;         // the window's top row moved up
};

// The cursor wraps as soon as the last column is filled, not when the next character comes. For
// "ABC" at (79, 3), A and B fill columns 79 and 80, the cursor goes to (1, 4), C lands there and
// the cursor ends at (2, 4). In the bottom-right corner the same wrap scrolls the window.
TEST_F(console_test, wraps_and_scrolls_at_the_window_edges) {
    const wrap_case cases[] = {
        {"last column wraps to next row", {1, 1, 80, 25}, 80, 1, "X", 1, 2, false},
        {"bottom-right scrolls at once", {1, 1, 80, 25}, 80, 25, "X", 1, 25, true},
        {"text runs on over the edge", {1, 1, 80, 25}, 79, 3, "ABC", 2, 4, false},
        {"sub-window last column", {11, 6, 20, 10}, 10, 2, "X", 1, 3, false},
        {"sub-window bottom-right", {11, 6, 20, 10}, 10, 5, "X", 1, 5, true},
        {"inside a sub-window", {11, 6, 20, 10}, 3, 3, "ab", 5, 3, false},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::install(&m);
        pc::set_window(c.win.left, c.win.top, c.win.right, c.win.bottom);
        pc::go_to(1, 1);
        pc::put("T");  // marker on the window's top row
        pc::go_to(c.col, c.row);
        pc::put(c.text);
        EXPECT_EQ(pc::where_col(), c.end_col);
        EXPECT_EQ(pc::where_row(), c.end_row);
        // The marker leaves this cell only if the window moved up a row.
        EXPECT_EQ(m.ch(c.win.left, c.win.top) == 'T', !c.scrolled);
    }
}

TEST_F(console_test, scroll_moves_only_the_window_and_blanks_its_bottom_row_in_the_current_colours) {
    // Written straight to the screen at an absolute cell, so the later scroll has something
    // outside the window to spare.
    pc::set_video_char(5, 5, 'o');  // outside the window
    pc::set_window(11, 6, 20, 10);
    pc::set_text_color(14);
    pc::set_background(1);
    pc::go_to(1, 2);
    pc::put("second");
    pc::go_to(10, 5);
    // Fills the bottom-right corner of the window, screen cell (20, 10), and so triggers the
    // scroll. Z itself moves up to row 9, and "second" goes from screen row 7 to row 6.
    pc::put("Z");
    EXPECT_EQ(m.text(11, 6, 6), "second");
    EXPECT_EQ(m.text(20, 9, 1), "Z");
    EXPECT_EQ(m.text(11, 10, 10), "          ");
    // The new row takes the colours in force at the scroll, 14 on 1, not those of the row it
    // replaces.
    EXPECT_EQ(m.attr(11, 10), 0x1E);
    EXPECT_EQ(m.ch(5, 5), 'o');
}

TEST_F(console_test, invalid_windows_and_positions_are_ignored) {
    pc::set_window(10, 5, 30, 15);
    pc::go_to(3, 4);
    // The bad windows have, in turn, a left edge of 0, a right edge of 81, left and right swapped,
    // a top of 0 and a bottom of 26.
    for (const pc::rect r : {pc::rect{0, 1, 80, 25}, pc::rect{1, 1, 81, 25}, pc::rect{30, 5, 10, 15},
                             pc::rect{1, 0, 80, 25}, pc::rect{1, 1, 80, 26}}) {
        pc::set_window(r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(pc::window().left, 10);
        EXPECT_EQ(pc::window().bottom, 15);
    }
    // The window is 21 columns by 11 rows, so column 22 and row 12 are the first positions outside
    // it.
    pc::go_to(22, 1);
    pc::go_to(1, 12);
    pc::go_to(0, 1);
    // Still the position set at the start: neither the refused windows nor the refused moves
    // touched the cursor.
    EXPECT_EQ(pc::where_col(), 3);
    EXPECT_EQ(pc::where_row(), 4);
}

TEST_F(console_test, control_characters_move_the_cursor_and_bel_rings) {
    pc::set_window(1, 1, 80, 25);
    pc::go_to(5, 5);
    // Backspace only moves the cursor left; the b goes because c is written over it.
    pc::put("ab\bc");
    EXPECT_EQ(m.text(5, 5, 2), "ac");
    pc::put("\r");
    EXPECT_EQ(pc::where_col(), 1);
    pc::put("\n");
    EXPECT_EQ(pc::where_row(), 6);
    pc::put("\a");
    EXPECT_EQ(m.bells().size(), 1u);
    // The bell code rings without leaving a character in the cell under the cursor.
    EXPECT_EQ(m.ch(1, 6), ' ');
}

// The low four bits of the attribute are the text colour, the next three the background, and the
// top bit is blink. Adding 128 to a text colour sets blink, so 142 = 128 + 14 turns 0x1E into
// 0x9E, and a plain 14 clears it again. A background keeps only three bits, so 9 acts as 1 and 12
// as 4, and it leaves blink alone: 0x9E with background 3 gives 0xBE.
TEST_F(console_test, colour_arithmetic) {
    struct {
        std::uint8_t before;
        bool text;  // text colour, else background
        int colour;
        std::uint8_t after;
    } cases[] = {
        {0x07, true, 14, 0x0E},  {0x1E, true, 0, 0x10},   {0x1E, true, 142, 0x9E},
        {0x9E, true, 14, 0x1E},  {0x07, true, 143, 0x8F}, {0x0E, false, 1, 0x1E},
        {0x9E, false, 3, 0xBE},  {0x1E, false, 9, 0x1E},  {0x0E, false, 12, 0x4E},
    };
    for (const auto& c : cases) {
        pc::set_text_attr(c.before);
        if (c.text) pc::set_text_color(c.colour);
        else pc::set_background(c.colour);
        EXPECT_EQ(pc::text_attr(), c.after) << int(c.before) << " " << c.colour;
    }
}

TEST_F(console_test, clear_window_fills_spaces_in_the_current_attribute_and_homes_the_cursor) {
    pc::set_window(3, 3, 5, 4);
    pc::set_background(3);
    pc::set_text_color(0);
    // Moves away from the corner first, so that the check of the cursor shows the jump home.
    pc::go_to(2, 2);
    pc::clear_window();
    EXPECT_EQ(m.attr(3, 3), 0x30);
    EXPECT_EQ(m.attr(5, 4), 0x30);
    // The cell just right of the window keeps its old colours.
    EXPECT_EQ(m.attr(6, 4), 0x07);
    EXPECT_EQ(pc::where_col(), 1);
    EXPECT_EQ(pc::where_row(), 1);
}

TEST_F(console_test, extended_keys_come_as_zero_then_scan_code) {
    m.type("a").press(test::ext::f1).press(test::ext::down);
    EXPECT_EQ(pc::read_console_key(), 'a');
    EXPECT_EQ(pc::read_console_key(), 0);
    // An extended key takes two reads. Its scan code still waits after the 0, so a caller that
    // stops there would take 59 for a semicolon.
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::read_console_key(), 59);
    EXPECT_EQ(pc::read_console_key(), 0);
    EXPECT_EQ(pc::read_console_key(), 80);
    EXPECT_FALSE(pc::key_waiting());
}

TEST_F(console_test, cp437_round_trip) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = pc::from_cp437(byte);
        if (b == 0) continue;  // shown as a blank
        // Codes below 32 take part too, as the symbols that CP437 shows for them, such as → for
        // 0x1A.
        EXPECT_EQ(pc::to_cp437(utf8), byte) << b;
    }
    EXPECT_EQ("ax² + √ ═╔ → ·"_cp437, std::string("ax\xFD + \xFB \xCD\xC9 \x1A \xFA"));
    // Real control characters pass through unchanged, although their codes also have symbols.
    EXPECT_EQ(pc::to_cp437("\r\x1b"), "\r\x1b");
    EXPECT_EQ(pc::to_cp437("\xE2\x82"), "?");  // truncated sequence
}

TEST_F(console_test, unseeded_generator_repeats_and_draws_stay_in_range) {
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) first.push_back(pc::random(80));
    // Installing the machine again puts the generator back at its start, so the same 50 numbers
    // must follow.
    pc::install(&m);
    int seen[7] = {};
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pc::random(80), first[i]);
    // 7000 draws over 7 values give about 1000 each, and 850 leaves room for chance. The draw is
    // used as an index, so it has to lie between 0 and 6.
    for (int i = 0; i < 7000; ++i) ++seen[pc::random(7)];
    for (int n : seen) EXPECT_GT(n, 850);
}

}  // namespace
