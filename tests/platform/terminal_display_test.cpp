// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/ascii_glyphs.hpp"
#include "platform/palette.hpp"
#include "platform/screen_layout.hpp"

namespace {

using pc::colour_depth;

// Checks the calculations behind the terminal display without opening a terminal. An attribute
// byte goes through the colour depth to a look with colours, flags and a pair number; a byte of
// text becomes printable ASCII; the terminal's size gives the position of the 80 x 25 screen or a
// message that it does not fit. The screen_diff object is the one with a memory: its answer
// depends on the cells it was shown last.
TEST(palette, depth_follows_the_colours_and_pairs_the_terminal_has) {
    const struct {
        // Pair numbers 1 to 128 are needed for 16 foregrounds with 8 backgrounds, so a terminal
        // must have at least 129 pairs, counting pair 0. That is why 128 falls back to ansi8, for
        // which 64 suffice.
        bool has;
        int colours, pairs;
        colour_depth want;
    } cases[] = {
        {true, 256, 65536, colour_depth::xterm256},  // xterm-256color, tmux-256color
        {true, 256, 128, colour_depth::ansi8},       // too few pairs for 16 x 8
        {true, 16, 256, colour_depth::ansi16},
        {true, 8, 64, colour_depth::ansi8},          // screen, linux
        {false, 0, 0, colour_depth::mono},
        {true, 8, 0, colour_depth::mono},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::choose_colour_depth(c.has, c.colours, c.pairs), c.want) << c.colours << " " << c.pairs;
}

TEST(palette, vga_colours_map_to_the_nearest_xterm256_and_ansi_colours) {
    // The colour cube is numbered 16 + 36 * red + 6 * green + blue with steps from 0 to 5. Yellow,
    // number 14, has steps 5, 5 and 1: 16 + 180 + 30 + 1 = 227.
    const int xterm[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    // VGA has blue in bit 0 and red in bit 2, curses the other way round, so 1 becomes 4 and 3
    // becomes 6, while 2, 5 and 7 stay.
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // curses: black red green yellow blue magenta cyan white
    for (int c = 0; c < 16; ++c) EXPECT_EQ(pc::xterm256_colour(c), xterm[c]) << c;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(pc::ansi_colour(c), ansi[c]) << c;
}

TEST(palette, attributes_look_the_same_at_every_depth) {
    // The low four bits are the foreground, the next three the background and the top bit is
    // blinking. For 0x9F at ansi8 that is foreground 15, shown as bold 7, on background 1, which
    // curses calls 4, blinking. Mono has no colours, so a blue background becomes reverse.
    const struct {
        std::uint8_t attr;
        colour_depth depth;
        int fg, bg;
        bool bold, blink, reverse;
    } cases[] = {
        {0x1E, colour_depth::xterm256, 227, 19, false, false, false},  // yellow on blue
        {0x30, colour_depth::xterm256, 16, 37, false, false, false},   // black on cyan
        {0x8C, colour_depth::xterm256, 203, 16, false, true, false},   // blinking light red on black
        {0x1E, colour_depth::ansi16, 11, 4, false, false, false},
        {0x47, colour_depth::ansi16, 7, 1, false, false, false},       // light grey on red
        {0x1E, colour_depth::ansi8, 3, 4, true, false, false},
        {0x78, colour_depth::ansi8, 0, 7, true, false, false},         // dark grey = bold black
        {0x9F, colour_depth::ansi8, 7, 4, true, true, false},
        {0x1E, colour_depth::mono, 7, 0, true, false, true},
        {0x07, colour_depth::mono, 7, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr " << int(c.attr) << " depth " << int(c.depth));
        const pc::cell_look look = pc::look_for(c.attr, c.depth);
        EXPECT_EQ(look.fg, c.fg);
        EXPECT_EQ(look.bg, c.bg);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.blink, c.blink);
        EXPECT_EQ(look.reverse, c.reverse);
    }
}

TEST(palette, one_pair_per_colour_combination_within_the_terminals_pairs) {
    for (colour_depth depth : {colour_depth::xterm256, colour_depth::ansi16, colour_depth::ansi8}) {
        SCOPED_TRACE(int(depth));
        const int limit = depth == colour_depth::ansi8 ? 64 : 129;  // ansi8 uses pair 0; the others 1-128
        // Indexed by pair number; -1 marks a pair that has not been met yet.
        std::vector<std::array<int, 2>> colours_of(static_cast<std::size_t>(limit), {-1, -1});
        for (int attr = 0; attr < 256; ++attr) {
            const pc::cell_look look = pc::look_for(static_cast<std::uint8_t>(attr), depth);
            ASSERT_GE(look.pair, depth == colour_depth::ansi8 ? 0 : 1);
            ASSERT_LT(look.pair, limit);
            auto& seen = colours_of[static_cast<std::size_t>(look.pair)];
            // The first attribute to use a pair sets its colours and later ones must agree.
            // Sharing is expected: 0x1E and 0x9E differ in blinking alone, which is not part of a
            // pair.
            if (seen[0] < 0) seen = {look.fg, look.bg};
            EXPECT_EQ(seen[0], look.fg) << "pair " << look.pair << " shared by two colourings";
            EXPECT_EQ(seen[1], look.bg) << "pair " << look.pair << " shared by two colourings";
        }
    }
    // The pair the terminal takes as its default is light grey on black.
    EXPECT_EQ(pc::look_for(0x07, colour_depth::ansi8).pair, 0);
}

TEST(ascii_glyphs, lookalikes_are_printable_ascii_and_keep_ascii_and_the_formula_signs) {
    for (int b = 0; b < 256; ++b) {
        const char c = pc::ascii_lookalike(static_cast<std::uint8_t>(b));
        // The range leaves out the control characters and 127, which would disturb a terminal
        // instead of filling one cell.
        EXPECT_TRUE(c >= 32 && c <= 126) << b;
        if (b >= 32 && b < 127) {
            EXPECT_EQ(c, static_cast<char>(b));
        }
    }
    const struct {
        int byte;
        char want;
    } cases[] = {{251, 'V'}, {253, '2'}, {196, '-'}, {205, '='}, {179, '|'}, {186, '|'}, {201, '+'},
                 {188, '+'}, {219, '#'}, {24, '^'}, {25, 'v'}, {26, '>'}, {130, 'e'}, {0, ' '}, {255, ' '}};
    for (const auto& c : cases) EXPECT_EQ(pc::ascii_lookalike(static_cast<std::uint8_t>(c.byte)), c.want) << c.byte;
}

TEST(screen_layout, the_screen_is_centred_on_larger_terminals_and_does_not_fit_smaller_ones) {
    // Halves are rounded down, so an odd spare line or column ends up below or to the right: 26
    // lines give top 0, and 101 columns give left 10.
    const struct {
        int lines, cols;
        bool fits;
        int top, left;
    } cases[] = {
        {25, 80, true, 0, 0}, {30, 100, true, 2, 10}, {31, 101, true, 3, 10}, {26, 81, true, 0, 0},
        {24, 80, false, 0, 0}, {25, 79, false, 0, 0}, {20, 70, false, 0, 0}, {1, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        const pc::screen_layout l = pc::layout_for(c.lines, c.cols);
        EXPECT_EQ(l.fits, c.fits) << c.cols << "x" << c.lines;
        // The position has no meaning for a screen that does not fit, so it is not compared then.
        if (c.fits) {
            EXPECT_EQ(l.top, c.top) << c.cols << "x" << c.lines;
            EXPECT_EQ(l.left, c.left) << c.cols << "x" << c.lines;
        }
    }
}

TEST(screen_layout, diff_reports_every_cell_first_then_only_changed_characters_and_attributes) {
    std::array<std::uint8_t, pc::video_bytes> cells{};
    cells.fill(7);
    pc::screen_diff diff;
    std::vector<int> changed;
    // A new diff has nothing to compare with, so all 80 * 25 = 2000 cells count as changed. The
    // next call must empty the vector as well as add nothing, since it still holds these 2000.
    diff.changes(cells.data(), changed);
    EXPECT_EQ(changed.size(), 2000u);
    diff.changes(cells.data(), changed);
    EXPECT_TRUE(changed.empty());
    // A cell takes two bytes, the character and then the attribute, but the diff reports cell
    // numbers: these changes come out as 165 and 1999.
    cells[(2 * 80 + 5) * 2] = 'A';          // character of (col 6, row 3)
    cells[(24 * 80 + 79) * 2 + 1] = 0x1E;   // attribute of the bottom-right cell
    diff.changes(cells.data(), changed);
    EXPECT_EQ(changed, (std::vector<int>{2 * 80 + 5, 24 * 80 + 79}));
    diff.changes(cells.data(), changed);
    EXPECT_TRUE(changed.empty());
    diff.invalidate();
    diff.changes(cells.data(), changed);
    EXPECT_EQ(changed.size(), 2000u);

    // After the terminal was cleared to black blanks, only the cells that differ from those.
    std::array<std::uint8_t, pc::video_bytes> black{};
    // The attribute bytes stay 0, so these cells equal the blank with attribute 0x00 that the diff
    // is told to assume below.
    for (int i = 0; i < 2000; ++i) black[static_cast<std::size_t>(i * 2)] = ' ';
    black[(3 * 80 + 7) * 2] = 'x';
    black[(10 * 80) * 2 + 1] = 0x10;  // a blank on blue
    black[(11 * 80) * 2] = 0;         // character 0 is not the blank the terminal shows
    diff.assume_everywhere(' ', 0x00);
    diff.changes(black.data(), changed);
    EXPECT_EQ(changed, (std::vector<int>{3 * 80 + 7, 10 * 80, 11 * 80}));
}

std::string joined(const std::vector<pc::placed_line>& lines) {
    std::string all;
    // An empty line between two others leaves two spaces in the result, which is why the text
    // expected for the narrow terminal has a double space.
    for (const auto& l : lines) all += (all.empty() ? "" : " ") + l.text;
    return all;
}

TEST(screen_layout, too_small_message_asks_for_80_by_25_and_stays_inside_the_terminal) {
    const std::string request = "Het venster is te klein: maak het minstens 80 x 25 tekens groot.";
    const auto wide = pc::too_small_message(20, 70);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].text, request);
    EXPECT_EQ(wide[0].col, 3);  // 64 characters centred in 70
    // Three lines in a height of 20 start at (20 - 3) / 2 = 8, rounded down; the middle one
    // separates the request from the current size.
    EXPECT_EQ(wide[0].row, 8);
    EXPECT_EQ(wide[2].text, "(nu 70 x 20)");

    const auto narrow = pc::too_small_message(24, 30);
    EXPECT_EQ(joined(narrow), request + "  (nu 30 x 24)");
    struct size_case {
        int lines, cols;
    };
    for (const size_case size : {size_case{24, 30}, {20, 70}, {3, 12}, {1, 5}, {1, 1}, {40, 79}}) {
        SCOPED_TRACE(testing::Message() << size.cols << "x" << size.lines);
        const auto lines = pc::too_small_message(size.lines, size.cols);
        EXPECT_FALSE(lines.empty());
        for (const auto& l : lines) {
            EXPECT_GE(l.row, 0);
            EXPECT_LT(l.row, size.lines);
            EXPECT_GE(l.col, 0);
            // The sum is the column just after the text, so it may equal the width but not exceed
            // it.
            EXPECT_LE(l.col + static_cast<int>(l.text.size()), size.cols);
        }
    }
    EXPECT_TRUE(pc::too_small_message(0, 0).empty());
}

}  // namespace
