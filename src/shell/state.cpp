// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/state.hpp"

// Defines the per-thread state with its start-up values, and a reset that puts the same values
// back. The values stand in both places, so a change to one must be made in the other too. The
// reset reaches the calling thread's copies and no others.
thread_local std::uint8_t sound_on = 0;
thread_local std::uint8_t escape_pressed = 0;
thread_local std::uint8_t root_sign = root_sign_glyph;
thread_local std::int16_t exercise1_status = 1;
thread_local std::int16_t exercise2_status = 1;
thread_local std::int16_t exercise3_status = 1;
thread_local std::uint8_t in_score_game = 0;
thread_local std::int16_t last_score = 0;
thread_local std::uint16_t last_score_valid = 0;
thread_local std::string player_name;
thread_local std::uint16_t quiz_progress = 0;
thread_local std::uint16_t derivation_progress = 0;
thread_local std::string derivation_name;

void reset_program_state() {
    sound_on = 0;
    escape_pressed = 0;
    root_sign = root_sign_glyph;
    exercise1_status = exercise2_status = exercise3_status = 1;
    in_score_game = 0;
    last_score = 0;
    last_score_valid = 0;
    player_name.clear();
    quiz_progress = 0;
    derivation_progress = 0;
    derivation_name.clear();
}
