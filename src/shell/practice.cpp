// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/practice.hpp"

#include <utility>

#include "platform/pc.hpp"
#include "shell/kit.hpp"

namespace {

// Practice runs report through one installed listener, and a failed hand-in leaves one line of
// text for the next menu. Both live in file-level variables: reports are dropped while no listener
// is installed, and the line is shown once and then cleared. Names are turned into kinds by trying
// each kind's name in turn, so the switch is the single source of the texts.
practice_listener* installed = nullptr;
std::string notice;

constexpr practice_kind all_kinds[] = {practice_kind::compose, practice_kind::discriminant, practice_kind::solve,
                                       practice_kind::quiz, practice_kind::derivation};

}  // namespace

const char* practice_name(practice_kind kind) {
    switch (kind) {
    case practice_kind::compose: return "oefening 1";
    case practice_kind::discriminant: return "oefening 2";
    case practice_kind::solve: return "oefening 3";
    case practice_kind::quiz: return "quiz";
    case practice_kind::derivation: break;
    }
    return "afleiding";
}

// The match is exact: "Quiz" or a trailing space gives nullopt. A new kind must also be added to
// all_kinds to be found.
std::optional<practice_kind> practice_named(std::string_view name) {
    for (const practice_kind kind : all_kinds)
        if (name == practice_name(kind)) return kind;
    return std::nullopt;
}

practice_listener* install_practice_listener(practice_listener* listener) { return std::exchange(installed, listener); }

practice_listener* practice_detail::listener() { return installed; }

void practice_complete() {
    if (installed) installed->complete();
}

void practice_declined() {
    if (installed) installed->declined();
}

void set_hand_in_notice(std::string cp437_line) { notice = std::move(cp437_line); }

void show_hand_in_notice() {
    if (notice.empty()) return;
    // The top row as a red bar, above every menu's frame; the menu's window, cursor and colours come back.
    const pc::rect was = pc::window();
    const int col = pc::where_col(), row = pc::where_row();
    const std::uint8_t attr = pc::text_attr();
    pc::set_window(1, 1, pc::screen_cols, 1);
    pc::set_background(colour::red);
    pc::set_text_color(colour::white);
    pc::clear_window();
    // Cut to two less than the screen width, so a full line starts at column 1 + 2 / 2 = 2.
    const std::string line = notice.substr(0, pc::screen_cols - 2);
    pc::go_to(1 + (pc::screen_cols - static_cast<int>(line.size())) / 2, 1);
    pc::put(line);
    notice.clear();
    // The window goes back before the cursor, because go_to counts from the current window's
    // corner.
    pc::set_window(was.left, was.top, was.right, was.bottom);
    pc::go_to(col, row);
    pc::set_text_attr(attr);
}
