// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/title_screen.hpp"

#include <array>
#include <string>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

// The two lines of the name, drawn only with full, lower and upper half blocks.
constexpr int name1_col = 26, name1_row = 7;
const std::array<const char*, 5> name1 = {
    "█▀▀█ ▄▀▀▄ █▀▀█ ▄▀▀▄",
    "█  █ █  █ █  █ █  █",
    "█▀▀▀ █▀▀█ █▀█▀ █▀▀█",
    "█    █  █ █ ▀▄ █  █",
    "█    █  █ █  █ █  █",
};
constexpr int name2_col = 16, name2_row = 13;
const std::array<const char*, 4> name2 = {
    "█▀▀▄   ▄▀▀▄   █      ▄▀▀▄   █▀▀▄   █   ▄▀▀▀",
    "█▀▀▄   █  █   █      █  █   █▄▄▀   █   ▀▄  ",
    "█  █   █  █   █      █▀▀█   █ ▀▄   █     ▀▄",
    "█▄▄▀   ▀▄▄▀   █▄▄▄   █  █   █  █   █   ▄▄▄▀",
};

void draw_picture() {
    const std::string root(1, static_cast<char>(root_sign));
    const std::string bar(15, static_cast<char>(196));
    write_at(28, 3, "ax² + bx + c = 0"_cp437);
    write_at(5, 6, "D =  b² - 4ac"_cp437);
    write_at(61, 6, "-b - "_cp437 + root + "(b² - 4ac)"_cp437);
    write_at(56, 7, "x1 = " + bar);
    write_at(66, 8, "2a");
    for (std::size_t i = 0; i < name1.size(); ++i) write_at(name1_col, name1_row + int(i), pc::to_cp437(name1[i]));
    write_at(11, 10, "D = 0");
    for (std::size_t i = 0; i < name2.size(); ++i) write_at(name2_col, name2_row + int(i), pc::to_cp437(name2[i]));
    write_at(67, 13, "D < 0");
    write_at(6, 18, "D > 0");
    write_at(51, 21, "      -b + "_cp437 + root + "(b² - 4ac) "_cp437);
    write_at(51, 22, " x2 = " + bar);
    write_at(51, 23, "           2a   ");
}

bool is_block(std::uint8_t ch) { return ch == 219 || ch == 220 || ch == 223; }

// About one block cell in five gets a random colour; blue would vanish on the blue ground.
int twinkle_colour() {
    int colour = 7;
    if (pc::random(5) == 2) colour = pc::random(16);
    if (colour == 1) colour = 14;
    return colour;
}

// One sweep over the screen, column by column; returns true when a key stopped it.
bool sweep(const std::uint8_t (&captured)[81][26], bool paced) {
    for (int col = 1; col <= pc::screen_cols; ++col)
        for (int row = 1; row <= pc::screen_rows; ++row) {
            const int colour = twinkle_colour();
            if (is_block(captured[col][row])) {
                pc::go_to(col, row);
                pc::set_text_color(colour);
                pc::put_char(captured[col][row]);
                pc::set_text_color(7);
                pc::go_to(70, 20);
                hide_cursor();
                if (paced) pc::wait_ms(60);
            }
            if (paced && pc::key_waiting()) return true;
        }
    return false;
}

}  // namespace

void title_screen() {
    sound_on = 1;
    fill_background();
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(1);
    pc::set_text_color(14);
    pc::clear_window();
    write_credit_line();
    write_at(1, 23, "                       druk op [Enter]");
    pc::set_text_color(7);
    draw_picture();
    pc::set_text_color(14);
    write_credit_line();
    pc::set_text_color(7);

    std::uint8_t captured[81][26] = {};
    for (int col = 1; col <= pc::screen_cols; ++col)
        for (int row = 1; row <= pc::screen_rows; ++row) captured[col][row] = pc::video_char(col, row);

    // The first sweep runs at full speed and does not look at the keyboard.
    sweep(captured, false);
    while (!sweep(captured, true)) {
    }
    read_key(key_set{keys::enter});
}
