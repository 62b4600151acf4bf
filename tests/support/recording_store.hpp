// SPDX-License-Identifier: GPL-3.0-or-later
// The class mode's side of a score game without the network: the game starts recording with a
// ticket's seed and stops at the list update, where the result is placed in the default list.
#pragma once
#include <cstdint>
#include <optional>

#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "game/score_file.hpp"

namespace test {

class recording_store : public list_store {
public:
    recording_store(recording_machine& recorder, std::uint32_t seed) : recorder_(recorder), seed_(seed) {}
    game_start begin_game() override {
        recorder_.start(seed_);
        return {true, seed_};
    }
    list_answer enter(const game_result& result) override {
        record = recorder_.stop();
        entered = result;
        reached = true;
        answer = {default_high_scores(), 0};
        answer.place = place_in_list(answer.list, {static_cast<std::uint16_t>(result.score), result.name});
        return answer;
    }
    high_score_list current_list() override { return default_high_scores(); }
    // As class mode: a game that ends before the update is recorded to its end.
    void left(const game_ending& e) override {
        record = recorder_.stop();
        ending = e;
    }

    game_record record;
    game_result entered;
    bool reached = false;  // the game came to its list update
    std::optional<game_ending> ending;  // or how it ended before
    list_answer answer;    // the list the game was given back

private:
    recording_machine& recorder_;
    std::uint32_t seed_;
};

}  // namespace test
