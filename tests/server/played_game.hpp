// SPDX-License-Identifier: GPL-3.0-or-later
// A score game played by a pupil on the scripted machine with a ticket's seed, recorded
// as the class mode records it, ready to hand in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.hpp"
#include "support/game_pupil.hpp"

namespace test {

// What the class mode sends at one clock reading of the game: how far the record had come
// and its digest so far.
struct game_checkpoint {
    record_counts counts;
    std::string digest;
};

struct played_game {
    game_record record;  // up to the list update, or as far as the game got
    std::vector<game_checkpoint> checkpoints;  // one per clock reading, in order
    std::string name;  // UTF-8, as typed
    int score = -1;    // as the game reached its list update; -1 when it did not
    std::optional<game_ending> ending;  // when it ended before (GAME OVER, Esc)
    game_seen seen;
};

played_game play_recorded_game(const game_plan& plan, std::uint32_t seed);

// {"naam": ..., "score": ..., "opname": ...} for this game, with a record given as JSON.
std::string hand_in_body(const std::string& name, long long score, const std::string& record_json);
std::string hand_in_body(const played_game& game);
// The same with "afloop" given, for a game that ended before its update.
std::string hand_in_body(const std::string& name, long long score, const std::string& outcome,
                         const std::string& record_json);

}  // namespace test
