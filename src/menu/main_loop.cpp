// SPDX-License-Identifier: GPL-3.0-or-later
#include "menu/main_loop.hpp"

#include <string>

#include "exercises/compose.hpp"
#include "exercises/discriminant.hpp"
#include "exercises/solve.hpp"
#include "game/score_game.hpp"
#include "instructions/instructions.hpp"
#include "menu/practice_replay.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/practice.hpp"
#include "shell/state.hpp"
#include "shell/title_screen.hpp"
#include "theory/theory.hpp"

namespace {

// The window and the background are set before the clearing, which works with whatever is current.
// Without the first step only the last menu's window would be cleared.
void full_screen_black() {
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(0);
    pc::clear_window();
}

// Column of the score line in the status box, by the length of the player's name.
int score_line_column(std::size_t name_length) {
    // The limits rise, so the first match decides: a name of 8 letters fails the first two tests
    // and gets column 7. Longer names start further left to keep the line in the box. The fixed
    // words take 21 characters; with a name of 20 and a score of 3 digits the line is 44 long and
    // runs from column 2 to 45. The digits of the score do not influence the choice.
    if (name_length <= 3) return 12;
    if (name_length <= 7) return 9;
    if (name_length <= 11) return 7;
    if (name_length <= 15) return 5;
    if (name_length <= 19) return 4;
    return 2;
}

}  // namespace

// Sets the shared root_sign, which welcome_screen reads to decide on its note, so this has to run
// first.
void choose_root_sign() {
    fill_background();
    open_framed_window({12, 3, 70, 21});
    write_at(9, 5, "Kies het meest geschikte wortelteken:");
    // The glyph is already a single screen byte and is therefore added after the conversion, not
    // written inside the literal.
    write_at(9, 9, "1: wortelteken =  "_cp437 + static_cast<char>(root_sign_glyph));
    write_at(9, 11, "2: wortelteken =  V");
    write_at(9, 15, "(toets een 1 of een 2 in) ");
    hide_cursor();
    // Every key counts here, silently: only 1 picks the real root sign.
    root_sign = pc::read_console_key() == '1' ? root_sign_glyph : 'V';
}

// The caller's variable is 1 while this screen is up and gets the real answer only at the end.
// run_main_loop passes sound_on itself, so the change is visible everywhere at once.
void welcome_screen(std::uint8_t& sound) {
    hide_cursor();
    sound = 1;
    fill_background();
    open_framed_window({12, 3, 70, 21});
    const bool note = root_sign == 'V';
    // With the V note the text starts one row higher to make room for it.
    const int shift = note ? 0 : 1;
    // With the note the text runs from row 4 to row 13 and the note stands on row 15; without it
    // everything moves to rows 5 to 14.
    write_at(11, 4 + shift, "Welkom in dit programma!");
    write_at(11, 6 + shift, "Je kunt hiermee spelenderwijs leren");
    write_at(11, 7 + shift, "hoe je tweedegraadsvergelijkingen ");
    write_at(11, 8 + shift, "oplost met de ABC-formule. ");
    write_at(11, 10 + shift, "Als je het geluid wilt inschakelen, ");
    write_at(11, 11 + shift, "druk dan op  J .");
    write_at(11, 13 + shift, "Anders druk op  [Enter] .");
    if (note) write_at(11, 15, "Opmerking:  V = \"wortel-uit-teken\" ");
    pc::set_text_color(14);
    hide_cursor();
    std::uint8_t key;
    for (;;) {
        // Esc is not in the key set and is noticed through this flag. Clearing it before each read
        // makes the test below speak of that read alone.
        escape_pressed = 0;
        key = read_key(key_set{keys::enter, 'J', 'j'});
        if (escape_pressed == 1) {
            pc::put_char(7);
            continue;
        }
        break;
    }
    // Past the loop the key is Enter, J or j, so anything but a J means no sound.
    sound = (key == 'J' || key == 'j') ? 1 : 0;
}

// Opens two windows in turn: the menu and a status box below it. After the second is opened,
// write_at counts from the corner of the status box, so menu rows must be written before that.
void main_menu(std::uint8_t& choice) {
    fill_background();
    open_framed_window({12, 3, 68, 20});
    write_at(16, 5, "PARABOLARIS     ");
    write_at(16, 8, "1 =  Instructies");
    write_at(16, 9, "2 =  Theorie");
    write_at(16, 10, "3 =  Oefenen ");
    write_at(16, 11, "4 =  Spelen voor een score ");
    write_at(16, 12, "9 =  Einde programma ");
    write_at(16, 15, "Kies een mogelijkheid.");
    open_framed_window({15, 23, 65, 25});
    if (last_score_valid == 0) {
        // Both edges belong to the box, hence the + 1: 51 columns. A line of 31 characters starts
        // at 1 + 20 / 2 = 11 and leaves 10 columns free on either side. The size is cast to int to
        // keep the subtraction signed.
        const int box_width = 65 - 15 + 1;
        write_at(1 + (box_width - static_cast<int>(credit_line.size())) / 2, 2, credit_line);
    } else if (last_score_valid == 1) {
        write_at(score_line_column(player_name.size()), 2,
                 " score van " + player_name + " = " + std::to_string(last_score) + " punten");
    }
    hide_cursor();
    show_hand_in_notice();
    std::uint8_t key;
    do {
        // Esc is accepted here only to be answered with a tone, if the sound is on; the loop never
        // hands it to the caller.
        key = read_key(key_set{keys::esc, '1', '2', '3', '4', '5', '9'});
        if (key == keys::esc && sound_on == 1) play_tone(600, 10);
    } while (key == keys::esc);
    choice = key;
}

void exercise_menu(std::uint8_t& choice) {
    in_score_game = 0;
    fill_background();
    open_framed_window({8, 3, 72, 21});
    // Status 0 means done and gives the entry colour 7, any other status 14. It is only a colour:
    // a finished exercise can still be chosen.
    auto entry_colour = [](std::int16_t status) { pc::set_text_color(status == 0 ? 7 : 14); };
    write_at(3, 3, "      Kies uit de volgende 3 oefeningen: ");
    entry_colour(exercise1_status);
    write_at(3, 7, "      1   =  De abc-formule samenstellen");
    entry_colour(exercise2_status);
    write_at(3, 9, "      2   =  Berekening van de discriminant en bepalen ");
    write_at(3, 10, "             of een vergelijking een oplossing heeft");
    entry_colour(exercise3_status);
    write_at(3, 12, "      3   =  Een vergelijking oplossen met behulp van");
    write_at(3, 13, "             de abc-formule  ");
    // The third entry may have left colour 7 behind, so the colour is set back for the Esc row.
    pc::set_text_color(14);
    write_at(3, 14, std::string(29, ' '));
    write_at(3, 15, "    [Esc] =  Terugkeer naar het hoofdmenu");
    hide_cursor();
    show_hand_in_notice();
    choice = read_key(key_set{keys::esc, '1', '2', '3'});
}

// The menu starts its exercises through play_practice, as replay_practice does. A change in how an
// exercise starts thus applies to both.
void run_exercise_menu() {
    for (;;) {
        std::uint8_t choice = 0;
        exercise_menu(choice);
        switch (choice) {
        case '1': run_practice(practice_kind::compose, [] { play_practice(practice_kind::compose); }); break;
        case '2': run_practice(practice_kind::discriminant, [] { play_practice(practice_kind::discriminant); }); break;
        case '3': run_practice(practice_kind::solve, [] { play_practice(practice_kind::solve); }); break;
        default: return;
        }
    }
}

void run_main_loop() {
    save_cursor_shape();
    choose_root_sign();
    sound_on = 0;
    // These values are set once, before the loop, so finished exercises and progress last until
    // the program ends, however often the menu returns.
    exercise1_status = exercise2_status = exercise3_status = 1;
    last_score = 0;
    last_score_valid = 0;
    derivation_progress = 0;
    quiz_progress = 0;
    pc::seed_random_from_clock();
    title_screen();
    welcome_screen(sound_on);
    hide_cursor();
    std::uint8_t choice = 0;
    do {
        // An Esc that ended the previous choice must not still count in the next one.
        escape_pressed = 0;
        full_screen_black();
        main_menu(choice);
        switch (choice) {
        case '1': run_instructions(); break;
        case '2': run_theory(); break;
        case '3': run_exercise_menu(); break;
        // Both variables are filled by reference; the next round of main_menu reads them for its
        // status box.
        case '4': run_score_game(last_score, last_score_valid); break;
        default: break;
        }
    } while (choice != '9');
    full_screen_black();
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_text_color(7);
    pc::set_background(0);
    pc::clear_window();
    pc::exit_program(0);
}
