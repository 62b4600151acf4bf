// SPDX-License-Identifier: GPL-3.0-or-later
// The course of one score game, from main-menu choice 4 back to the main menu: intro
// and name, the formula stage, the equation stage, the result, the list of the ten
// best players in the score file, the end menu with the printout.
#pragma once
#include <cstdint>
#include <string>

#include "game/game_state.hpp"
#include "game/score_file.hpp"

// Main-menu choice 4: one score game; writes the final score and its validity (1 once
// the result screen has been shown).
void run_score_game(std::int16_t& score, std::uint16_t& valid);

// The intro and the name entry; returns the typed name, or early with escape_pressed set.
std::string game_intro();

// Points for the formula stage: 40 per half block of progress less 10 per second,
// raised to the floor of exercise 1's status (0: 60, 2: 25, 3: 8, 4: 4, 1: none), then to 0.
// A negative time (the clock set back) counts as 0 seconds.
std::int16_t formula_stage_points(std::int16_t status, std::int16_t progress, std::int32_t seconds);

// The result screen; adds the 70-point bonus (with its counting) when error_count is 0.
void show_result(game_state& game, int hours, int minutes, int seconds);

// Hands the result to the active list store (by default the score file, rewritten only
// when the score beats a listed one, strictly). Returns the list as it now stands.
high_score_list update_high_scores(const game_state& game, std::int32_t play_seconds);

// The end menu until Esc: the high scores, and the printout while it is still offered.
void end_menu(game_state& game, const high_score_list& list, int play_minutes, int play_seconds);

void show_high_scores(const high_score_list& list);
