// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/game_events.hpp"

#include <utility>

namespace {
// Keeps one listener per thread, so a replay reports only to the listener its own thread
// installed.
thread_local game_listener* installed = nullptr;
}

game_listener* install_game_listener(game_listener* listener) { return std::exchange(installed, listener); }
game_listener* active_game_listener() { return installed; }
