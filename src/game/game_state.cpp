// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/game_state.hpp"

#include <chrono>
#include <cstdint>

#include "platform/pc.hpp"
#include "shell/kit.hpp"

namespace {

// Draws the game's title box and keeps its time. read_game_clock counts passed days into the hour,
// so check_time_out and seconds_between can subtract plainly across midnight, provided both
// readings count from the same game_date.
constexpr pc::rect title_box{25, 1, 54, 3};

long day_number(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    return static_cast<long>(sys_days{date}.time_since_epoch().count());
}

}  // namespace

void show_game_title() {
    open_framed_window(title_box, colour::blue, colour::yellow);
    write_at(4, 2, "Spelen voor een score");
}

void check_time_out(std::int16_t reference_hour, std::int16_t current_hour) {
    // A clock set back gives a negative difference, which taken unsigned is huge: that ends the game too.
    const auto hours = static_cast<std::uint16_t>(current_hour - reference_hour);
    // Hours 23 and 25 differ by 2 and play goes on; 23 and 26 end the program. From 10 back to 9
    // gives 65,535.
    if (hours <= 2) return;
    pc::set_text_color(colour::red);
    // The banner sounds whatever the sound choice: the pupil has to notice it.
    for (int i = 0; i < 10; ++i) {
        pc::tone_on(800);
        write_at(2, 2, "   tijd overschreden   ");
        pc::wait_ms(380);
        pc::tone_on(400);
        write_at(2, 2, std::string(24, ' '));
        pc::wait_ms(40);
        pc::tone_off();
    }
    pc::clear_window();
    pc::exit_program(0);
}

game_clock read_game_clock(const game_state& game) {
    // Date and time come from one reading, so midnight cannot fall between them.
    const pc::clock_moment now = pc::clock_now();
    const long days = day_number(now.date.year, now.date.month, now.date.day) -
                      day_number(game.game_date.year, game.game_date.month, game.game_date.day);
    return {static_cast<std::int16_t>(now.time.hour + 24 * days), static_cast<std::int16_t>(now.time.minute),
            static_cast<std::int16_t>(now.time.second)};
}

game_day read_game_day() {
    const pc::calendar_date date = pc::clock_date();
    return {static_cast<std::int16_t>(date.year), static_cast<std::int16_t>(date.month),
            static_cast<std::int16_t>(date.day)};
}

std::int32_t seconds_between(const game_clock& from, const game_clock& to) {
    // 23:58 to 00:03 the next day, read as 24:03, gives 3,600 - 3,300 = 300 seconds. The minute
    // and second differences may be negative; the sum still comes out right.
    return (to.hour - from.hour) * 3600 + (to.minute - from.minute) * 60 + (to.second - from.second);
}

namespace {
const game_state* running = nullptr;
}

const game_state* running_score_game() { return running; }
running_game_mark::running_game_mark(const game_state& game) { running = &game; }
running_game_mark::~running_game_mark() { running = nullptr; }
