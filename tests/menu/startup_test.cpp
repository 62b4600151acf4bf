// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "shell/title_screen.hpp"
#include "support/fixture.hpp"

namespace {

using test::ext;

// Drives the start-up screens against the scripted machine m: a test queues keys on m, run()
// executes one screen function until those keys end it, and the test reads back the cells, tones,
// bells and clock that m recorded. The screens share globals such as root_sign, sound_on and
// last_score_valid, so a test sets the ones its outcome depends on before the run. Where a test
// shows a screen several times, pc::install(&m) comes before the next pass. The final test runs
// the whole main loop with one queue of keys.
class startup_test : public test::pc_test {};

TEST_F(startup_test, only_key_1_picks_the_real_root_sign) {
    struct {
        const char* name;
        std::function<void(test::scripted_machine&)> press;
        // 251 is the CP437 code of √; the other keys leave a plain letter V as the sign.
        std::uint8_t sign;
    } cases[] = {
        {"1", [](auto& m) { m.type("1"); }, 251},
        {"2", [](auto& m) { m.type("2"); }, 'V'},
        {"Esc", [](auto& m) { m.esc(); }, 'V'},
        {"Enter", [](auto& m) { m.enter(); }, 'V'},
        {"F1", [](auto& m) { m.press(ext::f1); }, 'V'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::install(&m);
        c.press(m);
        // The keys must be queued before run, because the screen function reads them while it
        // executes.
        run(choose_root_sign);
        EXPECT_EQ(root_sign, c.sign);
        EXPECT_TRUE(m.tones().empty());
    }
    // The screen read from here on is the one drawn in the last case, F1. The arguments are
    // column, row and number of cells, counted from 1.
    EXPECT_EQ(m.text(20, 7, 37), "Kies het meest geschikte wortelteken:");
    // The last argument counts screen cells, not bytes: √ takes three bytes in UTF-8 but one cell,
    // which makes 19.
    EXPECT_EQ(m.text(20, 11, 19), "1: wortelteken =  √");
    EXPECT_EQ(m.text(20, 13, 19), "2: wortelteken =  V");
    EXPECT_EQ(m.text(20, 17, 26), "(toets een 1 of een 2 in) ");
    EXPECT_EQ(m.ch(12, 3), 201);
    // 0x1E is background 1 (blue) with text colour 14 (yellow).
    EXPECT_EQ(m.attr(30, 8), 0x1E);
}

// The screen has the same seven lines for both signs, but only the V version carries a note that
// explains the sign. Without the note the text sits one row lower.
TEST_F(startup_test, welcome_screen_layouts_for_both_root_signs) {
    const char* lines[] = {"Welkom in dit programma!",           "Je kunt hiermee spelenderwijs leren",
                           "hoe je tweedegraadsvergelijkingen ", "oplost met de ABC-formule. ",
                           "Als je het geluid wilt inschakelen, ", "druk dan op  J .",
                           "Anders druk op  [Enter] ."};
    // Rows for the V layout, relative to row 2. The first line is thus expected on row 2 + 4 = 6
    // for V and on row 7 for √.
    const int v_rows[] = {4, 6, 7, 8, 10, 11, 13};
    for (std::uint8_t sign : {std::uint8_t('V'), root_sign_glyph}) {
        SCOPED_TRACE(int(sign));
        pc::install(&m);
        root_sign = sign;
        const int shift = sign == 'V' ? 0 : 1;
        m.enter();
        // Starts at a value that is neither off (0) nor on (1), so the check for 0 proves that
        // Enter made the screen write it.
        std::uint8_t sound = 7;
        run([&] { welcome_screen(sound); });
        EXPECT_EQ(sound, 0);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(m.text(22, 2 + v_rows[i] + shift, int(std::string(lines[i]).size())), lines[i]);
        // The note is plain ASCII, so its byte size can serve as the number of cells to read.
        const std::string note = "Opmerking:  V = \"wortel-uit-teken\" ";
        // Cells count from 1, so the pair (0, 0) cannot be a position and stands for text that was
        // not found.
        if (sign == 'V') EXPECT_EQ(m.text(22, 17, int(note.size())), note);
        else EXPECT_EQ(m.find("Opmerking"), std::make_pair(0, 0));
    }
}

TEST_F(startup_test, welcome_screen_rings_the_bell_on_esc_and_j_switches_sound_on) {
    // Three keys, three outcomes: Esc rings the bell, x is refused with a beep, and a lower-case j
    // is accepted for J and ends the screen.
    m.esc().type("x").type("j");
    run([&] { welcome_screen(sound_on); });
    EXPECT_EQ(sound_on, 1);
    EXPECT_EQ(m.bells().size(), 1u);
    // Sound is on while the screen waits, so the refused x beeps.
    EXPECT_EQ(m.tones(), (std::vector<test::tone_segment>{{500, 0, 20}}));
}

// The choice comes back as the character typed, '3', not as the number 3.
TEST_F(startup_test, main_menu_texts_and_credit_line) {
    std::uint8_t choice = 0;
    m.type("3");
    run([&] { main_menu(choice); });
    EXPECT_EQ(choice, '3');
    // Absolute screen rows; the texts start in column 27. Trailing blanks are part of what is
    // compared.
    const std::pair<int, const char*> lines[] = {
        {7, "PARABOLARIS     "}, {10, "1 =  Instructies"}, {11, "2 =  Theorie"}, {12, "3 =  Oefenen "},
        {13, "4 =  Spelen voor een score "}, {14, "9 =  Einde programma "}, {17, "Kies een mogelijkheid."}};
    for (const auto& [row, text] : lines) EXPECT_EQ(m.text(27, row, int(std::string(text).size())), text);
    // The corners pin two double-line boxes: 201 is ╔ and 188 is ╝. The menu box runs from (12, 3)
    // to (68, 20), the lower one from (15, 23) to (65, 25), with the credit line inside it on row
    // 24.
    EXPECT_EQ(m.ch(12, 3), 201);
    EXPECT_EQ(m.ch(68, 20), 188);
    EXPECT_EQ(m.ch(15, 23), 201);
    EXPECT_EQ(m.ch(65, 25), 188);
    // credit_line is stored in CP437 while m.text returns UTF-8, so it is converted before the
    // comparison.
    EXPECT_EQ(m.text(17, 24, 47), pc::from_cp437(credit_line));
    EXPECT_EQ(m.attr(20, 24), 0x1E);
}

// The column drops in steps as the name grows; the pairs of 3 and 4 letters and of 11 and 12
// letters sit on both sides of a step. With 23 letters the line is 11 + 23 + 13 = 47 cells long
// and starts at 14 + 2 = 16, so it ends in column 62, still inside the box whose right edge is
// column 65.
TEST_F(startup_test, score_line_column_follows_the_name_length) {
    struct {
        std::string name;
        int col;  // absolute: box column + 14
    } cases[] = {{"Ann", 12}, {"Anna", 9}, {"Annabel", 9}, {"Annabelle12", 7}, {"Annabelle123", 5},
                 {std::string(19, 'x'), 4}, {std::string(23, 'y'), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::install(&m);
        player_name = c.name;
        // A negative score puts the minus sign in the line, which counts towards its length.
        last_score = -12;
        last_score_valid = 1;
        std::uint8_t choice = 0;
        m.type("9");
        run([&] { main_menu(choice); });
        const std::string line = " score van " + c.name + " = -12 punten";
        EXPECT_EQ(m.text(14 + c.col, 24, int(line.size())), line);
    }
    pc::install(&m);
    // The name and score of the last case are still set, so only this flag differs. With 2 the box
    // shows neither the score nor the credit line.
    last_score_valid = 2;
    std::uint8_t choice = 0;
    m.type("9");
    run([&] { main_menu(choice); });
    // Columns 16 to 64 are the full inside of the box between its edges at 15 and 65.
    EXPECT_EQ(m.text(16, 24, 49), std::string(49, ' '));
}

TEST_F(startup_test, main_menu_esc_blips_and_stays_refused_digits_beep) {
    // The tones checked below are heard only with the sound on.
    sound_on = 1;
    std::uint8_t choice = 0;
    m.esc().type("6").type("5");
    run([&] { main_menu(choice); });
    EXPECT_EQ(choice, '5');
    // Esc gives a 600 Hz blip of length 10 and the refused 6 a 500 Hz beep of length 20 that
    // starts where the blip ends. The 5 is accepted in silence, although the texts checked in
    // main_menu_texts_and_credit_line do not list it.
    EXPECT_EQ(m.tones(), (std::vector<test::tone_segment>{{600, 0, 10}, {500, 10, 20}}));
    // Esc is used up inside the menu; a flag left at 1 would reach the code that runs after it.
    EXPECT_EQ(escape_pressed, 0);
}

TEST_F(startup_test, exercise_menu_greys_entries_whose_status_is_zero) {
    exercise1_status = 0;
    exercise2_status = 1;
    exercise3_status = 0;
    // Set to 1 on purpose, so that the check for 0 shows that the exercise menu itself clears it.
    in_score_game = 1;
    std::uint8_t choice = 0;
    m.esc();
    run([&] { exercise_menu(choice); });
    // 27 is the code of Esc: here the key ends the menu and is the answer, whereas main_menu stays
    // open on it.
    EXPECT_EQ(choice, 27);
    EXPECT_EQ(in_score_game, 0);
    EXPECT_EQ(m.text(10, 5, 41), "      Kies uit de volgende 3 oefeningen: ");
    EXPECT_EQ(m.text(10, 9, 40), "      1   =  De abc-formule samenstellen");
    EXPECT_EQ(m.text(10, 11, 55), "      2   =  Berekening van de discriminant en bepalen ");
    EXPECT_EQ(m.text(10, 12, 52), "             of een vergelijking een oplossing heeft");
    EXPECT_EQ(m.text(10, 14, 53), "      3   =  Een vergelijking oplossen met behulp van");
    EXPECT_EQ(m.text(10, 15, 29), "             de abc-formule  ");
    EXPECT_EQ(m.text(10, 17, 41), "    [Esc] =  Terugkeer naar het hoofdmenu");
    // Colour 7 is the grey of an entry with status 0, 14 the yellow of the rest. Entries 2 and 3
    // take two rows, and both rows are checked because they must change colour together.
    EXPECT_EQ(m.fg(20, 9), 7);
    EXPECT_EQ(m.fg(20, 11), 14);
    EXPECT_EQ(m.fg(40, 12), 14);
    EXPECT_EQ(m.fg(20, 14), 7);
    EXPECT_EQ(m.fg(28, 15), 7);
    EXPECT_EQ(m.fg(20, 17), 14);
    EXPECT_EQ(m.fg(20, 5), 14);
    // A grey entry can still be chosen.
    m.type("3");
    run([&] { exercise_menu(choice); });
    EXPECT_EQ(choice, '3');
}

// The CP437 codes of █, ▄ and ▀, the cells from which the title picture is built.
bool is_block(std::uint8_t c) { return c == 219 || c == 220 || c == 223; }

TEST_F(startup_test, title_picture_and_twinkling) {
    root_sign = 'V';
    // Lets 3000 ms of machine time pass before Enter arrives, so the animation runs for a while
    // and then ends.
    m.pass_ms(3000).enter();
    run(title_screen);
    // The title screen leaves the sound on; the welcome screen after it is where the user can turn
    // it off.
    EXPECT_EQ(sound_on, 1);
    EXPECT_EQ(m.text(28, 3, 16), "ax² + bx + c = 0");
    EXPECT_EQ(m.text(5, 6, 13), "D =  b² - 4ac");
    EXPECT_EQ(m.text(61, 6, 16), "-b - V(b² - 4ac)");
    EXPECT_EQ(m.text(56, 7, 20), "x1 = ───────────────");
    EXPECT_EQ(m.text(66, 8, 2), "2a");
    EXPECT_EQ(m.text(11, 10, 5), "D = 0");
    EXPECT_EQ(m.text(67, 13, 5), "D < 0");
    EXPECT_EQ(m.text(6, 18, 5), "D > 0");
    EXPECT_EQ(m.text(51, 21, 23), "      -b + V(b² - 4ac) ");
    EXPECT_EQ(m.text(51, 22, 21), " x2 = ───────────────");
    EXPECT_EQ(m.text(51, 23, 16), "           2a   ");
    EXPECT_EQ(m.text(1, 23, 38), "                       druk op [Enter]");
    EXPECT_EQ(m.text(1, 20, 47), pc::from_cp437(credit_line));
    int blocks = 0, coloured = 0;
    // Goes over the whole screen and sorts the cells into picture blocks, blanks and text, since
    // each kind has its own colour rule.
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            EXPECT_EQ(m.bg(col, row), 1);
            if (is_block(m.ch(col, row))) {
                ++blocks;
                // The comparison adds 0 or 1, so this counts the blocks that no longer have the
                // starting colour 7.
                coloured += m.fg(col, row) != 7;
                // The background is colour 1 in every cell, so a block that twinkled to 1 would
                // vanish.
                EXPECT_NE(m.fg(col, row), 1);
            } else if (m.ch(col, row) != ' ') {
                // Yellow text is the credit line on row 20 and the key prompt on the left of row
                // 23. The column limit is needed because the 2a of the formula shares row 23 and
                // stays grey.
                EXPECT_EQ(m.fg(col, row), (row == 20 || (row == 23 && col < 50)) ? 14 : 7) << col << "," << row;
            }
        }
    EXPECT_GE(blocks, 100);
    EXPECT_LE(blocks, 130);
    EXPECT_GT(coloured, 0);
    // Paced sweeps: 60 ms per block cell, stopped by the key that arrived at 3000 ms.
    EXPECT_GE(m.now_ms(), 3000u);
    // Less than one 60 ms step may pass between the key and the end of the screen.
    EXPECT_LT(m.now_ms(), 3060u);
}

TEST_F(startup_test, title_key_that_stops_the_animation_is_not_lost) {
    // Enter typed before the animation: seen at the first cell of the second sweep.
    m.enter();
    run(title_screen);
    // The clock has not moved, so the waiting Enter was noticed before the first pause of the
    // animation.
    EXPECT_EQ(m.now_ms(), 0u);
    // Enter both stopped the animation and ended the screen: it was taken from the queue once, and
    // no second key was needed.
    EXPECT_TRUE(m.script_empty());
    EXPECT_TRUE(m.tones().empty());
    // The first sweep ignored the waiting key and went over every cell: some blocks already twinkle.
    int twinkled = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) twinkled += is_block(m.ch(col, row)) && m.fg(col, row) != 7;
    EXPECT_GT(twinkled, 0);
    // Another key stops it, is refused with a beep, and Enter still ends it.
    pc::install(&m);
    // Drops what the first run recorded, so that the count of tones below belongs to the second
    // run alone.
    m.clear_recordings();
    m.pass_ms(500).type("x").enter();
    run(title_screen);
    EXPECT_TRUE(m.script_empty());
    // A fatal check, because the next line reads element 0.
    ASSERT_EQ(m.tones().size(), 1u);
    EXPECT_EQ(m.tones()[0].hz, 500u);
}

TEST_F(startup_test, a_whole_run_ends_with_exit_code_zero_on_a_plain_screen) {
    m.type("1").enter().enter();  // glyph, title, welcome (sound off)
    // For the main loop: 3 opens the exercise menu, Esc goes back to the main menu and 9 ends the
    // program. A missing or extra key here would shift the meaning of those after it.
    m.type("5").type("3").esc().type("9");
    const int code = run(run_main_loop);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(root_sign, 251);
    // The title screen had set this to 1, so 0 shows that Enter on the welcome screen switched the
    // sound off.
    EXPECT_EQ(sound_on, 0);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            // The program must hand back a cleared screen: blanks in 0x07, light grey on black,
            // with nothing left of its blue background.
            EXPECT_EQ(m.ch(col, row), ' ');
            EXPECT_EQ(m.attr(col, row), 0x07);
        }
}

}  // namespace
