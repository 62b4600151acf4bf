// SPDX-License-Identifier: GPL-3.0-or-later
// The score game's fault boxes and tones: the drill core's boxes placed over the game's
// question screen (working window (11,2)-(66,19), the input box as prompt bar), with the
// game's shorter tones and no status word booked.
#pragma once
#include <cstdint>
#include <string_view>

#include "drill/boxes.hpp"

// 300 Hz when sound is on, 500 ms in any case.
void game_wrong_tone();
// 520, 440, 360, 280, 200 Hz when sound is on, 100 ms each in any case.
void game_final_wrong_tone();

// "  Fout!" after a wrong first or second attempt; it saves and writes back only the strip
// right of the formula, and waits a second before it takes Enter.
feedback_box game_wrong_box();
// "Fout!" and label = value after a third wrong attempt at a whole number.
feedback_box game_wrong_value_box(std::string_view label, std::int16_t value);
// "Fout!" and name = numerator / denominator = solution after a third wrong attempt at x1 or x2.
feedback_box game_wrong_fraction_box(std::string_view name, std::int16_t numerator, std::int16_t denominator,
                                     std::string_view solution_text);
// "Fout!  De vergelijking heeft" and the label after a third wrong number of solutions. Its
// shadow comes from the characters saved when the panel opened, and it stays up until the
// panel is removed or the summary screen clears it.
feedback_box wrong_count_box(std::string_view label);
