// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-ins made by the scripted machine's pupil, for the browser tests of the teacher's page:
//   class_records game SEED NAME     the body of a game played with the ticket's seed
//   class_records afleiding NAME     the body of a faultless derivation
#include <cstdio>
#include <iostream>
#include <string>

#include "net/record_json.hpp"
#include "server/played_derivation.hpp"
#include "server/played_game.hpp"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "game" && argc == 4) {
        test::game_plan plan;
        plan.name = argv[3];
        const test::played_game game = test::play_recorded_game(plan, static_cast<std::uint32_t>(std::stoul(argv[2])));
        if (game.score < 0) return 3;  // the game did not reach the list
        std::cout << test::hand_in_body(game) << '\n';
        return 0;
    }
    if (what == "afleiding" && argc == 3) {
        const test::played_derivation run = test::play_recorded_derivation(test::right_derivation_picks, argv[2]);
        if (!run.reached_offer) return 3;
        std::cout << test::derivation_body(argv[2], run.record) << '\n';
        return 0;
    }
    std::fprintf(stderr, "usage: class_records game SEED NAME | afleiding NAME\n");
    return 2;
}
