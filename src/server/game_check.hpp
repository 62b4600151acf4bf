// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a handed-in game is the game its record plays: the record is replayed on the
// game's own code, with the ticket's seed, and must come out at the claimed name and score
// within the time that really passed.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace server
