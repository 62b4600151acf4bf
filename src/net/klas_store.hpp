// SPDX-License-Identifier: GPL-3.0-or-later
// The list store of the class mode: a ticket (and with it the seed) from the class server
// as a game starts, the game recorded from there, handed in at the update (or at its GAME
// OVER or Esc); the class's list comes back. A server out of reach or refusing gets a Dutch
// box; a game that could not be handed in waits in the queue for the next start.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "net/checkpoint_sender.hpp"
#include "net/hand_in_queue.hpp"
#include "net/klas_client.hpp"
#include "net/klas_practice.hpp"

// The boxes of queued games that were taken but wait for the teacher, one after another.
void show_waiting_boxes(const std::vector<std::vector<std::string>>& boxes);

class klas_store : public list_store {
public:
    // Without a queue a game that cannot be handed in is lost, and the box says so.
    // The names typed at the games go to `pupil`, for the practice after them.
    klas_store(const klas_address& address, std::optional<hand_in_queue> queue, recording_machine& recorder,
               class_pupil& pupil)
        : address_(address), client_(address), queue_(std::move(queue)), recorder_(recorder), pupil_(pupil) {}

    game_start begin_game() override;
    list_answer enter(const game_result& result) override;
    high_score_list current_list() override;
    // GAME OVER or Esc: handed in as far as it got, with no box; a line where that failed.
    void left(const game_ending& ending) override;

private:
    // The game's checkpoints all sent (or dropped) before its hand-in, whichever way it ended.
    void end_checkpoints();

    klas_address address_;
    klas_client client_;
    std::optional<hand_in_queue> queue_;
    recording_machine& recorder_;
    class_pupil& pupil_;
    klas_ticket ticket_;
    klas_list known_;  // the class's list as last seen
    std::unique_ptr<checkpoint_sender> checkpoints_;  // of the game under way
};
