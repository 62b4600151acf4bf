// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/list_store.hpp"

#include <algorithm>
#include <utility>

namespace {

// Hands out the store that the calling thread's game uses and ranks entries in a list. The
// installed pointer is thread_local, so a store installed on one thread is not seen by another;
// without one, threads share a single score_file_store.
thread_local list_store* installed = nullptr;

score_file_store& file_store() {
    static score_file_store store;
    return store;
}

}  // namespace

list_answer score_file_store::enter(const game_result& result) {
    list_answer answer;
    // The lambda's result decides whether the file is rewritten: place 0 leaves it alone. The list
    // is copied inside it, so the answer matches what the lock protected.
    update_high_score_list([&](high_score_list& list) {
        answer.place = place_in_list(list, {static_cast<std::uint16_t>(result.score), result.name});
        answer.list = list;
        return answer.place != 0;
    });
    return answer;
}

list_store& active_list_store() { return installed ? *installed : file_store(); }

// The pointer is borrowed, so the store must outlive its installation; installing the returned
// pointer again restores the previous state.
list_store* install_list_store(list_store* store) { return std::exchange(installed, store); }

int place_in_list(high_score_list& list, const score_record& entry) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const score_record& r) { return entry.score > r.score; });
    if (at == list.end()) return 0;
    // Shifts from the back because the ranges overlap. With scores 900, 860, 820, 780, 700, 600
    // and on, a 700 stops at index 5, pushes 600 down and returns 6.
    std::move_backward(at, list.end() - 1, list.end());
    *at = entry;
    return static_cast<int>(at - list.begin()) + 1;
}

const char* outcome_name(game_outcome outcome) {
    switch (outcome) {
    case game_outcome::game_over: return "GAME OVER";
    case game_outcome::abandoned: return "afgebroken";
    case game_outcome::finished: break;
    }
    return "uitgespeeld";
}

std::optional<game_outcome> outcome_named(std::string_view name) {
    // Compares with outcome_name() so each spelling exists once; an outcome missing from this list
    // would not be recognised.
    for (const game_outcome o : {game_outcome::finished, game_outcome::game_over, game_outcome::abandoned})
        if (name == outcome_name(o)) return o;
    return std::nullopt;
}
