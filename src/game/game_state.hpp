// SPDX-License-Identifier: GPL-3.0-or-later
// The working state of one score game, its title box and the clock guard that ends
// the program when a game has been left running for hours.
#pragma once
#include <cstdint>
#include <string>

// Hour, minute, second of a clock reading (hundredths are not used).
struct game_clock {
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
};

struct game_day {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
};

struct game_state {
    std::int16_t error_count = 0;    // faults in this game; 10 or more ends it
    std::int16_t game_progress = 0;  // half blocks of the 21-block bar; 42 is a perfect game
    std::int16_t game_score = 0;
    game_clock game_start_clock;     // when the name had been entered: start of the play time
    game_clock step_clock;           // the current answer is timed from here
    game_day game_date;              // read together with game_start_clock
    std::string player_name;         // CP437, up to 255 characters
    bool print_closed = false;       // the end menu no longer offers the printout
    // How far the game is, for the class mode's checkpoints: 0 the name entry, 1 the formula
    // stage, 2 the equations (equation 1 to 4), 3 the result.
    std::int16_t stage = 0;
    std::int16_t equation = 0;
};

// The score game running now (nullptr between games), for the class mode's checkpoints.
const game_state* running_score_game();
// Marks this game as the running one while it lives.
class running_game_mark {
public:
    explicit running_game_mark(const game_state& game);
    ~running_game_mark();
    running_game_mark(const running_game_mark&) = delete;
    running_game_mark& operator=(const running_game_mark&) = delete;
};

// Title box of the game's own screens: "Spelen voor een score" in a yellow-on-blue frame.
void show_game_title();

// Ends the program (time-out banner, exit code 0) when current_hour - reference_hour,
// taken as an unsigned 16-bit difference, is above 2. Callers add 24 to current_hour
// when the date has moved on since game_date.
void check_time_out(std::int16_t reference_hour, std::int16_t current_hour);

// A clock reading taken now, its hour counted on from game_date: 24 more for every
// day past the day the game started, so that a game crossing midnight is timed on
// (23:58 to 00:03 is five minutes) everywhere: the clock guard, answers, the play time.
game_clock read_game_clock(const game_state& game);

// Today's date, as game_date holds it.
game_day read_game_day();

// Seconds from one reading to a later one (negative when `to` is earlier).
std::int32_t seconds_between(const game_clock& from, const game_clock& to);
