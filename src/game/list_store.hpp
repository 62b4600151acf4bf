// SPDX-License-Identifier: GPL-3.0-or-later
// Where the score game keeps its list of the ten best players: the one seam between the
// game and the list. By default the score file in the current folder; the class mode of
// the terminal and the server's replay put their own store in its place.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/score_file.hpp"

// How a game may start.
struct game_start {
    bool play = true;                   // false: the store has told the pupil why not
    std::optional<std::uint32_t> seed;  // the draws of the whole game come from it; none: from the clock
};

// A finished game as it reaches the update.
struct game_result {
    std::string name;  // CP437, as typed
    std::int16_t score = 0;
    std::int16_t faults = 0;
    std::int32_t play_seconds = 0;
};

// How a started game ended: at the list update, in GAME OVER (ten faults), or left with Esc.
enum class game_outcome { finished, game_over, abandoned };
// "uitgespeeld", "GAME OVER", "afgebroken": as the class server and the teacher name them.
const char* outcome_name(game_outcome outcome);
// nullopt for any other text.
std::optional<game_outcome> outcome_named(std::string_view name);

// A game that ended before the update.
struct game_ending {
    game_outcome way = game_outcome::abandoned;
    std::string name;  // CP437, as typed; empty when left before the name entry
    std::int16_t score = 0;   // the points so far
    std::int16_t faults = 0;
};

// The list after the update and the game's place in it: 1 to 10, 0 when it did not enter.
struct list_answer {
    high_score_list list{};
    int place = 0;
};

class list_store {
public:
    virtual ~list_store() = default;
    // Called once as a game starts, before the intro.
    virtual game_start begin_game() = 0;
    // The update: enters the result when it beats a listed score; the list as it now stands.
    virtual list_answer enter(const game_result& result) = 0;
    // The list as it stands, for a look without a game.
    virtual high_score_list current_list() = 0;
    // Called instead of enter() when a started game ends before the update.
    virtual void left(const game_ending&) {}
};

// toplijst.dat, read and rewritten under its lock; failures end the program with a report.
class score_file_store : public list_store {
public:
    game_start begin_game() override { return {}; }
    list_answer enter(const game_result& result) override;
    high_score_list current_list() override { return read_high_scores(); }
};

// The store the game uses now; the score file unless another one is installed.
list_store& active_list_store();
// nullptr puts the score file back. Returns the store installed before (nullptr for the score file).
list_store* install_list_store(list_store* store);

// Places an entry in a list: strictly greater than a listed score, so an equal score goes
// below it and 0 never enters; the last entry drops out. Returns the place, 0 when not entered.
int place_in_list(high_score_list& list, const score_record& entry);
