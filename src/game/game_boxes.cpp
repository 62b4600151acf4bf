// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/game_boxes.hpp"

#include <string>
#include <utility>

#include "drill/tones.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;

constexpr pc::rect working_window{11, 2, 66, 19};
constexpr pc::rect input_box{17, 21, 58, 23};

// The game's boxes wait in its input box; nothing is booked, Esc touches no status word.
box_place game_place(std::string prompt) {
    return {working_window, prompt_bar{.window = input_box, .col = 6, .row = 2, .text = std::move(prompt)}, {}};
}

// Last-attempt boxes: the whole screen saved, the box cleared away, and the characters
// written back from column 49 to the working window's right edge.
void close_beside_formula(feedback_box& box, int top, int blue_from, int blue_bottom) {
    // The black fill covers columns 67 to 80, the part of the box beyond the working window; the
    // blue one covers the part inside it. The write-back stops at column 66, so it leaves the
    // black part alone.
    box.close_fills = {{{67, top, 80, 10}, black}, {{blue_from, top, 66, blue_bottom}, blue}};
    box.close_restore = pc::rect{49, top, 66, 10};
    box.tone = game_final_wrong_tone;
    box.on_escape = {};
}

}  // namespace

void game_wrong_tone() { sounded_wait(300, 500); }

void game_final_wrong_tone() {
    // i = 1 gives 600 - 80 = 520 Hz and i = 5 gives 600 - 400 = 200 Hz; five steps of 100 ms last
    // as long as game_wrong_tone.
    for (unsigned i = 1; i <= 5; ++i) sounded_wait(600 - 80 * i, 100);
}

feedback_box game_wrong_box() {
    feedback_box box = wrong_box(game_place("     Druk op [Enter]             "));
    box.tone = game_wrong_tone;
    // The same rectangle as close_restore below; change both together, or the write-back covers
    // cells that were not saved.
    box.save = pc::rect{59, 3, 80, 8};
    // Order matters: blue goes over the left part of the black, so columns 59 to 66 end blue and
    // 67 to 75 stay black.
    box.close_fills = {{{59, 3, 75, 8}, black}, {{59, 3, 66, 8}, blue}};
    box.close_restore = pc::rect{59, 3, 80, 8};
    // Selects the working window again with the cursor at (5,14), so later output does not go to
    // the prompt bar's window.
    box.after_bar = [] {
        pc::set_window(working_window.left, working_window.top, working_window.right, working_window.bottom);
        pc::go_to(5, 14);
    };
    box.pause_ms = 1000;
    return box;
}

feedback_box game_wrong_value_box(std::string_view label, std::int16_t value) {
    feedback_box box = wrong_value_box(label, value, game_place("     Druk op [Enter]         "));
    box.window = {57, 3, 80, 7};
    // The blue fill starts two columns left of the box's window and ends one row below it.
    close_beside_formula(box, 3, 55, 8);
    return box;
}

feedback_box game_wrong_fraction_box(std::string_view name, std::int16_t numerator, std::int16_t denominator,
                                     std::string_view solution_text) {
    feedback_box box = wrong_fraction_box(name, numerator, denominator, solution_text,
                                          game_place("        Druk op [Enter]            "));
    // This box keeps the window wrong_fraction_box gave it; the blue fill runs down to row 10
    // here, not 8.
    close_beside_formula(box, 2, 53, 10);
    return box;
}

feedback_box wrong_count_box(std::string_view label) {
    feedback_box box = wrong_box(game_place("     Druk op [Enter]          "));
    box.window = {54, 3, 80, 7};
    box.lines = {{4, 2, "Fout!"}, {4, 3, "De vergelijking heeft "}, {4, 4, std::string(label)}};
    box.tone = game_final_wrong_tone;
    // The box stays up, so everything that serves closing is emptied: no save, no fills and no
    // write-back.
    box.save.reset();
    box.close = false;
    box.close_fills.clear();
    box.close_restore.reset();
    return box;
}
