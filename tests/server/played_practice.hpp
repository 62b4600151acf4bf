// SPDX-License-Identifier: GPL-3.0-or-later
// A practice run on the scripted machine, recorded as class mode records it: from the menu's
// choice until the run is back at its menu.
#pragma once
#include <functional>
#include <string>

#include "game/game_record.hpp"
#include "shell/practice.hpp"
#include "support/scripted_machine.hpp"

namespace test {

struct played_practice {
    game_record record;
    bool returned = false;  // the run came back to its menu within the script
};

// `script` types the pupil's keys before the run starts.
played_practice play_recorded_practice(practice_kind kind, const std::function<void(test::scripted_machine&)>& script);

// {"naam": ..., "soort": ..., "opname": ...}
std::string practice_body(const std::string& name, const std::string& kind, const std::string& record_json);

}  // namespace test
