// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/high_scores.hpp"

#include "game/list_store.hpp"
#include "game/score_file.hpp"
#include "platform/cp437.hpp"

namespace server {

std::vector<list_entry> default_list() {
    std::vector<list_entry> list;
    for (const score_record& record : default_high_scores())
        list.push_back({pc::from_cp437(record.name), record.score});
    return list;
}

int enter_in_list(std::vector<list_entry>& list, const list_entry& entry) {
    // The game's own rule, on its own list type: every name came from CP437, so the way there and back is exact.
    high_score_list game_list{};
    for (std::size_t i = 0; i < game_list.size() && i < list.size(); ++i)
        game_list[i] = {static_cast<std::uint16_t>(list[i].score), pc::to_cp437(list[i].name)};
    const int place = place_in_list(game_list, {static_cast<std::uint16_t>(entry.score), pc::to_cp437(entry.name)});
    if (place == 0) return 0;
    list.clear();
    for (const score_record& record : game_list) list.push_back({pc::from_cp437(record.name), record.score});
    return place;
}

}  // namespace server
