// SPDX-License-Identifier: GPL-3.0-or-later
// A derivation handed in by class mode, checked by playing its record again on the
// derivation's own code: it must run from the start, without a wrong pick, to the print
// offer, take the offer to send it (J) and go through the name entry, and use up the
// record there.
#pragma once
#include <string>
#include <vector>

#include "game/game_record.hpp"

struct derivation_replay_result {
    bool faultless = false;             // all eleven steps right, the record used up at the name
    std::string reason;                 // Dutch, when not
    std::string name;                   // CP437, as typed
    std::vector<std::string> printout;  // CP437, the lines the printout would have
    int steps_right = 0;
    std::int64_t clock_span = 0;  // hundredths from the record's first clock reading to its last
};

// Never throws for a bad record; serialised with every other replay.
derivation_replay_result replay_derivation(const game_record& record);
