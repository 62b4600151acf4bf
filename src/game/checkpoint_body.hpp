// SPDX-License-Identifier: GPL-3.0-or-later
// What the class mode sends as a checkpoint at a clock reading of a score game: the record's
// counts and digest so far, which the hand-in is checked against, and how far the game is
// (name once typed, stage, equation, points, faults) for the teacher's live board only.
#pragma once
#include <string>

#include "game/game_state.hpp"
#include "game/record_digest.hpp"

// {"volgnummer", "toetsen", "klaar", "klok", "digest"[, "voortgang"]}; `game` may be null.
std::string checkpoint_body(const record_digester& digest, const game_state* game);
