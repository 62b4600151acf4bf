// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/boxes.hpp"

#include <algorithm>

#include "platform/cp437.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;
// Builds feedback boxes as plain data and plays them on the text screen. A builder starts from
// placed, adds its own lines, tone and closing rules, and the matching show function passes the
// result to show_box, which draws, sounds, waits for a key and cleans up. The steps share the
// console's selected window and the saved copy of the screen's characters: coordinates count from
// the window selected last, and the copy must be made before anything is drawn over it.
constexpr int blinking_white = 143;

// set_window ignores an invalid rectangle, so an empty one must never reach it.
bool is_empty(const pc::rect& r) { return r.left > r.right || r.top > r.bottom; }

// Leaves colours and window as they are, so the caller must have selected the window the lines
// belong to.
void write_lines(const std::vector<box_line>& lines) {
    for (const box_line& line : lines) {
        pc::go_to(line.col, line.row);
        pc::put(line.text);
    }
}

// Runs up to three times per box, each time rewriting the same text in another colour. With a
// highlight it leaves the main window selected, without one it selects nothing, so callers select
// their own window afterwards.
void write_highlight(const feedback_box& box, int color) {
    if (box.highlight.empty()) return;
    select_window(box.main_window, color, blue);
    write_lines(box.highlight);
}

// One column right and one row down, cut off at the screen edge: {60,3,75,7} gives {61,4,76,8},
// while a box that ends in column 80 keeps 80 as the right edge of its shadow.
pc::rect shadow_of(const pc::rect& w) {
    return {w.left + 1, w.top + 1, std::min(w.right + 1, pc::screen_cols), std::min(w.bottom + 1, pc::screen_rows)};
}

// The order matters: the fills wipe the box and its shadow, the highlight goes back to yellow, and
// only then are the saved characters written, so that no fill erases them again.
void close_box(const feedback_box& box) {
    for (const area_fill& fill : box.close_fills) {
        if (is_empty(fill.area)) continue;
        select_window(fill.area, yellow, fill.background);
        pc::clear_window();
    }
    write_highlight(box, yellow);
    // Repeated here because write_highlight selects nothing when the box has no highlight, and the
    // last fill would then still be the current window.
    select_window(box.main_window, yellow, blue);
    if (box.close_restore) {
        const pc::rect& r = *box.close_restore;
        restore_rect(r.left, r.top, r.right, r.bottom);
    }
    pc::go_to(box.cursor_col, box.cursor_row);
    hide_cursor();
}

}  // namespace

void show_box(const feedback_box& box) {
    // Comes before the highlight, so the copy holds the screen as it was and closing can undo both
    // highlight and box.
    if (box.save) copy_screen_chars(box.save->left, box.save->top, box.save->right, box.save->bottom);
    write_highlight(box, blinking_white);

    const pc::rect shadow = shadow_of(box.window);
    select_window(shadow, dark_grey, black);
    pc::clear_window();
    // Clearing made the shadow black but also wiped its text; writing the saved characters back
    // lets the old text show through in the shadow's colours.
    restore_rect(shadow.left, shadow.top, shadow.right, shadow.bottom);

    select_window(box.window, box.text_color, box.background);
    pc::clear_window();
    draw_double_frame(box.window.left, box.window.top, box.window.right, box.window.bottom);
    write_lines(box.lines);
    hide_cursor();

    // The hooks are optional, and calling an empty std::function would throw.
    if (box.tone) box.tone();

    const pc::rect& bar = box.bar.window;
    select_window(bar, yellow, blue);
    if (box.bar.clear) pc::clear_window();
    draw_double_frame(bar.left, bar.top, bar.right, bar.bottom);
    pc::go_to(box.bar.col, box.bar.row);
    pc::put(box.bar.text);
    hide_cursor();
    if (box.after_bar) box.after_bar();
    if (box.pause_ms > 0) pc::wait_ms(box.pause_ms);
    write_highlight(box, white);

    // The bar's window may still be selected here, while the cursor position counts from the main
    // window.
    select_window(box.main_window, yellow, blue);
    pc::go_to(box.cursor_col, box.cursor_row);
    hide_cursor();
    read_key(key_set{keys::enter});
    // Kept before the callbacks run, so that what after_close does cannot change which branch is
    // taken below.
    const bool escaped = escape_pressed == 1;

    // When Esc leaves the box standing, after_close is skipped together with the closing;
    // on_escape runs either way, and after the closing if there was one.
    if (box.close && (!escaped || box.close_on_escape)) {
        close_box(box);
        if (box.after_close) box.after_close();
    }
    if (escaped && box.on_escape) box.on_escape();
}

// Splits box plus shadow at the main window's right edge. Box {60,3,75,7} on main window
// {7,2,70,19} covers {60,3,76,8}, which gives {71,3,76,8} in black and {60,3,70,8} in blue. A box
// wholly inside gets an outside part with left > right, which close_box skips.
std::vector<area_fill> close_fills_for(const pc::rect& box_window, const pc::rect& main_window) {
    const pc::rect area = shadow_of(box_window);
    const pc::rect whole{box_window.left, box_window.top, area.right, area.bottom};
    const pc::rect outside{std::max(whole.left, main_window.right + 1), whole.top, whole.right, whole.bottom};
    const pc::rect inside{std::max(whole.left, main_window.left), std::max(whole.top, main_window.top),
                          std::min(whole.right, main_window.right), std::min(whole.bottom, main_window.bottom)};
    return {{outside, black}, {inside, blue}};
}

std::vector<box_line> coefficient_highlight(int q, const equation_entry& equation) {
    // A minus in front of a pushes the rest of the equation one column to the right, so b and c
    // move along.
    const int shift = !equation.a_text.empty() && equation.a_text[0] == '-' ? 1 : 0;
    // The value of b or c: its text when not negative, else "- " and its digits two columns earlier.
    auto term = [&](const std::string& text, int col) -> box_line {
        // Covers the sign as well as the digits. In "-2x² - 3x + 2 = 0" from column 18 the minus
        // of b stands in column 23: 24 - 2 + 1 = 23, and "- 3" fills columns 23 to 25.
        if (!text.empty() && text[0] == '-') return {col - 2 + shift, 5, "- " + text.substr(1)};
        return {col + shift, 5, text};
    };
    switch (q) {
    // Always starts in column 18: for " x²" the 1 lands on the leading blank, and for " -x²" the
    // text "-1" covers the blank and the minus, so the unwritten 1 becomes visible.
    case 1: return {{18, 10, "a"}, {18, 5, equation.a_text}};
    case 2: return {{24, 10, "b"}, term(equation.b_text, 24)};
    case 3: return {{29, 10, "c"}, term(equation.c_text, 29)};
    default: return {};
    }
}

namespace {

// The fields not set here keep their defaults, among them saving and restoring the full screen.
// The fills are worked out from this window, so a caller that moves the box afterwards must
// compute them again.
feedback_box placed(const box_place& place, pc::rect window, int text_color, int background) {
    feedback_box box;
    box.window = window;
    box.text_color = text_color;
    box.background = background;
    box.bar = place.bar;
    box.main_window = place.main_window;
    box.close_fills = close_fills_for(window, place.main_window);
    return box;
}

// The books are copied into the closure, because the place may be a temporary default argument
// that is gone before the box is shown.
std::function<void()> wrong_tone_of(const box_place& place) {
    return [books = place.books] { wrong_tone(books); };
}

std::function<void()> final_wrong_tone_of(const box_place& place) {
    return [books = place.books] { final_wrong_tone(books); };
}

// The last-try boxes write back only beside the formula, so the prompt bar keeps its text.
std::optional<pc::rect> beside_formula(const pc::rect& window) {
    // Takes in the shadow's row: a box {57,5,80,9} gives {49,5,70,10}.
    return pc::rect{49, window.top, 70, std::min(window.bottom + 1, pc::screen_rows)};
}

// Copies the pointer, not the status, so the variable it points to must still exist when the box
// closes. A null pointer means nothing is recorded.
std::function<void()> status_on_escape(const box_place& place) {
    return [status = place.books.status] {
        if (status) *status = 1;
    };
}

std::string signed_text(std::int16_t v) { return std::to_string(v); }

char letter_of(int q) { return q == 1 ? 'a' : q == 2 ? 'b' : 'c'; }

// Returns a reference into the equation, which must outlive its use. As in letter_of, each q other
// than 1 and 2 counts as c.
const std::string& coefficient_text(int q, const equation_entry& equation) {
    return q == 1 ? equation.a_text : q == 2 ? equation.b_text : equation.c_text;
}

}  // namespace

feedback_box good_box(const box_place& place) {
    feedback_box box = placed(place, {60, 3, 75, 7}, white, blue);
    box.lines = {{3, 3, "  Goed!"}};
    box.tone = right_tone;
    return box;
}

feedback_box wrong_box(const box_place& place) {
    feedback_box box = placed(place, {60, 3, 75, 7}, black, red);
    box.lines = {{3, 3, "  Fout!"}};
    box.tone = wrong_tone_of(place);
    return box;
}

feedback_box wrong_value_box(std::string_view label, std::int16_t value, const box_place& place) {
    feedback_box box = placed(place, {57, 5, 80, 9}, black, red);
    box.lines = {{4, 2, "Fout!"}, {4, 4, std::string(label) + " = " + signed_text(value)}};
    box.tone = final_wrong_tone_of(place);
    box.close_restore = beside_formula(box.window);
    box.on_escape = status_on_escape(place);
    return box;
}

feedback_box wrong_fraction_box(std::string_view label, std::int16_t numerator, std::int16_t denominator,
                                std::string_view value_text, const box_place& place) {
    feedback_box box = placed(place, {58, 2, 80, 9}, black, red);
    // A negative number starts one column earlier, so its digits stay in column 12 above and below
    // the fraction bar. The value after the second equals sign is the caller's text and is not
    // computed here.
    box.lines = {
        {5, 2, "Fout!"},
        {numerator < 0 ? 11 : 12, 4, signed_text(numerator)},
        {5, 5, std::string(label) + " = ───── = "_cp437 + std::string(value_text)},
        {denominator < 0 ? 11 : 12, 6, signed_text(denominator)},
    };
    box.tone = final_wrong_tone_of(place);
    box.close_restore = beside_formula(box.window);
    box.on_escape = status_on_escape(place);
    return box;
}

feedback_box wrong_coefficient_box(int q, const equation_entry& equation, const box_place& place) {
    feedback_box box = placed(place, {60, 3, 75, 7}, black, red);
    box.lines = {{3, 3, "   Fout!"}};
    box.tone = wrong_tone_of(place);
    box.highlight = coefficient_highlight(q, equation);
    // Holds the blinking highlight for a second, since show_box turns it steady before it waits
    // for Enter.
    box.pause_ms = 1000;
    return box;
}

// Unlike the other last-try boxes it keeps the full-screen restore, which also puts back the
// characters the highlight wrote over the equation.
feedback_box right_coefficient_box(int q, const equation_entry& equation, const box_place& place) {
    feedback_box box = placed(place, {55, 3, 80, 9}, black, red);
    box.lines = {
        {3, 2, " Fout!"},
        {3, 4, " Het juiste antwoord "},
        {3, 5, std::string(" is  ") + letter_of(q) + " = " + coefficient_text(q, equation)},
    };
    box.tone = final_wrong_tone_of(place);
    box.highlight = coefficient_highlight(q, equation);
    box.pause_ms = 1000;
    return box;
}

void show_good(const box_place& place) { show_box(good_box(place)); }

void show_wrong(const box_place& place) { show_box(wrong_box(place)); }

void show_wrong_value(std::string_view label, std::int16_t value, const box_place& place) {
    show_box(wrong_value_box(label, value, place));
}

void show_wrong_fraction(std::string_view label, std::int16_t numerator, std::int16_t denominator,
                         std::string_view value_text, const box_place& place) {
    show_box(wrong_fraction_box(label, numerator, denominator, value_text, place));
}

void show_wrong_coefficient(int q, const equation_entry& equation, const box_place& place) {
    show_box(wrong_coefficient_box(q, equation, place));
}

void show_right_coefficient(int q, const equation_entry& equation, const box_place& place) {
    show_box(right_coefficient_box(q, equation, place));
}

void draw_given_equation(const equation_entry& equation) {
    open_framed_window({7, 2, 70, 19});
    write_at(4, 3, "   Gegeven de tweedegraadsvergelijking  ");
    // Column 4 plus 14 blanks puts the display at column 18, where coefficient_highlight expects
    // it; changing either one misplaces the highlight.
    write_at(4, 5, std::string(14, ' ') + equation.display);
    write_at(4, 8, "   De algemene vorm van zo'n vergelijking is");
    write_at(4, 10, "              ax² + bx + c = 0"_cp437);
    write_at(4, 13, "   Hoe groot is   ?");
    draw_single_frame(50, 11, 60, 15);
}
