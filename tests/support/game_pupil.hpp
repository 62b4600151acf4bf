// SPDX-License-Identifier: GPL-3.0-or-later
// A pupil who plays the score game by looking at the screen: the name, the formula put
// together, every answer worked out by hand from the equation shown, Esc at the end menu.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/pupil_machine.hpp"

namespace test {

struct game_plan {
    std::string name = "Pieter 2b";                  // typed as it stands (CP437 letters, digits, blanks)
    int wrong_compositions = 0;                      // wrong checks of the formula before the right one
    std::map<std::pair<int, int>, int> wrong_tries;  // (equation 0-3, question 0-10) -> wrong attempts first
    std::uint64_t think_ms = 1500;                   // before every answer
    bool esc_at_result = false;
};

// The answers to the eleven questions of the game's equation shown as utf8_display (blanks
// around it do not count), worked out by hand; empty when the bank has no such equation.
std::vector<std::string> work_out(const std::string& utf8_display);

// What the pupil saw.
struct game_seen {
    std::vector<std::string> equations;  // each equation's display, in order, UTF-8
    int result_score = -1;               // as the result screen showed it at its Enter
    std::string result_play_time;        // "3 min en 12 sec"
    bool game_over = false;
    bool at_end_menu = false;
};

class game_pupil {
public:
    game_pupil(pupil_machine& machine, game_plan plan) : p_(machine), plan_(std::move(plan)) {}

    // One look at the screen, one action; false when the pupil stops (the game is over).
    bool next();

    game_seen seen;

private:
    bool showing(const char* text) const { return p_.find(text).first != 0; }
    int marked_place() const;  // the blinking '?' of the formula, 0 when none
    void compose_step();

    pupil_machine& p_;
    game_plan plan_;
    int checks_ = 0, question_ = 0, attempt_ = 1;
    bool after_summary_ = false;  // Enter pressed on an equation's summary
};

}  // namespace test
