// SPDX-License-Identifier: GPL-3.0-or-later
// A class list as the server's answers carry it, and as the game's rule makes it, for the
// server suites to compare.
#pragma once
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/default_list.hpp"

namespace test {

struct entry {
    std::string naam;
    int score;
    bool operator==(const entry&) const = default;
    auto operator<=>(const entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const entry& e) { return out << e.naam << " " << e.score; }

// The list as a reply carries it.
inline std::vector<entry> entries(const nlohmann::json& list) {
    std::vector<entry> out;
    for (const nlohmann::json& e : list) out.push_back({e.at("naam").get<std::string>(), e.at("score").get<int>()});
    return out;
}

inline std::vector<entry> default_list_entries() {
    std::vector<entry> list;
    for (const auto& [score, name] : default_entries) list.push_back({name, score});
    return list;
}

// The list with a game placed where the game would place it: below every equal score.
inline std::vector<entry> with_entered(std::vector<entry> list, const entry& e) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const entry& listed) { return e.score > listed.score; });
    if (at != list.end()) {
        list.insert(at, e);
        list.pop_back();
    }
    return list;
}

}  // namespace test
