// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback boxes of the drills. Every box follows one pattern (show_box): save the screen's
// characters, highlight, drop shadow, the box with its lines, its tone, the prompt bar, a wait
// for Enter (Esc closes it too and leaves escape_pressed at 1), then close and write the saved
// characters back. A box is plain data, so each drill describes its own placement, texts and
// tones; the builders below give exercise 3's boxes, which the others adjust.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drill/equation_bank.hpp"
#include "drill/tones.hpp"
#include "platform/pc.hpp"

// A text at a position of the window it belongs to (CP437).
struct box_line {
    int col;
    int row;
    std::string text;
};

// The bar under the main window that says "Druk op [Enter]" while a box waits.
struct prompt_bar {
    pc::rect window{13, 21, 62, 23};
    int col = 6;
    int row = 2;
    std::string text = "        Druk op [Enter]";
    bool clear = true;  // false: framed over its old contents
};

// A rectangle cleared when a box closes: background colour, yellow text.
struct area_fill {
    pc::rect area;
    int background;
};

inline constexpr pc::rect full_screen{1, 1, 80, 25};

struct feedback_box {
    pc::rect window{60, 3, 75, 7};  // absolute; the shadow lies one column right and one row down
    int text_color = 0;
    int background = 4;
    std::vector<box_line> lines{};  // in the box's window
    std::function<void()> tone{};   // played once the box stands
    // Copied into screen_chars first; none: the shadow uses what screen_chars already holds.
    std::optional<pc::rect> save = full_screen;
    // Written in the main window in blinking white before the shadow, steady white after the
    // pause, yellow when the box closes (the coefficient boxes).
    std::vector<box_line> highlight{};
    prompt_bar bar{};
    unsigned pause_ms = 0;           // after the prompt bar, before the Enter wait
    std::function<void()> after_bar{};
    pc::rect main_window{7, 2, 70, 19};  // yellow on blue; selected for the wait and after closing
    int cursor_col = 3;              // in the main window, for the wait and after closing
    int cursor_row = 2;
    bool close = true;               // false: the box stays up for the next screen to clear
    bool close_on_escape = true;     // false: Esc at the wait returns with the box still up
    std::vector<area_fill> close_fills{};  // cleared in this order; the builders use close_fills_for
    std::optional<pc::rect> close_restore = full_screen;  // saved characters written back
    std::function<void()> after_close{};
    std::function<void()> on_escape{};  // when the wait ended with Esc
};

void show_box(const feedback_box& box);

// The box and its shadow cleared: black right of the main window, blue inside it.
std::vector<area_fill> close_fills_for(const pc::rect& box_window, const pc::rect& main_window);

// Where one screen's boxes go and what their wrong tones book.
struct box_place {
    pc::rect main_window{7, 2, 70, 19};
    prompt_bar bar{};
    drill_books books{};
};

// The coefficient q (1 a, 2 b, 3 c) marked on the screen that holds the equation's display on
// row 5 from column 18 and "ax² + bx + c = 0" on row 10: its letter on row 10 and its value
// over the equation, one column further right when a is negative.
std::vector<box_line> coefficient_highlight(int q, const equation_entry& equation);

// The screen on which exercises 2 and 3 ask for a, b and c, laid out as the highlight expects:
// the main window (7,2)-(70,19) framed yellow on blue, the equation, the general form, the
// question line and the single frame around the three answer lines.
void draw_given_equation(const equation_entry& equation);

// Exercise 3's boxes as data.
feedback_box good_box(const box_place& place = {});
feedback_box wrong_box(const box_place& place = {});
feedback_box wrong_value_box(std::string_view label, std::int16_t value, const box_place& place = {});
feedback_box wrong_fraction_box(std::string_view label, std::int16_t numerator, std::int16_t denominator,
                                std::string_view value_text, const box_place& place = {});
feedback_box wrong_coefficient_box(int q, const equation_entry& equation, const box_place& place = {});
feedback_box right_coefficient_box(int q, const equation_entry& equation, const box_place& place = {});

// "  Goed!" with right_tone.
void show_good(const box_place& place = {});
// "  Fout!" with wrong_tone.
void show_wrong(const box_place& place = {});
// "Fout!" and label = value, with final_wrong_tone; Esc at its wait sets the place's status to 1.
void show_wrong_value(std::string_view label, std::int16_t value, const box_place& place = {});
// "Fout!" and label = numerator / denominator = value text, with final_wrong_tone; Esc as above.
void show_wrong_fraction(std::string_view label, std::int16_t numerator, std::int16_t denominator,
                         std::string_view value_text, const box_place& place = {});
// "   Fout!" with the coefficient highlighted, with wrong_tone.
void show_wrong_coefficient(int q, const equation_entry& equation, const box_place& place = {});
// The right coefficient, highlighted, with final_wrong_tone.
void show_right_coefficient(int q, const equation_entry& equation, const box_place& place = {});
