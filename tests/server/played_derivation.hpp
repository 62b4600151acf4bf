// SPDX-License-Identifier: GPL-3.0-or-later
// A derivation run by a pupil on the scripted machine, recorded as class mode records it:
// from the start up to the name asked after the offer to send it (taken with J).
#pragma once
#include <string>

#include "game/game_record.hpp"

namespace test {

// The right option of steps 1 to 11.
inline const std::string right_derivation_picks = "23311323223";

struct played_derivation {
    game_record record;
    bool reached_offer = false;  // the run was faultless and the name was asked
};

// picks: one key per step; name: typed at the offer (UTF-8).
played_derivation play_recorded_derivation(const std::string& picks, const std::string& name);

// {"naam": ..., "opname": ...}
std::string derivation_body(const std::string& name, const game_record& record);

}  // namespace test
