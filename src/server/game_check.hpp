// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a handed-in game is the game its record plays: the record is replayed on the
// game's own code, with the ticket's seed, and must come out at the claimed name and score
// within the time that really passed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_record.hpp"
#include "server/game_answers.hpp"
#include "server/storage.hpp"

namespace server {

// The real time between ticket and hand-in may fall short of the record's clock by this
// much: the two clocks tick apart and a reading is good to a second.
inline constexpr millis clock_tolerance_ms = 3000;
// A record's readings are the pupil's wall clock, local time of a zone the record does not
// name: anywhere from 12 hours behind UTC to 14 hours ahead. The first reading may therefore
// lie up to 12 hours (and the tolerance) before the ticket's issue in UTC, the last up to 14
// hours (and the tolerance) after the hand-in.
inline constexpr millis zone_behind_utc_ms = 12LL * 3600 * 1000;
inline constexpr millis zone_ahead_of_utc_ms = 14LL * 3600 * 1000;

struct claimed_game {
    std::string name;  // CP437
    int score = 0;
    std::uint32_t ticket_seed = 0;
    millis issued = 0, handed_in = 0;
    game_outcome outcome = game_outcome::finished;
};

struct game_verdict {
    bool accepted = false;
    std::string reason;  // Dutch, when refused
    int faults = 0;
    bool faultless = false;
    int play_seconds = 0;
    std::int64_t clock_span = 0;  // hundredths
    game_answers answers;         // as the replay played them
};

game_verdict check_game(const game_record& record, const claimed_game& claim);

// Network delay one checkpoint may have more than the one before it: a stretch between two
// checkpoints must last, in the record's readings, at least what the server saw less this,
// or the game counts as not followed live (the teacher decides; nothing is lost).
inline constexpr millis checkpoint_tolerance_ms = 250;
// From the ticket to a checkpoint the record may fall short of the server's time by this
// much: the ticket's way back to the pupil, the list fetched before the game, the first
// reading. A game compressed by it gains a few points at most.
inline constexpr millis start_tolerance_ms = 2000;

struct witness_verdict {
    bool refused = false;
    std::string reason;      // Dutch, when refused
    bool witnessed = false;  // a checkpoint arrived at every clock reading of the record
};

// The checkpoints (by number, each sent right after the reading it counts) against the
// record handed in: every digest must be the record's own at its counts, and no reading may
// fall behind the server's time since the ticket by more than the start tolerance (refused).
// A game with checkpoints missing, or with a stretch shorter than the server saw it, is
// checked on what it has and is not witnessed.
witness_verdict check_witness(const game_record& record, const std::vector<checkpoint_row>& checkpoints,
                              millis ticket_issued);

}  // namespace server
