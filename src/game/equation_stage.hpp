// SPDX-License-Identifier: GPL-3.0-or-later
// The equation stage of the score game: four equations, one from each group of the
// bank, asked question by question against the clock.
#pragma once
#include "game/game_state.hpp"

// Plays the four equations on `game`. Returns early with escape_pressed set on Esc at
// any prompt and after GAME OVER; nothing of the game is then to be kept.
void play_equations(game_state& game);
