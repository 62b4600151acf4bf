// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide state of the teaching program, alive from start-up to the end. One per thread:
// the class server replays games on many threads at once, each on its own PC and state.
#pragma once
#include <cstdint>
#include <string>

extern thread_local std::uint8_t sound_on;        // 1: rejected keys beep and feedback plays tones
extern thread_local std::uint8_t escape_pressed;  // Esc seen at a prompt that does not accept it
extern thread_local std::uint8_t root_sign;       // CP437 251 or 'V'
extern thread_local std::int16_t exercise1_status;
extern thread_local std::int16_t exercise2_status;
extern thread_local std::int16_t exercise3_status;
extern thread_local std::uint8_t in_score_game;
extern thread_local std::int16_t last_score;
extern thread_local std::uint16_t last_score_valid;
extern thread_local std::string player_name;
extern thread_local std::uint16_t quiz_progress;
extern thread_local std::uint16_t derivation_progress;
extern thread_local std::string derivation_name;

inline constexpr std::uint8_t root_sign_glyph = 251;

// The values of start-up (sound off, statuses open, no score); also used by the tests.
void reset_program_state();
