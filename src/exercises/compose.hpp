// SPDX-License-Identifier: GPL-3.0-or-later
// Exercise 1: the pupil composes the abc formula from a shuffled list of components,
// with four checks. Also the first stage of the score game.
#pragma once
#include <array>
#include <cstdint>

// Runs the exercise and writes its result through `status`: 0 = right at the first check,
// 2, 3 or 4 = right at the second, third or fourth check, 1 = not right (four wrong checks,
// or left with Esc before a success).
//
// Reads `in_score_game`: with 0 (the exercise menu) F1 opens the help and a success asks
// "Nog een keer?" (J starts a new run, N returns); with 1 (the score game) F1 is refused and
// the call returns after one success and Enter. Esc at any prompt returns at once with
// `escape_pressed` left at 1.
void run_exercise_compose(std::int16_t& status);

// The formula's seven places as a check sees them: -b, ±, the root sign, b², -, 4ac, 2a.
inline constexpr int compose_place_count = 7;
using compose_places = std::array<bool, compose_place_count>;

// Told each check of the formula while installed: its number (1..4) and the places that stood wrong.
class compose_listener {
public:
    virtual ~compose_listener() = default;
    virtual void checked(int check, const compose_places& wrong) = 0;
};
// Returns the one before; nullptr: none.
compose_listener* install_compose_listener(compose_listener* listener);
