// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/score_game.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "exercises/compose.hpp"
#include "game/game_events.hpp"
#include "game/equation_stage.hpp"
#include "game/list_store.hpp"
#include "game/printer_output.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

constexpr pc::rect intro_window{15, 6, 68, 19};
constexpr pc::rect result_window{14, 6, 64, 20};
constexpr pc::rect menu_window{14, 6, 64, 19};
constexpr pc::rect high_score_window{14, 5, 64, 24};

constexpr int bonus_points = 70;
// Names start in column 7 of the list and the scores in column 35: a longer name from
// a foreign file is cut there rather than run into its score.
constexpr std::size_t listed_name_width = 28;

std::string num(long value) { return std::to_string(value); }

void game_screen(const pc::rect& window) {
    fill_background();
    show_game_title();
    open_framed_window(window);
}

// A name from the file, which anyone in the class may have written: every byte is shown as
// the screen shows it, so a control byte is its glyph and never rings, moves or scrolls.
void write_listed_name(std::string_view name) {
    const pc::rect window = pc::window();
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 32 && byte != 127) {
            pc::put_char(byte);
            continue;
        }
        const int col = window.left + pc::where_col() - 1;
        const int row = window.top + pc::where_row() - 1;
        pc::put_char(' ');  // the cell gets the window's colours and the cursor moves on
        pc::set_video_char(col, row, byte);
    }
}

}  // namespace

std::string game_intro() {
    game_screen(intro_window);
    const char* const lines[] = {
        "    Je gaat de abc-formule samenstellen en  een ",
        "    aantal vergelijkingen oplossen. ",
        "    Probeer dit zo snel als mogelijk te doen en ",
        "    zo weinig mogelijk fouten te maken.  ",
        "    Na afloop berekent de computer je eindscore.",
        "      ",
        "    Veel succes!  ",
    };
    for (int i = 0; i < 7; ++i) write_at(2, 4 + i, lines[i]);
    write_at(2, 12, "    Druk op [Enter] ");
    hide_cursor();
    read_key(key_set{keys::enter});
    if (escape_pressed) return {};

    std::string name;
    ask_name(name);
    return name;
}

std::int16_t formula_stage_points(std::int16_t status, std::int16_t progress, std::int32_t seconds) {
    // A clock set back within the hour counts as no time passed, as for the answers.
    int points = 40 * progress - 10 * std::max(seconds, std::int32_t{0});
    switch (status) {
    case 0: points = std::max(points, 60); break;
    case 2: points = std::max(points, 25); break;
    case 3: points = std::max(points, 8); break;
    case 4: points = std::max(points, 4); break;
    default: break;
    }
    return static_cast<std::int16_t>(std::max(points, 0));
}

void show_result(game_state& game, int hours, int minutes, int seconds) {
    game_screen(result_window);
    write_at(7, 3, "  speeltijd: " + num(hours * 60 + minutes) + " min en " + num(seconds) + " sec");
    write_at(7, 5, "  eindscore: " + num(game.game_score));
    write_at(26, 5, "punten");
    if (game.error_count == 0) {
        pc::set_text_color(colour::white + colour::blink);
        write_at(7, 8, "  JE HAD ALLES GOED!!");
        pc::set_text_color(colour::yellow);
        write_at(7, 10, "  70 punten bonus! ");
        // The score counts up to the bonus; the waits keep its pace also without sound.
        for (int i = 1; i <= bonus_points; ++i) {
            pc::set_text_color(colour::light_red);
            write_at(20, 5, num(game.game_score + i));
            if (sound_on) pc::tone_on(600);
            pc::wait_ms(15);
            if (sound_on) pc::tone_on(500);
            pc::wait_ms(15);
        }
        pc::tone_off();
        game.game_score = static_cast<std::int16_t>(game.game_score + bonus_points);
        pc::set_text_color(colour::yellow);
        write_at(20, 5, num(game.game_score));
    }
    write_at(7, 13, "  Druk op [Enter]");
    hide_cursor();
    read_key(key_set{keys::enter});
}

high_score_list update_high_scores(const game_state& game, std::int32_t play_seconds) {
    return active_list_store()
        .enter({game.player_name, game.game_score, game.error_count, play_seconds})
        .list;
}

void show_high_scores(const high_score_list& list) {
    game_screen(high_score_window);
    write_at(4, 3, "    HOOGSTE SCORES:");
    for (int i = 1; i <= high_score_count; ++i) {
        const score_record& entry = list[static_cast<std::size_t>(i - 1)];
        // "10" takes the place of a digit and one of the two blanks, so every name starts in one column.
        write_at(4, i + 6, num(i) + (i < 10 ? "  " : " "));
        write_listed_name(std::string_view(entry.name).substr(0, listed_name_width));
        write_at(35, i + 6, num(entry.score) + "  punten");
    }
    write_at(4, 18, "    Druk op [Enter]");
    hide_cursor();
    read_key(key_set{keys::enter});
}

void end_menu(game_state& game, const high_score_list& list, int play_minutes, int play_seconds) {
    if (game.error_count >= 1) game.print_closed = true;
    for (;;) {
        game_screen(menu_window);
        write_at(7, 4, "   Kies uit het volgende:         ");
        const bool offer_printout = !game.print_closed;
        if (offer_printout) {
            write_at(7, 7, "   1   =  Hoogste scores bekijken     ");
            write_at(7, 9, "   2   =  Eindscore naar de printer   ");
            write_at(7, 11, " [Esc] =  Terug naar hoofdmenu        ");
        } else {
            write_at(7, 8, "   1   =  Hoogste scores bekijken  ");
            write_at(7, 10, " [Esc] =  Terug naar hoofdmenu      ");
        }
        hide_cursor();
        const std::uint8_t choice =
            read_key(offer_printout ? key_set{keys::esc, '1', '2'} : key_set{keys::esc, '1'});
        if (choice == keys::esc) return;
        if (choice == '2') {
            print_score(game, play_minutes, play_seconds);
        } else {
            show_high_scores(list);
            if (escape_pressed) return;
        }
    }
}

namespace {

// The game from the intro to the end menu; false when it ended before the update.
bool play_score_game(std::int16_t& score, std::uint16_t& valid, std::optional<std::uint32_t> seed, game_state& game) {
    const pc::unfinished_work under_way;
    // A store's seed holds for every draw of this game, also the stages' own reseeds.
    struct seeds_fixed {
        explicit seeds_fixed(std::optional<std::uint32_t> seed) { pc::fix_random_seeds(seed); }
        ~seeds_fixed() { pc::fix_random_seeds(std::nullopt); }
    } fixed(seed);
    const running_game_mark running(game);
    pc::seed_random_from_clock();

    const std::string name = game_intro();
    if (escape_pressed) return false;
    player_name = name;
    game.player_name = name;
    game.stage = 1;

    const pc::clock_moment start = pc::clock_now();
    game.game_start_clock = {static_cast<std::int16_t>(start.time.hour), static_cast<std::int16_t>(start.time.minute),
                             static_cast<std::int16_t>(start.time.second)};
    game.step_clock = game.game_start_clock;
    game.game_date = {static_cast<std::int16_t>(start.date.year), static_cast<std::int16_t>(start.date.month),
                      static_cast<std::int16_t>(start.date.day)};

    score = 0;
    in_score_game = 1;
    std::int16_t status = 1;
    {
        // The formula stage's checks go to the game's listener, for as long as the stage lasts.
        struct forward : compose_listener {
            game_listener* to = active_game_listener();
            void checked(int check, const compose_places& wrong) override {
                if (to) to->formula_checked(check, wrong);
            }
        } forwarder;
        struct installed {
            compose_listener* before;
            explicit installed(compose_listener* l) : before(install_compose_listener(l)) {}
            ~installed() { install_compose_listener(before); }
        } during(&forwarder);
        run_exercise_compose(status);
    }
    if (escape_pressed) return false;

    // The formula stage: exercise 1's status seeds the faults and the bar.
    game.game_progress = status == 0 ? 4 : status == 2 ? 1 : 0;
    game.error_count = status;
    const game_clock formula_done = read_game_clock(game);
    check_time_out(game.step_clock.hour, formula_done.hour);
    game.game_score =
        formula_stage_points(status, game.game_progress, seconds_between(game.step_clock, formula_done));

    game.stage = 2;
    game.step_clock = read_game_clock(game);
    play_equations(game);
    if (escape_pressed) return false;

    game.stage = 3;
    // Readings on a later day count 24 hours on, so a game across midnight is timed right;
    // a clock set back during the game gives no negative play time.
    const std::int32_t total = std::max(seconds_between(game.game_start_clock, read_game_clock(game)), std::int32_t{0});
    const int hours = total / 3600;
    const int minutes = (total - hours * 3600) / 60;
    const int seconds = total - hours * 3600 - minutes * 60;
    show_result(game, hours, minutes, seconds);
    score = game.game_score;
    valid = 1;
    if (escape_pressed) return false;

    const high_score_list list = update_high_scores(game, total);
    end_menu(game, list, hours * 60 + minutes, seconds);
    return true;
}

}  // namespace

void run_score_game(std::int16_t& score, std::uint16_t& valid) {
    valid = 0;
    escape_pressed = 0;
    list_store& store = active_list_store();
    const game_start opening = store.begin_game();
    if (!opening.play) return;
    game_state game;
    if (play_score_game(score, valid, opening.seed, game)) return;
    game_ending ending;
    ending.way = game.error_count >= game_over_faults ? game_outcome::game_over : game_outcome::abandoned;
    ending.name = game.player_name;
    ending.score = game.game_score;
    ending.faults = game.error_count;
    store.left(ending);
}
