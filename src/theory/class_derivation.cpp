// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/class_derivation.hpp"

#include <algorithm>
#include <vector>

#include "platform/cp437.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

// Brings a faultless derivation to the teacher: the pupil is asked, the name is read, the
// recording so far goes to the sender, and a box tells the outcome. Declining leaves without a
// box; the other paths end in one that waits for a key.
constexpr pc::rect box_window{13, 5, 68, 18};
constexpr std::size_t line_width = 46;

void show_box(bool sent, const std::vector<std::string>& lines) {
    fill_background();
    open_framed_window(box_window, sent ? colour::blue : colour::red, sent ? colour::yellow : colour::black);
    // A heading and five wrapped lines fill rows 4 to 9, which stays clear of the key line at row
    // 11.
    int row = 4;
    for (const std::string& line : lines) write_at(5, row++, pc::to_cp437(line));
    write_at(5, 11, "Druk op een toets.");
    hide_cursor();
    wait_any_key();
}

// Whole words to a line of the box, at most five lines.
std::vector<std::string> wrapped(std::string rest) {
    std::vector<std::string> lines;
    while (!rest.empty() && lines.size() < 5) {
        // A space at index 46 still counts, as it leaves a line of exactly 46.
        std::size_t cut = rest.size() <= line_width ? rest.size() : rest.rfind(' ', line_width);
        if (cut == std::string::npos || cut == 0) cut = std::min(rest.size(), line_width);
        lines.push_back(rest.substr(0, cut));
        // On the last line cut equals the size, and substr would throw for a start past the end;
        // min prevents that.
        rest = rest.substr(std::min(rest.size(), cut + 1));
    }
    return lines;
}

}  // namespace

void class_derivation::faultless() {
    if (!offer_to_teacher()) return;
    fill_background();
    ask_name(derivation_name);
    // The run goes on being recorded: the whole run is handed in as practice when it ends.
    const game_record record = recorder_.so_far();
    if (!typable_name(derivation_name)) {
        show_box(false, {"Zonder naam gaat de afleiding niet", "naar de leraar."});
        return;
    }
    // The name is kept in CP437, while the sender takes UTF-8.
    const derivation_sent a = send_(pc::from_cp437(derivation_name), record);
    // 409: this very run arrived before.
    if (a.status == 201 || a.status == 409) {
        show_box(true, {"Je afleiding is naar de leraar gestuurd", "(klas " + class_code_ + ")."});
        return;
    }
    std::vector<std::string> lines{"De afleiding kon niet naar de leraar:"};
    for (const std::string& line : wrapped(a.reason)) lines.push_back(line);
    show_box(false, lines);
}
