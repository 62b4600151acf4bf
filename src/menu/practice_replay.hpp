// SPDX-License-Identifier: GPL-3.0-or-later
// A practice run handed in by class mode, checked and judged by playing its record again on
// the program's own code: from the run's start (the menu's choice made) until it returns to its
// menu (a faultless derivation: until its print offer), where the record must be used up. What
// the run came to is read from the program's state then, never taken from the pupil's program.
#pragma once
#include <cstdint>
#include <string>

#include "game/game_record.hpp"
#include "shell/practice.hpp"

struct practice_replay_result {
    bool played_through = false;  // back at the menu with the record used up
    std::string reason;           // Dutch, when not
    // Exercises: the exercise done (its menu entry greyed). Quiz: all eight right.
    // Derivation: all eleven steps right.
    bool completed = false;
    int right = 0;                // quiz: right answers (of 8); derivation: steps right (of 11)
    int out_of = 0;               // 8, 11; 0 for the exercises
    std::int64_t clock_span = 0;  // hundredths from the record's first clock reading to its last
};

// Runs the practice of that kind as its menu starts it.
void play_practice(practice_kind kind);

// Never throws for a bad record; serialised with every other replay.
practice_replay_result replay_practice(practice_kind kind, const game_record& record);
