// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/list_message.hpp"

#include <sstream>

#include "game/game_state.hpp"
#include "platform/cp437.hpp"
#include "shell/kit.hpp"

namespace {

// Shows a message in a red box and waits for a key. Text is converted to CP437 before wrapping, so
// that one byte is one screen cell when widths are counted.
constexpr pc::rect box_window{14, 6, 64, 19};
constexpr std::size_t box_width = 44;  // from column 5 to the frame, with a blank before it
constexpr int last_text_row = 10;

std::vector<std::string> wrapped(const std::string& cp437, std::size_t width) {
    std::vector<std::string> out;
    std::istringstream words(cp437);
    std::string line;
    for (std::string word; words >> word;) {
        // A word wider than the box is cut and its tail dropped, which keeps every line within the
        // width.
        if (word.size() > width) word.resize(width);
        // The 1 is the joining blank: after 40 characters a word of 3 still fits in 44, one of 4
        // starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

void show_list_message(const std::vector<std::string>& paragraphs) {
    fill_background();
    show_game_title();
    open_framed_window(box_window, colour::red, colour::black);
    int row = 3;
    for (const std::string& paragraph : paragraphs) {
        for (const std::string& line : wrapped(pc::to_cp437(paragraph), box_width))
            if (row <= last_text_row) write_at(5, row++, line);
        ++row;
    }
    write_at(5, 12, "Druk op een toets.");
    hide_cursor();
    wait_any_key();
}
