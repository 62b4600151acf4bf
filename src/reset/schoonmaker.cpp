// SPDX-License-Identifier: GPL-3.0-or-later
#include "reset/schoonmaker.hpp"

#include <string>

#include "game/score_file.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"

namespace {

// The window's frame goes through the console in the window's colours; its last
// column is left blank because writing there would wrap the cursor.
void draw_window_frame() {
    const auto put_at = [](int col, int row, std::uint8_t ch) {
        pc::go_to(col, row);
        pc::put_char(ch);
    };
    put_at(1, 1, 201);
    put_at(1, 20, 200);
    put_at(55, 1, 187);
    put_at(55, 20, 188);
    for (int col = 2; col <= 54; ++col) {
        put_at(col, 1, 205);
        put_at(col, 20, 205);
    }
    for (int row = 2; row <= 19; ++row) {
        put_at(1, row, 186);
        put_at(55, row, 186);
    }
}

void open_window() {
    pc::set_window(12, 3, 67, 22);
    pc::set_background(1);
    pc::set_text_color(14);
    pc::clear_window();
    draw_window_frame();
}

bool confirmed() {
    // This program's own key reader: the bell on a refused key, no F1, its own Esc flag.
    key_set extended_without_f1{keys::home, keys::up,   keys::pgup, keys::left, keys::right,
                                keys::end,  keys::down, keys::pgdn, keys::ins,  keys::del};
    std::uint8_t esc_pressed = 0;
    const std::uint8_t answer =
        read_key(key_set::of("JNjn"), key_reader{extended_without_f1, true, &esc_pressed});
    return answer == 'J' || answer == 'j';
}

void list_score_file() {
    const high_score_list list = read_high_scores();
    for (int i = 1; i <= high_score_count; ++i) {
        const score_record& entry = list[static_cast<std::size_t>(i - 1)];
        write_at(5, i + 3, std::string(8, ' ') + std::to_string(i) + " : " + entry.name + "   " +
                               std::to_string(entry.score));
    }
}

}  // namespace

void run_schoonmaker() {
    // The generator is left unseeded, so the backdrop is the same on every run.
    fill_background();
    open_window();
    write_at(8, 5, "Met dit programma kunt u het bestand");
    write_at(8, 6, "toplijst.dat \"schoonmaken\".");
    write_at(8, 8, "Dit bestand bevat de lijst van beste ");
    write_at(8, 9, "spelers van het programma Parabolaris. ");
    write_at(8, 11, "Weet u zeker dat u dit bestand");
    write_at(8, 12, "wilt  schoonmaken?  (J/N)");

    if (confirmed()) {
        write_high_scores(default_high_scores());
        pc::clear_window();
        draw_window_frame();
        list_score_file();
        write_at(5, 15, "Het bestand  toplijst.dat  met de lijst van ");
        write_at(5, 16, "beste spelers  is  nu  schoongemaakt.  ");
        write_at(5, 18, "Druk op een toets.");
        pc::read_console_key();
    }

    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(0);
    pc::set_text_color(7);
    pc::clear_window();
    pc::exit_program(0);
}
