// SPDX-License-Identifier: GPL-3.0-or-later
// Class mode's side of practice on every platform: each run recorded from its start to its
// return to the menu (or to where it says its record ends), then handed to the platform's way to
// the class server, under the name typed last in this program run (at a game's name entry or a
// derivation's), or none yet. A run declined at its start is none.
#pragma once
#include <optional>
#include <string>

#include "game/game_record.hpp"
#include "shell/practice.hpp"

// The name class mode's practice goes under (CP437); the class's list store sets it at each game.
struct class_pupil {
    std::string name;
};

// The line the next menu shows after a hand-in that is no finished game (CP437; empty when it
// arrived: 2xx, or 409 for one taken before). `what` begins it ("Je spel", "Je oefening"); `kept`:
// it waits in the queue. A 4xx but 408 and 429 is a refusal for good, said with the reason (UTF-8).
std::string hand_in_line(int status, bool kept, const std::string& reason, const std::string& what);

class practice_recorder : public practice_listener {
public:
    practice_recorder(recording_machine& recorder, class_pupil& pupil) : recorder_(recorder), pupil_(pupil) {}
    void started(practice_kind kind) override;
    void ended(practice_kind kind) override;
    void complete() override;
    void declined() override { declined_ = true; }

protected:
    // name: CP437, empty when none was typed yet.
    virtual void hand_in(practice_kind kind, const std::string& name, const game_record& record) = 0;

private:
    recording_machine& recorder_;
    class_pupil& pupil_;
    std::string derivation_name_before_;
    std::optional<game_record> completed_;  // the record, when the run said where it ends
    bool declined_ = false;
};
