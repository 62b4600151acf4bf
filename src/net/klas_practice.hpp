// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's class mode beyond the finished game: every practice run (exercises 1-3, the
// quiz, each derivation attempt) recorded from its start to its return to the menu and handed
// in, and the hand-in of a game that ended in GAME OVER or was left. Nothing is asked on screen:
// a practice run goes under the name last typed in this program run (at a game's name entry or a
// derivation's), or none yet. Each is queued before it is sent; where it fails, the next menu
// shows one line.
#pragma once
#include <optional>
#include <string>

#include "game/practice_recorder.hpp"
#include "net/hand_in_queue.hpp"
#include "net/klas_address.hpp"

// One hand-in that is no finished game: written to the queue first, tried once, taken out on
// 2xx or 409, set aside on a refusal for good. The line for the pupil where it failed (CP437), or
// empty (hand_in_line).
std::string hand_in_kept(std::optional<hand_in_queue>& queue, const queued_game& item, const std::string& what);

class klas_practice : public practice_recorder {
public:
    klas_practice(const klas_address& address, std::optional<hand_in_queue> queue, recording_machine& recorder,
                  class_pupil& pupil)
        : practice_recorder(recorder, pupil), address_(address), queue_(std::move(queue)) {}

private:
    void hand_in(practice_kind kind, const std::string& name, const game_record& record) override;

    klas_address address_;
    std::optional<hand_in_queue> queue_;
};
