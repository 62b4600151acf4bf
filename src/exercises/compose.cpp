// SPDX-License-Identifier: GPL-3.0-or-later
#include "exercises/compose.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "theory/help_screen.hpp"
#include "shell/kit.hpp"
#include "shell/page_viewer.hpp"
#include "shell/state.hpp"

namespace {

// Lets the pupil fill the formula's seven places one by one from a shuffled list, checks them
// together and repeats with the wrong places emptied, up to four checks. run_exercise_compose
// keeps one compose_state and hands it to the helpers: make_offer builds the list,
// select_component moves a choice into a place, check turns the flags from filled into correct,
// and the next round skips the places still flagged. The drawing helpers write relative to the
// window opened last, so their order matters. Esc travels as escape_pressed, tested after each
// prompt.
constexpr int place_count = 7;
constexpr std::uint8_t block = 219;

constexpr pc::rect formula_box{11, 2, 53, 17};
constexpr pc::rect list_box{58, 2, 67, 18};
constexpr pc::rect footer_box{9, 20, 68, 22};

// Where each place stands inside the formula box: six in the numerator, the denominator below.
struct cell {
    int col, row;
};
constexpr cell place_cell[place_count + 1] = {{0, 0},  {15, 7}, {19, 7}, {23, 7},
                                              {27, 7}, {31, 7}, {35, 7}, {24, 9}};

// While places are being filled, offer holds one component for each place whose flag is 0;
// make_offer sets this up and select_component keeps it by changing both together. Places count
// from 1, so entry 0 of the arrays stays unused.
struct compose_state {
    std::string component[place_count + 2];  // 1..7 the right content of each place, 8 never offered
    std::string place[place_count + 1];
    std::uint8_t flag[place_count + 1] = {};  // during an attempt 1 = filled; after a check 1 = correct
    std::vector<std::string> offer;
    int attempt = 0;      // 0..3, 4 once the formula is right
    int open_places = 7;  // open at the start of the attempt
    int filled = 0;       // filled in this attempt
    std::uint8_t again = 1;
    std::uint8_t wrong_shown = 0;
};

void open_window(const pc::rect& r, int background, int text) {
    select_window(r, text, background);
    pc::clear_window();
}

void full_screen_black() { open_window({1, 1, pc::screen_cols, pc::screen_rows}, 0, 14); }

// Each text is three cells wide, like the three blocks of an open place, so one written over the
// other leaves no remains. check compares these texts with their blanks, so the seven must differ
// from one another.
void set_components(compose_state& s) {
    s.component[1] = "-b ";
    s.component[2] = " ± "_cp437;
    s.component[3] = std::string(" ") + static_cast<char>(root_sign) + " ";
    s.component[4] = "b² "_cp437;
    s.component[5] = " - ";
    s.component[6] = "4ac";
    s.component[7] = "2a ";
    s.component[8] = "   ";
}

// The frame, heading, fraction line and brackets; leaves the formula box window open.
void draw_formula_frame() {
    open_framed_window(formula_box);
    write_at(9, 3, "       ABC-FORMULE");
    write_at(9, 7, std::string(30, ' '));
    write_at(6, 8, "x1,2  =  " + std::string(23, static_cast<char>(196)) + "  ");
    write_at(9, 9, std::string(20, ' '));
    write_at(26, 7, "(");
    write_at(38, 7, ")");
}

void write_footer() {
    open_framed_window(footer_box);
    write_at(3, 2,
             in_score_game == 1 ? "    Kies met de pijltjestoetsen en druk op [Enter]     "
                                : "Kies met de pijltjestoetsen en druk op [Enter] (F1=hulp)");
}

void write_marker() {
    pc::set_background(3);
    pc::set_text_color(129);
    pc::put(" ? ");
}

void draw_base_screen() {
    full_screen_black();
    draw_formula_frame();
    write_at(4, 13, "Welke component hoort op de aangegeven");
    write_at(4, 14, "plaats in de abc-formule?");
    write_footer();
    open_framed_window(list_box);
}

// Filled (or correct) places yellow, open ones grey, or red while the failure screen shows them.
void draw_places(const compose_state& s, bool with_marker) {
    pc::set_window(formula_box.left, formula_box.top, formula_box.right, formula_box.bottom);
    pc::set_background(1);
    for (int k = 1; k <= place_count; ++k) {
        pc::set_text_color(s.flag[k] == 1 ? 14 : s.wrong_shown == 1 ? 4 : 7);
        write_at(place_cell[k].col, place_cell[k].row, s.place[k]);
    }
    if (!with_marker) return;
    // Places are filled in ascending order, so the first unflagged one is the place
    // select_component is about to fill. With 1 and 4 already correct the marker goes to 2, 3, 5,
    // 6 and 7.
    for (int k = 1; k <= place_count; ++k) {
        if (s.flag[k] == 0) {
            pc::go_to(place_cell[k].col, place_cell[k].row);
            write_marker();
            show_cursor();
            break;
        }
    }
}

void draw_line(const compose_state& s, int n, bool highlighted) {
    pc::set_window(list_box.left, list_box.top, list_box.right, list_box.bottom);
    pc::set_background(highlighted ? 7 : 1);
    pc::set_text_color(highlighted ? 1 : 14);
    write_at(4, 2 * n + 1, s.offer[static_cast<std::size_t>(n - 1)]);
}

void draw_exercise_screen(const compose_state& s) {
    draw_places(s, true);
    open_framed_window(list_box);
    for (int n = 1; n <= static_cast<int>(s.offer.size()); ++n) draw_line(s, n, n == 1);
}

// The components of the open places, in an order drawn one position at a time.
void make_offer(compose_state& s) {
    // Goes by the flags and not by what was chosen, so a component that ended up in a wrong place
    // is offered again. Each draw removes its entry, so none comes twice, and the last goes in
    // without a draw: three open places take random(3), random(2) and then the remaining one.
    std::vector<std::string> rest;
    for (int k = 1; k <= place_count; ++k)
        if (s.flag[k] == 0) rest.push_back(s.component[k]);
    s.offer.clear();
    while (rest.size() > 1) {
        const auto r = static_cast<std::size_t>(pc::random(static_cast<int>(rest.size())));
        s.offer.push_back(rest[r]);
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(r));
    }
    if (!rest.empty()) s.offer.push_back(rest.front());
}

const std::string help_lines[] = {
    "De bedoeling van deze oefening is dat je  de  abc-",
    "formule samenstelt uit de \"componenten\" die in de",
    "rechterkolom staan.",
    "",
    "Kies een component met de pijltjestoetsen [↑] en [↓]"_cp437,
    "en druk daarna op [Enter].",
    "",
    "Je hebt vier pogingen. Na elke poging blijven de goed",
    "gekozen componenten op hun plaats staan.",
};

const help_screen help{
    {12, 5, 70, 17},
    "    [Esc] = terug       [F1] = theorie",
    14,
    19,
    [] {
        int row = 3;
        for (const std::string& line : help_lines) put_at(5, row++, 0, line);
    },
    1,
};

// The help box, and from it on F1 the theory pages. Back from them the saved characters
// are written back, the marker and the open places' blocks coloured again, the key footer
// redrawn and the console put back as it was.
void show_help() {
    const console_snapshot before = show_help_screen(help);
    rebuild_after_help(before, {formula_box, list_box});
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(1);
    // Screen coordinates that must cover the places: place 1, column 15 and row 7 of the box at
    // (11, 2), stands at screen column 25, row 8. The marker is " ? ", so it is rewritten from one
    // column left of the question mark found; write_marker changes the background, hence the
    // return to 1 before the next cell.
    for (int col = 16; col <= 48; ++col) {
        for (int row = 5; row <= 10; ++row) {
            const auto saved = static_cast<std::uint8_t>(screen_chars[col][row] & 0xFF);
            const auto left = static_cast<std::uint8_t>(screen_chars[col - 1][row] & 0xFF);
            if (saved == '?' && left != 'e') {
                pc::go_to(col - 1, row);
                write_marker();
                pc::set_background(1);
            } else if (saved == block) {
                pc::set_text_color(7);
                pc::go_to(col, row);
                pc::put_char(block);
            }
        }
    }
    write_footer();
    restore_console(before);
}

// The position n counts from 1 and wraps: with three entries Down on 3 goes to 1 and Up on 1 goes
// to 3. The offer must not be empty, which holds because the caller comes here just for unflagged
// places. Leaving by Esc changes neither place, flag nor offer.
void select_component(compose_state& s, int p) {
    const key_set menu_keys{keys::enter, keys::f1, keys::up, keys::down};
    const key_set game_keys{keys::enter, keys::up, keys::down};
    const int last = static_cast<int>(s.offer.size());
    int n = 1;
    for (;;) {
        if (escape_pressed == 1) return;
        hide_cursor();
        const std::uint8_t key = read_key(in_score_game == 1 ? game_keys : menu_keys);
        if (key == keys::enter) break;
        if (key == keys::f1) {
            show_help();
            draw_line(s, n, true);
        } else if (key == keys::down || key == keys::up) {
            draw_line(s, n, false);
            if (key == keys::down) n = n == last ? 1 : n + 1;
            else n = n == 1 ? last : n - 1;
            draw_line(s, n, true);
            hide_cursor();
        }
    }
    s.place[p] = s.offer[static_cast<std::size_t>(n - 1)];
    s.flag[p] = 1;
    s.offer.erase(s.offer.begin() + (n - 1));
}

// Not owned here: the listener has to stay alive as long as it is installed. Each thread has its
// own slot, so an exercise running on another thread does not see it.
thread_local compose_listener* listening = nullptr;

// From here on a flag means correct instead of filled, which makes the next round leave right
// places alone. attempt still counts the earlier wrong checks, so attempt + 1 is the number of
// this one; the caller must not raise it before this call.
void check(compose_state& s) {
    s.open_places = place_count;
    compose_places wrong{};
    for (int k = 1; k <= place_count; ++k) {
        s.flag[k] = s.place[k] == s.component[k] ? 1 : 0;
        if (s.flag[k] == 1) --s.open_places;
        wrong[static_cast<std::size_t>(k - 1)] = s.flag[k] == 0;
    }
    if (listening) listening->checked(s.attempt + 1, wrong);
}

void show_success_screen() {
    full_screen_black();
    open_framed_window({11, 2, 51, 14});
    write_at(9, 3, "       ABC-FORMULE");
    write_at(6, 7, "          -b  ±  "_cp437 + static_cast<char>(root_sign) + "( b² -4ac)       "_cp437);
    write_at(6, 8, "x1,2  =  " + std::string(21, static_cast<char>(196)) + "     ");
    write_at(6, 9, "                 2a                ");
    hide_cursor();

    // The box drawn next lies one column left and one row up from the black area, so column 77 and
    // row 11 of that area stay visible as its shadow. The characters are copied before the
    // clearing so that they can be written back there.
    copy_screen_chars(49, 9, 79, 11);
    open_window({49, 4, 77, 11}, 0, 8);
    restore_rect(49, 9, 79, 11);

    open_framed_window({48, 3, 76, 10}, 1, 15);
    write_at(3, 3, "   Uitstekend!!");
    write_at(3, 5, "Dit is de juiste formule!");
    hide_cursor();

    open_framed_window({11, 17, 51, 19});
    write_at(5, 2, in_score_game == 1 ? "      Druk op [Enter]            " : "Nog een keer deze oefening? (J/N)");
    hide_cursor();

    if (sound_on == 1) {
        play_tone(300, 150);
        play_tone(600, 150);
        play_tone(900, 150);
    }
}

// The caller has raised attempt already: after the first wrong check it is 1 and the text says 3.
// The wrong places still hold the pupil's choices, drawn in red; wrong_shown returns to 0 at the
// end so that later drawings show open places grey.
void show_failure_screen(compose_state& s) {
    s.wrong_shown = 1;
    full_screen_black();
    draw_formula_frame();
    draw_places(s, false);
    pc::tone_off();

    copy_screen_chars(50, 9, 78, 11);
    open_window({51, 4, 79, 11}, 0, 8);
    restore_rect(51, 9, 78, 11);

    open_framed_window({50, 3, 78, 10}, 4, 0);
    write_at(3, 3, "  Nog niet goed!!");
    write_at(3, 5, "  Je kunt nog " + std::to_string(4 - s.attempt) + " keer");
    write_at(3, 6, "  proberen!");
    hide_cursor();

    open_framed_window({14, 20, 50, 22});
    write_at(4, 2, "      Druk op [Enter]   ");
    hide_cursor();

    // The pause is made also with sound off; the score game holds the message twice as long.
    if (sound_on == 1) pc::tone_on(700);
    pc::wait_ms(in_score_game == 1 ? 1000 : 500);
    pc::tone_off();
    s.wrong_shown = 0;
}

}  // namespace

compose_listener* install_compose_listener(compose_listener* listener) { return std::exchange(listening, listener); }

void run_exercise_compose(std::int16_t& status) {
    escape_pressed = 0;
    pc::seed_random_from_clock();
    compose_state s;
    do {
        // Set again for each run, so Esc in a run started with J gives 1 even after an earlier
        // success.
        status = 1;
        draw_base_screen();
        set_components(s);
        for (int k = 1; k <= place_count; ++k) {
            s.flag[k] = 0;
            s.place[k] = std::string(3, static_cast<char>(block));
        }
        s.again = 1;
        s.attempt = 0;
        s.open_places = place_count;
        for (;;) {
            make_offer(s);
            s.filled = 0;
            for (int p = 1; p <= place_count; ++p) {
                if (s.flag[p] == 1) continue;
                draw_exercise_screen(s);
                select_component(s, p);
                if (escape_pressed == 1) return;
                ++s.filled;
            }
            draw_exercise_screen(s);
            check(s);
            if (s.open_places == 0) {
                if (sound_on == 1) pc::tone_on(400);
                pc::wait_ms(10);
                pc::tone_off();
                // attempt counts the wrong checks before this one: 0 gives 0, while 1, 2 and 3
                // give 2, 3 and 4, leaving out 1 because that means not right. Computed before
                // attempt becomes 4, the value that ends the inner loop.
                status = static_cast<std::int16_t>(s.attempt == 0 ? 0 : s.attempt + 1);
                s.attempt = 4;
                show_success_screen();
                const std::uint8_t key = in_score_game == 1 ? read_key(key_set{keys::enter})
                                                            : read_key(key_set::of("JNjn"));
                if (escape_pressed == 1) return;
                if (key == 'n' || key == 'N' || in_score_game == 1) s.again = 0;
            } else if (s.attempt < 3) {
                ++s.attempt;
                show_failure_screen(s);
                read_key(key_set{keys::enter});
                if (escape_pressed == 1) return;
                full_screen_black();
                // Right places keep their text and flag, the others go back to blocks. The offer
                // is used up by now, so draw_exercise_screen shows an empty list until make_offer
                // refills it at the top of the loop.
                for (int k = 1; k <= place_count; ++k)
                    if (s.place[k] != s.component[k]) s.place[k] = std::string(3, static_cast<char>(block));
                draw_base_screen();
                draw_exercise_screen(s);
            } else {
                return;  // the fourth wrong check: no failure screen, the status stays open
            }
            if (s.attempt == 4 || s.again == 0) break;
        }
        if (escape_pressed == 1) return;
    } while (s.again == 1);
}
