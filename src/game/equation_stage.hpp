// SPDX-License-Identifier: GPL-3.0-or-later
// The equation stage of the score game: four equations, one from each group of the
// bank, asked question by question against the clock.
#pragma once
#include "game/game_state.hpp"

// Ten faults end the game (GAME OVER).
inline constexpr int game_over_faults = 10;

// Plays the four equations on `game`. Returns early with escape_pressed set on Esc at
// any prompt and after GAME OVER; the game then never reaches the list.
void play_equations(game_state& game);
