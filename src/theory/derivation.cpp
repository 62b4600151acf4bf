// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/derivation.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/printer_output.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/practice.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;
// Leads the pupil through the derivation of the quadratic formula as a fixed list of steps, each a
// formula with a gap and three options. The steps share one error count, and a step that returns
// false ends the run at once, whether through Esc or through too many errors. After the last step
// comes the closing screen, then either the number of errors or, without any, the hand-in, the
// completion report and the print offer. Text goes to whichever window was selected last, so the
// order of opening windows and writing matters throughout.
constexpr int blinking_yellow = yellow + blink;

constexpr pc::rect full_screen{1, 1, pc::screen_cols, pc::screen_rows};
// Shared by the start question, the result, the printer message and both offers, which each fill
// the background first.
constexpr pc::rect message_window{13, 5, 68, 18};
constexpr pc::rect main_window{8, 4, 61, 20};
// The main window without its frame: columns 8 to 61 and rows 4 to 20 become 9 to 60 and 5 to 19.
// It serves for clearing; text positions count from main_window.
constexpr pc::rect main_inside{9, 5, 60, 19};
// This box and the option box start at column 63, right of the main window, which ends at column
// 61. That lets them be redrawn without touching the formula.
constexpr pc::rect answer_box{63, 2, 79, 5};
constexpr pc::rect option_box{63, 7, 79, 19};
constexpr pc::rect prompt_bar{15, 22, 54, 24};
constexpr pc::rect closing_window{7, 3, 73, 20};
constexpr pc::rect closing_prompt_bar{21, 22, 59, 24};
constexpr pc::rect game_over_window{11, 2, 66, 19};

// Counted from the window's corner: column 4 of a window that starts at screen column 8 is screen
// column 11.
constexpr int formula_col = 4;  // in the main window
constexpr int option_col = 3;   // in the option box
// The fourth wrong pick ends the run, so a finished run has at most three errors.
constexpr int max_errors = 4;

// Both prompts are padded to 30 characters, so either one covers the other when written at the
// same place.
const std::string choose_text = "    Kies het juiste antwoord  ";
const std::string enter_text = "        Druk op [Enter]       ";

// A text at a row of its window; the column is the table's (formula lines, options).
struct row_text {
    int row;
    std::string text;  // CP437
};

// A text at a position of the main window.
struct placed_text {
    int col, row;
    std::string text;  // CP437
};

// verdict: blue after a right pick, red after a wrong one.
enum class ink { verdict, black, blue };

// One piece of explanation in one colour. A row can be built from several pieces, as the third
// step does with a black square and its blue expansion.
struct explanation_part {
    // Zero is free as a marker because columns count from 1. A piece that uses it depends on the
    // one before it, so the order in the list matters.
    int col;  // 0: straight after the previous part, on the same row
    int row;
    ink colour;
    std::string text;  // CP437
};

// The data of one step. The formula, question and options are drawn before the pick, fill_in right
// after it and the explanation last. Options are placed in the option box, everything else in the
// main window.
struct derivation_step {
    std::vector<row_text> formula;
    // Row 14 or 15. Explanations may use the same rows and then have to cover the question.
    int question_row;
    std::string question;
    // The option box is 13 rows high including its frame, which leaves rows 2 to 12 for text. The
    // ninth step uses both ends of that range.
    std::vector<row_text> options;
    // The character of the key and not an index, so it can be compared directly with what read_key
    // returns.
    std::uint8_t right;                // '1' to '3'
    // Positions must match the gap in the formula. In the first step the question mark is at index
    // 27 of its line, so at column 4 + 27 = 31, and the three-character fraction bar at column 30
    // covers columns 30 to 32.
    std::vector<placed_text> fill_in;  // replaces the question mark, red or blue
    bool explain_always;               // false: only after a wrong pick
    std::vector<explanation_part> explanation;
};


// A summarising line of our own, one colour per case, at the formula column. Padded so that
// it covers the question it may stand on.
explanation_part said(int row, std::string_view utf8) {
    // Converted before measuring: in CP437 every character is one byte, so the size is the number
    // of columns. The UTF-8 size would be too high for a text with accents or signs.
    std::string text = pc::to_cp437(utf8);
    // Padded to 47 characters, the text covers columns 4 to 50. A longer one is left as it is and
    // must end by column 53, since column 54 holds the frame.
    if (text.size() < 47) text.resize(47, ' ');
    return {formula_col, row, ink::verdict, text};
}

// Built per run: several lines show the root sign the pupil chose.
std::vector<derivation_step> steps() {
    // Eleven steps follow in the order of the derivation. From the second on, each formula starts
    // with the result of the step before, so a step can't be moved or dropped by itself.
    const std::string r = root_text();
    // Used from the third step on; the first two have the same sentence with other leading spaces,
    // to suit their own layout.
    const std::string question = " Wat hoort op de plaats van het vraagteken? ";
    return {
        {{{3, "  We beginnen met de algemene vergelijking: "},
          {5, "           ax² + bx + c = 0                "_cp437},
          {7, "  De factor a wordt buiten haakjes gebracht:"},
          {9, "           ┌       b          ┐         "_cp437},
          {10, "         a │ x² + ─── x +  ?  │ = 0     "_cp437},
          {11, "           └       a          ┘        "_cp437}},
         14,
         "  Wat hoort op de plaats van het vraagteken?",
         {{3, "  1:  c  "},
          {5, "      c   "},
          {6, "  2: ───  "_cp437},
          {7, "      a   "},
          {9, "      a  "},
          {10, "  3: ───  "_cp437},
          {11, "      c   "}},
         '2',
         {{30, 9, " c"}, {30, 10, "───"_cp437}, {30, 11, " a "}},
         false,
         {said(14, "Breng je a buiten haakjes, dan moet je elke term"),
          said(15, "tussen de haakjes door a delen.")}},

        {{{3, "                  ┌       b       c  ┐         "_cp437},
          {4, "We veranderen    a│ x² + ─── x + ─── │ = 0        "_cp437},
          {5, "                  └       a       a  ┘        "_cp437},
          {9, "       ┌       b       b²     c         ┐    "_cp437},
          {10, "in    a│ x² + ─── x + ───  + ───  -  ?  │ = 0  "_cp437},
          {11, "       └       a      4a²     a         ┘    "_cp437}},
         14,
         "Wat hoort op de plaats van het vraagteken? ",
         {{3, "  1:  x² "_cp437},
          {5, "      c   "},
          {6, "  2: ───  "_cp437},
          {7, "      a   "},
          {9, "      b² "_cp437},
          {10, "  3: ───  "_cp437},
          {11, "     4a²  "_cp437}},
         '3',
         {{40, 9, " b²"_cp437}, {40, 10, "───"_cp437}, {40, 11, "4a² "_cp437}},
         false,
         {said(13, "Een term die je tussen de haakjes optelt, moet"),
          said(14, "je er ook weer van aftrekken. Alleen dan blijft"),
          said(15, "de waarde tussen de haakjes gelijk.")}},

        {{{2, "     ┌                                ┐   "_cp437},
          {3, "     │       b       b²     c      b² │      "_cp437},
          {4, "    a│ x² + ─── x + ───  + ───  - ─── │ = 0  "_cp437},
          {5, "     │       a      4a²     a     4a² │      "_cp437},
          {6, "     └                                ┘     "_cp437},
          {7, "          ┌                           ┐          "_cp437},
          {8, "          │┌         ┐²    c      b²  │           "_cp437},
          {9, "wordt    a││ x +  ?  │  + ───  - ───  │ = 0       "_cp437},
          {10, "          │└         ┘     a     4a²  │           "_cp437},
          {11, "          └                           ┘          "_cp437}},
         15,
         question,
         {{3, "      c  "},
          {4, "  1: ───  "_cp437},
          {5, "      a "},
          {7, "  2:  b  "},
          {9, "      b "},
          {10, "  3: ───  "_cp437},
          {11, "     2a  "}},
         '3',
         {{21, 8, " b"}, {21, 9, "───"_cp437}, {21, 10, "2a "}},
         true,
         // The square in black, its expansion in blue, and the same terms blue in the formula above.
         {{formula_col, 13, ink::black, "       ┌      b  ┐²  "_cp437},
          {0, 13, ink::blue, "       b       b²      "_cp437},
          {formula_col, 14, ink::black, "want   │ x + ─── │  ="_cp437},
          {0, 14, ink::blue, " x² + ─── x + ───           "_cp437},
          {formula_col, 15, ink::black, "       └     2a  ┘   "_cp437},
          {0, 15, ink::blue, "       a      4a²           "_cp437},
          {11, 3, ink::blue, "      b       b² "_cp437},
          {11, 4, ink::blue, "x² + ─── x + ─── "_cp437},
          {11, 5, ink::blue, "      a      4a² "_cp437}}},

        {{{3, "       ┌                           ┐          "_cp437},
          {4, "       │┌      b  ┐²    c      b²  │           "_cp437},
          {5, "      a││ x + ─── │  + ───  - ───  │ = 0       "_cp437},
          {6, "       │└     2a  ┘     a     4a²  │           "_cp437},
          {7, "       └                           ┘          "_cp437},
          {9, "          ┌      b  ┐²         b²              "_cp437},
          {10, "wordt    a│ x + ─── │  + ?  - ───   = 0       "_cp437},
          {11, "          └     2a  ┘         4a              "_cp437}},
         15,
         question,
         {{3, "  1:  c   "},
          {5, "      a"},
          {6, "  2: ─── "_cp437},
          {7, "      c "},
          {9, "      c "},
          {10, "  3: ───  "_cp437},
          {11, "      a  "}},
         '1',
         {{29, 10, "c"}},
         true,
         {{formula_col, 13, ink::verdict, "        c            "},
          {formula_col, 14, ink::verdict, "want   ─── . a =  c  (de grote haakjes zijn weg)"_cp437},
          {formula_col, 15, ink::verdict, "        a                                       "}}},

        {{{3, "       ┌      b  ┐²         b²              "_cp437},
          {4, "      a│ x + ─── │  + c  - ───   = 0       "_cp437},
          {5, "       └     2a  ┘         4a              "_cp437},
          {8, "           ┌      b  ┐²                         "_cp437},
          {9, "wordt     a│ x + ─── │  =  ?                    "_cp437},
          {10, "           └     2a  ┘                         "_cp437}},
         14,
         question,
         {{3, "      b²     "_cp437},
          {4, " 1:  ─── - c  "_cp437},
          {5, "     4a       "},
          {6, "          b²  "_cp437},
          {7, " 2:  c - ───  "_cp437},
          {8, "         4a   "},
          {10, " 3:    c      "}},
         '1',
         {{31, 8, " b²  "_cp437}, {31, 9, "─── - c"_cp437}, {31, 10, " 4a  "}},
         false,
         {said(13, "Breng je een term naar de andere kant van het"),
          said(14, "\"=\"-teken, dan verandert die term van teken.")}},

        {{{3, "       ┌      b  ┐²     b²              "_cp437},
          {4, "      a│ x + ─── │  =  ─── - c         "_cp437},
          {5, "       └     2a  ┘     4a              "_cp437},
          {8, "          ┌      b  ┐²                         "_cp437},
          {9, "wordt     │ x + ─── │  =  ?                    "_cp437},
          {10, "          └     2a  ┘                         "_cp437}},
         14,
         question,
         {{3, "     b²    "_cp437},
          {4, " 1: ─── - c "_cp437},
          {5, "    4a      "},
          {7, " 2:  b² - c"_cp437},
          {9, "     b²    c "_cp437},
          {10, " 3: ─── - ───"_cp437},
          {11, "    4a²    a "_cp437}},
         '3',
         {{30, 8, " b²    c "_cp437}, {30, 9, "─── - ─── "_cp437}, {30, 10, "4a²    a  "_cp437}},
         true,
         {said(13, "Beide kanten van het \"=\"-teken zijn gedeeld"),
          {formula_col, 14, ink::verdict, "door a (vereist is dat a ongelijk is aan nul)."}}},

        {{{3, "         ┌      b  ┐²    b²    c         "_cp437},
          {4, "         │ x + ─── │  = ─── - ───       "_cp437},
          {5, "         └     2a  ┘    4a²    a        "_cp437},
          {8, "         ┌      b  ┐²    b² - ?               "_cp437},
          {9, "wordt    │ x + ─── │  = ────────              "_cp437},
          {10, "         └     2a  ┘       4a²                "_cp437}},
         14,
         question,
         {{4, " 1:  c  "}, {7, " 2:  4ac"}, {10, " 3:  4a²  "_cp437}},
         '2',
         {{34, 8, "4ac "}},
         true,
         {{formula_col, 12, ink::verdict, "          4ac     c     "},
          {formula_col, 13, ink::verdict, "  want   ───── = ───                        "_cp437},
          {formula_col, 14, ink::verdict, "          4a²     a                         "_cp437}}},

        {{{3, "         ┌      b  ┐²    b² - 4ac       "_cp437},
          {4, "         │ x + ─── │  = ─────────       "_cp437},
          {5, "         └     2a  ┘       4a²          "_cp437},
          {7, "                            ┌           ┐  "_cp437},
          {8, "         ┌      b  ┐        │ b² - 4ac  │       "_cp437},
          {9, "wordt    │ x + ─── │  =  ?  │ ───────── │        "_cp437},
          {10, "         └     2a  ┘        │   4a²     │       "_cp437},
          {11, "                            └           ┘      "_cp437},
          {15, " ( " + r + " = wortel uit )  "}},
         14,
         question,
         {{4, " 1:   2  "}, {7, " 2:   " + r + "  "}, {10, " 3:  ± "_cp437 + r + "  "}},
         '3',
         {{28, 9, "± "_cp437 + r + " "}},
         true,
         {{formula_col, 13, ink::verdict, "Vergelijk met bijv. x² = 9  => x = ± "_cp437 + r + "(9) = ± 3 "_cp437},
          {formula_col, 15, ink::verdict, "want (-3)² = 9 en (+3)² = 9 .                   "_cp437}}},

        {{{3, "                        ┌           ┐  "_cp437},
          {4, "             b          │ b² - 4ac  │       "_cp437},
          {5, "        x + ───   = ± "_cp437 + r + " │ ───────── │        "_cp437},
          {6, "            2a          │   4a²     │       "_cp437},
          {7, "                        └           ┘      "_cp437},
          {9, "                            ┌           ┐      "_cp437},
          {10, "                            │ b² - 4ac  │       "_cp437},
          {11, " wordt     x   =   ?    ± "_cp437 + r + " │ ───────── │        "_cp437},
          {12, "                            │   4a²     │       "_cp437},
          {13, "                            └           ┘    "_cp437}},
         15,
         question,
         {{2, "       2a"},
          {3, " 1:   ───"_cp437},
          {4, "       b "},
          {6, "        b"},
          {7, " 2:  - ───"_cp437},
          {8, "       2a"},
          {10, "       b "},
          {11, " 3:   ───"_cp437},
          {12, "      2a "}},
         '2',
         {{21, 10, "   b "}, {21, 11, "- ─── "_cp437}, {21, 12, "  2a "}},
         false,
         {said(14, "Breng je een term naar de andere kant van het"),
          said(15, "\"=\"-teken, dan moet je die term vermenig-"),
          {formula_col, 16, ink::verdict, "vuldigen met  -1 .                           "}}},

        {{{3, "                       ┌           ┐  "_cp437},
          {4, "               b       │ b² - 4ac  │       "_cp437},
          {5, "        x = - ───  ± "_cp437 + r + " │ ───────── │        "_cp437},
          {6, "              2a       │   4a²     │       "_cp437},
          {7, "                       └           ┘      "_cp437},
          {10, "                    b     " + r + "( b² - 4ac )         "_cp437},
          {11, " wordt     x   = - ───  ±  ───────────          "_cp437},
          {12, "                   2a          ?                "}},
         15,
         question,
         {{4, " 1:  4a²"_cp437}, {7, " 2:  2a "}, {10, " 3:  4a "}},
         '2',
         {{35, 12, "2a "}},
         true,
         {{formula_col, 15, ink::verdict, " want   " + r + "(4a²) = 2a .                            "_cp437}}},

        {{{3, "                     b     " + r + "( b² - 4ac )         "_cp437},
          {4, "             x  = - ───  ±  ───────────          "_cp437},
          {5, "                    2a          2a               "},
          {8, "                    -b  ±  "_cp437 + r + "( b² - 4ac )      "_cp437},
          {9, " wordt       x  =   ───────────────────        "_cp437},
          {10, "                            ?                "}},
         14,
         question,
         {{4, " 1:   2"}, {7, " 2:   a"}, {10, " 3:  2a"}},
         '3',
         {{32, 10, "2a "}},
         false,
         {{formula_col, 13, ink::verdict, "                          4     2       4 + 2 "},
          {formula_col, 14, ink::verdict, "Vergelijk maar met bijv. ─── + ───  =  ───────"_cp437},
          {formula_col, 15, ink::verdict, "                          2     2         2  "}}},
    };
}


void clear_area(const pc::rect& r, int background) {
    // The cleared rectangle stays selected afterwards, so the next text needs its own window to be
    // selected or opened first.
    select_window(r, black, background);
    pc::clear_window();
}

void write_in(int color, int col, int row, std::string_view text) {
    // The colour stays set after the call and holds for later write_at calls, until another colour
    // or window is chosen.
    pc::set_text_color(color);
    write_at(col, row, text);
}

void show_prompt_bar(const pc::rect& r, const std::string& text) {
    // The bar becomes the current window. Callers that go on drawing must therefore open or select
    // another one.
    open_framed_window(r, cyan, black);
    write_at(4, 2, text);
}

// Enter to go on; false when Esc was pressed instead.
bool wait_for_enter() {
    hide_cursor();
    read_key(key_set{keys::enter});
    // Esc isn't in the key set but still ends the wait, leaving escape_pressed set. The flag is
    // what tells the two keys apart, so the key itself is not looked at.
    return escape_pressed == 0;
}

bool confirm_start() {
    fill_background();
    open_framed_window(message_window);
    write_at(2, 3, "     Je gaat nu zelf stap voor stap de abc-formule");
    write_at(2, 4, "     afleiden. Bij elke stap ontbreekt er een deel");
    write_at(2, 5, "     van de formule. Voor dat ontbrekende deel krijg");
    write_at(2, 6, "     je drie mogelijkheden te zien; daaruit moet");
    write_at(2, 7, "     je de juiste kiezen.");
    write_at(2, 10, "     Dit onderdeel is  alleen  voor  liefhebbers.");
    write_at(2, 11, "     Weet je zeker dat je door wilt gaan? (J/N)  ");
    hide_cursor();
    const std::uint8_t key = read_key(key_set::of("JNjn"));
    // Anything other than J or j counts as a no, and the run then ends before its first step.
    return key == 'J' || key == 'j';
}

void right_pick_box(std::uint8_t right) {
    // Counts right picks; a wrong one leaves it unchanged. It starts at 0 in run_derivation, so a
    // run without errors brings it to 11, one for each step.
    ++derivation_progress;
    open_framed_window(answer_box, cyan, blue);
    // The value is a character code, so it is cast and not converted: for '2', std::to_string
    // would print 50.
    write_at(3, 2, " Antwoord " + std::string(1, static_cast<char>(right)));
    write_at(3, 3, " is goed!");
    hide_cursor();
    sounded_wait(500, 100);
    sounded_wait(600, 100);
}

void game_over() {
    clear_area(full_screen, black);
    open_framed_window(game_over_window, red, yellow);
    write_in(blinking_yellow, 20, 5, "GAME OVER!!");
    // Needed because the blinking colour of the heading would otherwise carry on into the lines
    // below.
    pc::set_text_color(yellow);
    // The 4 is written out in the text and has to follow max_errors when that changes.
    write_at(10, 8, "Je hebt 4 fouten gemaakt; dit is het");
    write_at(10, 9, "het maximale aantal.");
    write_at(10, 11, "De volgende keer meer succes!");
    write_at(10, 14, "Druk op [Enter]");
    hide_cursor();
    // Ten falling tones, from 800 - 50 * 1 = 750 down to 800 - 50 * 10 = 300. With the sound off
    // the loop is skipped, and the screen goes straight to waiting for Enter.
    if (sound_on == 1)
        for (unsigned i = 1; i <= 10; ++i) play_tone(800 - 50 * i, 50);
    read_key(key_set{keys::enter});
    // Unwinds the derivation back to the theory menu.
    escape_pressed = 1;
}

// False when this pick ended the run with GAME OVER.
bool wrong_pick_box(std::uint8_t key, int& errors) {
    // Counted before the test: with three errors already made, this pick gives 4 >= 4 and goes to
    // GAME OVER without showing the "is fout!" box. The count belongs to run_derivation and
    // carries over from step to step.
    ++errors;
    if (errors >= max_errors) {
        game_over();
        return false;
    }
    open_framed_window(answer_box, red, black);
    write_at(3, 2, " Antwoord " + std::string(1, static_cast<char>(key)));
    write_at(3, 3, " is fout!");
    hide_cursor();
    sounded_wait(400, 1000);
    return true;
}

void write_explanation(const derivation_step& s, bool right) {
    // Selected again because the answer box became the current window after the gap was filled in.
    select_window(main_window, black, cyan);
    for (const explanation_part& part : s.explanation) {
        const int verdict = right ? blue : red;
        // Verdict pieces take the colour of the pick, blue or red. Pieces marked blue or black
        // keep that colour even after a wrong pick.
        pc::set_text_color(part.colour == ink::verdict ? verdict : part.colour == ink::blue ? blue : black);
        // Without go_to the text continues at the cursor and the piece's own row is not used. In
        // the third step a black piece of 21 characters from column 4 ends at column 24, and the
        // blue one follows at column 25.
        if (part.col > 0) pc::go_to(part.col, part.row);
        pc::put(part.text);
    }
}

// One step from the formula to the Enter after its verdict; false when the run ends here.
bool run_step(const derivation_step& s, bool first, int& errors) {
    // The first step finds its window freshly opened by run_derivation; later ones must first
    // remove the verdict and the old formula.
    if (!first) {
        // Cleared to the backdrop's blue, the whole answer box disappears, frame included. The
        // main window is cleared on its inside alone, so its frame stays.
        clear_area(answer_box, blue);
        clear_area(main_inside, cyan);
    }
    // Clearing left main_inside selected, which starts one column and one row further. Without
    // this line every text would be shifted by one in both directions.
    select_window(main_window, black, cyan);
    for (const row_text& line : s.formula) write_at(formula_col, line.row, line.text);
    write_at(formula_col, s.question_row, s.question);
    // Drawn again at each step, because the step before left the Enter prompt in the bar.
    show_prompt_bar(prompt_bar, choose_text);
    open_framed_window(option_box, cyan, black);
    for (const row_text& option : s.options) write_at(option_col, option.row, option.text);
    hide_cursor();
    const std::uint8_t key = read_key(key_set::of("123"));
    // Tested before the key is judged, so that Esc ends the run and doesn't count as a wrong pick.
    if (escape_pressed == 1) return false;

    const bool right = key == s.right;
    // The right answer is filled in after a wrong pick too, then in red. The option box was the
    // current window until here, so the main window has to be selected for these positions.
    select_window(main_window, right ? blue : red, cyan);
    for (const placed_text& piece : s.fill_in) write_at(piece.col, piece.row, piece.text);
    // The verdict box opens after the gap is filled, since it takes over as the current window.
    // When a wrong pick is the fourth, GAME OVER has already been shown and the step returns
    // without an explanation.
    if (right) right_pick_box(s.right);
    else if (!wrong_pick_box(key, errors)) return false;

    // A wrong pick is always explained, a right one where explain_always is set. In the first
    // step, key '2' therefore brings no explanation, while '1' and '3' do.
    if (s.explain_always || !right) write_explanation(s, right);
    show_prompt_bar(prompt_bar, enter_text);
    // Esc at this prompt ends the run just as it does at the choice of an answer.
    return wait_for_enter();
}

bool closing_screen() {
    clear_area(answer_box, blue);
    clear_area(full_screen, blue);
    open_framed_window(closing_window, cyan, black);
    write_at(4, 3, " De Parabolaris is nu afgeleid!     ");
    // Writes the first 15 characters again in blue; the rest of the line keeps the colour it was
    // written in.
    write_in(blue, 4, 3, " De Parabolaris");
    write_in(black, 4, 5, " Van de vergelijking     ax² + bx + c = 0             "_cp437);
    pc::set_text_color(blue);
    write_at(4, 8, "                                 -b  ±  "_cp437 + root_text() + "( b² - 4ac )    "_cp437);
    write_at(4, 9, "  zijn de oplossingen:   x1,2 =  ────────────────────  "_cp437);
    write_at(4, 10, "                                          2a   ");
    // Turns the words at the start of the row black again and leaves the formula to their right
    // blue.
    write_in(black, 4, 9, "  zijn de oplossingen:");
    write_at(4, 13, " Door het ±-teken zijn er twee oplossingen x1 en x2, behalve"_cp437);
    write_at(4, 14, " wanneer de discriminant  b² - 4ac = 0;  dan geldt:  x1=x2 ."_cp437);
    write_at(4, 15, " Als  b² - 4ac < 0 dan heeft de vergelijking geen oplossing."_cp437);
    write_at(4, 16, " De wortel uit een negatief getal bestaat namelijk niet.");
    show_prompt_bar(closing_prompt_bar, enter_text);
    // The result decides whether the run still gets its ending: on false, run_derivation returns
    // without a result screen or an offer.
    return wait_for_enter();
}

void result_with_errors(int errors) {
    fill_background();
    open_framed_window(message_window);
    write_at(2, 4, "        De Parabolaris is afgeleid.");
    // One error needs the singular "fout", any other number the plural. This screen is shown for 1
    // to 3 errors.
    write_at(2, 6,
             errors == 1 ? std::string("        Je hebt hierbij  1 fout gemaakt. ")
                         : "        Je hebt hierbij " + std::to_string(errors) + " fouten gemaakt. ");
    write_at(2, 8, "        Met 0 fouten had je de afleiding      ");
    write_at(2, 9, "        kunnen uitprinten.                    ");
    write_at(2, 11, "        Druk op [Enter]                   ");
    // The result is not used, because the run is over after this screen whichever key ends it.
    wait_for_enter();
}

void printer_not_ready_box() {
    fill_background();
    open_framed_window(message_window, red, black);
    write_at(5, 6, "    Er is geen printer aangesloten, of");
    write_at(5, 7, "    de printer is niet aangezet!");
    write_at(5, 10, "    Druk op een toets.");
    hide_cursor();
    // Returns to the loop in print_offer, which asks the question again.
    wait_any_key();
}

// Offered again after every failed ready check, until the pupil declines or it prints.
void print_offer() {
    for (;;) {
        fill_background();
        open_framed_window(message_window);
        write_at(2, 5, "      Je hebt Parabolaris  afgeleid en geen");
        write_at(2, 6, "      enkele fout gemaakt!                 ");
        write_at(2, 8, "      Wil je de afleiding uitprinten? (J/N) ");
        hide_cursor();
        // Enter is accepted as an answer but counts as a no, the same as N.
        const std::uint8_t key = read_key(key_set::of("JNjn").add(keys::enter));
        if (key != 'J' && key != 'j') return;
        // Checked after the J and before the name is asked, so a pupil without a printer isn't
        // asked for a name in vain.
        if (printer_ready()) {
            print_derivation();
            return;
        }
        printer_not_ready_box();
    }
}

// One for each thread, so runs replayed side by side each have their own. The pointer is never
// deleted here: whoever installs an object must keep it alive until it is replaced or removed.
thread_local derivation_hand_in* installed_hand_in = nullptr;

// Built at each call, because the name and the root sign can change between calls. The name goes
// in as it stands at that moment, so it has to be asked for beforehand.
std::vector<std::string> printout_lines() {
    const std::string stars(80, '*');
    const std::string r = root_text();
    return {
        stars,
        "****************** Afleiding van de ABC-FORMULE  *******************************",
        stars,
        "***",
        "***   Afleiding van de abc-formule door " + derivation_name + ": ",
        "***",
        "***             ax² + bx + c = 0   ( met a <> 0 )"_cp437,
        "***",
        "***             ┌       b       c  ┐         "_cp437,
        "***    <=>     a│ x² + ─── x + ─── │ = 0        "_cp437,
        "***             └       a       a  ┘        "_cp437,
        "***          ┌       b       b²     c      b² ┐      "_cp437,
        "***    <=>  a│ x² + ─── x + ───  + ───  - ─── │ = 0  "_cp437,
        "***          └       a      4a²     a     4a² ┘      "_cp437,
        "***           ┌                           ┐          "_cp437,
        "***           │┌      b  ┐²    c      b²  │           "_cp437,
        "***    <=>   a││ x + ─── │  + ───  - ───  │ = 0       "_cp437,
        "***           │└     2a  ┘     a     4a²  │           "_cp437,
        "***           └                           ┘          "_cp437,
        "***             ┌      b  ┐²         b²              "_cp437,
        "***    <=>     a│ x + ─── │  + c  - ───   = 0       "_cp437,
        "***             └     2a  ┘         4a              "_cp437,
        "***                                               ",
        "***               ┌      b  ┐²     b²              "_cp437,
        "***    <=>       a│ x + ─── │  =  ─── - c         "_cp437,
        "***               └     2a  ┘     4a              "_cp437,
        "***",
        "***               ┌      b  ┐²    b²    c         "_cp437,
        "***    <=>        │ x + ─── │  = ─── - ───       "_cp437,
        "***               └     2a  ┘    4a²    a        "_cp437,
        "***",
        "***               ┌      b  ┐²    b² - 4ac       "_cp437,
        "***    <=>        │ x + ─── │  = ─────────       "_cp437,
        "***               └     2a  ┘       4a²          "_cp437,
        "***                              ┌           ┐  "_cp437,
        "***                   b          │ b² - 4ac  │       "_cp437,
        "***    <=>       x + ───   = ± "_cp437 + r + " │ ───────── │        "_cp437,
        "***                  2a          │   4a²     │       "_cp437,
        "***                              └           ┘      "_cp437,
        "***                              ┌           ┐  "_cp437,
        "***                      b       │ b² - 4ac  │       "_cp437,
        "***    <=>        x = - ───  ± "_cp437 + r + " │ ───────── │        "_cp437,
        "***                     2a       │   4a²     │       "_cp437,
        "***                              └           ┘      "_cp437,
        "***",
        "***                     b     " + r + "( b² - 4ac )         "_cp437,
        "***    <=>     x   = - ───  ±  ───────────          "_cp437,
        "***                    2a          2a               ",
        "***",
        "***",
        "***                       -b  ±  "_cp437 + r + "( b² - 4ac )      "_cp437,
        "***    <=>  x =   x1,2 =  ───────────────────        "_cp437,
        "***                              2a               ",
        "***",
        "***",
        "***            D = b² - 4ac ( de discriminant)  "_cp437,
        "***            D>0 => 2 oplossingen x1 en x2   ",
        "***            D=0 => 1 oplossing x1=x2     ",
        "***            D<0 => geen reële oplossing "_cp437,
        "***",
        stars,
    };
}

}  // namespace

// Gives the same lines that print_derivation prints, without asking for a name and without the
// closing line.
std::vector<std::string> derivation_printout_lines() { return printout_lines(); }

// Asks the question and nothing more: the name, the sending and the message about the outcome are
// left to the caller.
bool offer_to_teacher() {
    fill_background();
    open_framed_window(message_window);
    write_at(2, 5, "      Je hebt Parabolaris  afgeleid en geen");
    write_at(2, 6, "      enkele fout gemaakt!                 ");
    write_at(2, 8, "      Naar de leraar sturen? (J/N)          ");
    hide_cursor();
    const std::uint8_t key = read_key(key_set::of("JNjn").add(keys::enter));
    // Enter is in the key set but gives false, so sending takes an explicit J or j.
    return key == 'J' || key == 'j';
}

derivation_hand_in* install_derivation_hand_in(derivation_hand_in* hand_in) {
    // Handed back so that the caller can restore it later. Installing nullptr turns the hand-in
    // off.
    derivation_hand_in* const before = installed_hand_in;
    installed_hand_in = hand_in;
    return before;
}

// Does not check the printer itself: print_offer calls it after printer_ready has said yes.
void print_derivation() {
    fill_background();
    ask_name(derivation_name);  // Esc keeps the name there was

    fill_background();
    open_framed_window(message_window);
    write_at(5, 6, " De afleiding van de Parabolaris wordt");
    write_at(5, 7, " nu uitgeprint. ");
    hide_cursor();
    // Taken before the first line goes out, so the closing line gets the moment at which printing
    // began, however long it takes.
    const pc::clock_moment when = pc::clock_now();
    for (const std::string& line : printout_lines()) print_line(line);
    print_closing_line(when);
    write_at(3, 10, "          Druk op [Enter]");
    wait_for_enter();
}

void run_derivation() {
    derivation_progress = 0;
    int errors = 0;
    // Comes before the start question, so that a recording begun here covers the answer to it as
    // well.
    if (installed_hand_in) installed_hand_in->started();
    // Refusing here is reported as declined. Leaving later, by Esc or GAME OVER, makes no such
    // report.
    if (!confirm_start()) {
        practice_declined();
        return;
    }
    // A named local lasts until the function returns, by whichever return below. A declined run
    // never creates it.
    const pc::unfinished_work under_way;

    clear_area(full_screen, blue);
    // Opened once for the whole run; the steps clear the inside and rely on this frame staying in
    // place.
    open_framed_window(main_window, cyan, black);
    // Built once, so the root sign in the formulas stays the same throughout the run.
    const std::vector<derivation_step> all = steps();
    for (std::size_t n = 0; n < all.size(); ++n)
        if (!run_step(all[n], n == 0, errors)) return;

    // Esc on the closing screen skips everything below, so even a faultless run is then neither
    // offered to the teacher nor for printing.
    if (!closing_screen()) return;
    if (errors > 0) result_with_errors(errors);
    else {
        // The order matters: the offer to the teacher still falls within the recorded run, then
        // the run is reported complete, and the print offer comes after its record has ended.
        if (installed_hand_in) installed_hand_in->faultless();
        practice_complete();
        print_offer();
    }
}
