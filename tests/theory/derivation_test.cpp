// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/screen_asserts.hpp"
#include "theory/derivation.hpp"
#include "theory/theory.hpp"

namespace {

using test::shows;
using test::tone_segment;

// The right option of steps 1 to 11.
const std::string right_picks = "23311323223";

// Steps 4 and 5 have option 1 as the right one and get '2' here; the other nine get '1'.
char wrong_pick(int step) { return right_picks[static_cast<std::size_t>(step - 1)] == '1' ? '2' : '1'; }

// Main window (8, 4)-(61, 20), option box (63, 7)-(79, 19), answer box (63, 2)-(79, 5): window
// positions to absolute ones.
constexpr int main_dx = 7, main_dy = 3;
// Each offset is one less than the window's top left corner, because window positions count from 1
// with the frame included. Option box position (3, 4) is screen position (65, 10).
constexpr int option_dx = 62, option_dy = 6;
constexpr int answer_dx = 62, answer_dy = 1;

// Each test queues keys first and then runs the derivation, which starts again from its
// confirmation screen on every run. To look at a later step a test therefore replays the picks
// before it. The machine keeps its clock and recordings between runs, so tests that check tones
// after an earlier run clear them first.
class derivation_test : public test::pc_test {
protected:
    void SetUp() override {
        test::pc_test::SetUp();
        // Both are program-wide settings that tests here change, and the tone and formula checks
        // depend on them. Tests that want silence or the letter V as root sign set that
        // themselves.
        sound_on = 1;
        root_sign = root_sign_glyph;
    }

    // J at the start, then each pick followed by the Enter of its step.
    void start_and_pick(const std::string& picks) {
        m.type("J");
        // The last pick gets its Enter as well, so the run stops at the next step's question, or
        // at the closing screen after eleven picks. A test that wants to stop at a verdict queues
        // its last pick with m.type() and no Enter.
        for (char p : picks) m.type(std::string(1, p)).enter();
    }

    // Runs the derivation; true when it returned by itself rather than stopping at a key read.
    bool run_derivation_here() {
        // Set only when run_derivation() comes back normally. When the script runs dry the
        // exception skips the assignment, so false tells that the program was still waiting for a
        // key.
        bool returned = false;
        run([&] {
            run_derivation();
            returned = true;
        });
        return returned;
    }

    std::string in_main(int col, int row, int length) const { return m.text(main_dx + col, main_dy + row, length); }
    int fg_main(int col, int row) const { return m.fg(main_dx + col, main_dy + row); }
    std::uint8_t ch_main(int col, int row) const { return m.ch(main_dx + col, main_dy + row); }

    // The question marks of the formula (the question's own mark left out).
    std::vector<std::pair<int, int>> question_marks(int question_row) const {
        std::vector<std::pair<int, int>> out;
        // The window is 54 by 17 cells with its frame, which leaves columns 2 to 53 and rows 2 to
        // 16 inside. The question's row is left out as a whole, so a formula mark on that row
        // would be missed.
        for (int row = 2; row <= 16; ++row)
            for (int col = 2; col <= 53; ++col)
                if (ch_main(col, row) == '?' && row != question_row) out.push_back({col, row});
        return out;
    }
};

// Per step: the question's row and text, the formula line with the question mark, the numbered
// option lines, and the rows of the explanation with when it is shown.
struct step_case {
    // Rows of the question, the formula and the explanation are main window rows; those in options
    // are option box rows. The tests add the matching offset before they look at the screen.
    int question_row;
    std::string question;
    int formula_row;
    std::string formula_line;
    std::vector<std::pair<int, std::string>> options;
    // Both rows are included. The range covers the question's row in most steps, where the
    // explanation may take the question's place.
    int explanation_first, explanation_last;
    // True when a right pick is explained too; false when only a wrong pick brings the explanation
    // and a right one leaves the question standing.
    bool explain_always;
};

// The blanks at both ends are part of the check, since shows() compares every cell of the text
// with its colours. Steps 1 and 2 pad the question differently and so carry their own text in the
// table.
const std::string question = " Wat hoort op de plaats van het vraagteken? ";

// Entry i belongs to step i + 1. Fractions take three rows on the screen and the table holds only
// the middle one, so an option that is a fraction appears here as its number and a bar. Each
// formula line contains exactly one question mark, the piece to be picked.
const std::vector<step_case> step_cases = {
    {14, "  Wat hoort op de plaats van het vraagteken?", 10, "         a │ x² + ─── x +  ?  │ = 0     ",
     {{3, "  1:  c  "}, {6, "  2: ───  "}, {10, "  3: ───  "}}, 14, 15, false},
    {14, "Wat hoort op de plaats van het vraagteken? ", 10, "in    a│ x² + ─── x + ───  + ───  -  ?  │ = 0  ",
     {{3, "  1:  x² "}, {6, "  2: ───  "}, {10, "  3: ───  "}}, 13, 15, false},
    {15, question, 9, "wordt    a││ x +  ?  │  + ───  - ───  │ = 0       ",
     {{4, "  1: ───  "}, {7, "  2:  b  "}, {10, "  3: ───  "}}, 13, 15, true},
    {15, question, 10, "wordt    a│ x + ─── │  + ?  - ───   = 0       ",
     {{3, "  1:  c   "}, {6, "  2: ─── "}, {10, "  3: ───  "}}, 13, 15, true},
    {14, question, 9, "wordt     a│ x + ─── │  =  ?                    ",
     {{4, " 1:  ─── - c  "}, {7, " 2:  c - ───  "}, {10, " 3:    c      "}}, 13, 14, false},
    {14, question, 9, "wordt     │ x + ─── │  =  ?                    ",
     {{4, " 1: ─── - c "}, {7, " 2:  b² - c"}, {10, " 3: ─── - ───"}}, 13, 14, true},
    {14, question, 8, "         ┌      b  ┐²    b² - ?               ",
     {{4, " 1:  c  "}, {7, " 2:  4ac"}, {10, " 3:  4a²  "}}, 12, 14, true},
    {14, question, 9, "wordt    │ x + ─── │  =  ?  │ ───────── │        ",
     {{4, " 1:   2  "}, {7, " 2:   √  "}, {10, " 3:  ± √  "}}, 13, 15, true},
    {15, question, 11, " wordt     x   =   ?    ± √ │ ───────── │        ",
     {{3, " 1:   ───"}, {7, " 2:  - ───"}, {11, " 3:   ───"}}, 14, 16, false},
    {15, question, 12, "                   2a          ?                ",
     {{4, " 1:  4a²"}, {7, " 2:  2a "}, {10, " 3:  4a "}}, 15, 15, true},
    {14, question, 10, "                            ?                ",
     {{4, " 1:   2"}, {7, " 2:   a"}, {10, " 3:  2a"}}, 13, 15, false},
};

TEST_F(derivation_test, confirmation_resets_progress_and_declining_returns) {
    struct {
        std::uint8_t key;
        std::uint8_t escape;
    } cases[] = {{'N', 0}, {'n', 0}, {27, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts at the value of a finished derivation, so the 0 expected afterwards can only come
        // from the reset at the start, even though the pupil then declines.
        derivation_progress = 11;
        m.clear_recordings();
        m.type("x").key(c.key);  // x is refused with a beep first
        EXPECT_TRUE(run_derivation_here());
        EXPECT_EQ(derivation_progress, 0);
        EXPECT_EQ(escape_pressed, c.escape);
        // One tone in all: the refused x beeps and the key that declines is silent. The recordings
        // are cleared for each case because the machine is shared by the three.
        EXPECT_EQ(m.tone_frequencies(), std::vector<unsigned>{500});
        // In CP437, 201 is the double-line top left corner and 188 the bottom right one. The tests
        // check these two cells to pin down a window's place and size.
        EXPECT_EQ(m.ch(13, 5), 201);
        EXPECT_EQ(m.ch(68, 18), 188);
        EXPECT_TRUE(shows(m, 14, 14, 14, 1, "     Dit onderdeel is  alleen  voor  liefhebbers."));
        EXPECT_TRUE(shows(m, 14, 15, 14, 1, "     Weet je zeker dat je door wilt gaan? (J/N)  "));
        EXPECT_NE(m.text(14, 7, 50), std::string(50, ' '));  // the introduction above
        EXPECT_FALSE(m.last_view().cursor_visible);
    }
}

TEST_F(derivation_test, each_step_shows_formula_question_options_and_prompt) {
    for (int step = 1; step <= 11; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const step_case& c = step_cases[static_cast<std::size_t>(step - 1)];
        // Replays the right picks of the earlier steps; for step 1 the string is empty and only
        // the J is queued.
        start_and_pick(right_picks.substr(0, static_cast<std::size_t>(step - 1)));
        EXPECT_FALSE(run_derivation_here());
        EXPECT_EQ(derivation_progress, step - 1);
        EXPECT_TRUE(shows(m, main_dx + 4, main_dy + c.formula_row, 0, 3, c.formula_line));
        EXPECT_TRUE(shows(m, main_dx + 4, main_dy + c.question_row, 0, 3, c.question));
        for (const auto& [row, text] : c.options) EXPECT_TRUE(shows(m, option_dx + 3, option_dy + row, 0, 3, text));
        EXPECT_TRUE(shows(m, 18, 23, 0, 3, "    Kies het juiste antwoord  "));
        // Frames of the main window, the option box and the prompt bar; the last step's
        // verdict box and explanation are gone.
        EXPECT_EQ(m.ch(8, 4), 201);
        EXPECT_EQ(m.ch(61, 20), 188);
        EXPECT_EQ(m.ch(63, 7), 201);
        EXPECT_EQ(m.ch(79, 19), 188);
        EXPECT_EQ(m.ch(15, 22), 201);
        EXPECT_EQ(m.ch(54, 24), 188);
        EXPECT_EQ(m.text(63, 2, 17), std::string(17, ' '));
        EXPECT_EQ(m.bg(63, 2), 1);
        for (int row = 2; row <= 16; ++row) {
            if (row == c.question_row) continue;
            // Blank cells are checked as well, so a blank still carrying the colour of the
            // previous verdict fails here although nothing shows on the screen.
            for (int col = 2; col <= 53; ++col) EXPECT_EQ(fg_main(col, row), 0) << col << "," << row;
        }
        // The next test relies on this single mark to know where the picked piece has to appear.
        EXPECT_EQ(question_marks(c.question_row).size(), 1u);
        EXPECT_FALSE(m.last_view().cursor_visible);
    }
}

TEST_F(derivation_test, a_pick_fills_in_the_piece_and_explains_in_its_colour) {
    for (int step = 1; step <= 11; ++step) {
        for (bool right : {true, false}) {
            SCOPED_TRACE("step " + std::to_string(step) + (right ? " right" : " wrong"));
            const step_case& c = step_cases[static_cast<std::size_t>(step - 1)];
            const std::string before = right_picks.substr(0, static_cast<std::size_t>(step - 1));
            start_and_pick(before);
            // This first run stops at the question, only to learn where the mark stands. A second
            // run replays the same picks and adds the one under test, since the mark is gone once
            // the piece is filled in.
            run_derivation_here();
            const auto marks = question_marks(c.question_row);
            ASSERT_EQ(marks.size(), 1u);
            const char pick = right ? right_picks[static_cast<std::size_t>(step - 1)] : wrong_pick(step);

            // Drops the tones of the first run; otherwise the counts below would include the
            // earlier picks twice.
            m.clear_recordings();
            start_and_pick(before);
            m.type(std::string(1, pick));
            EXPECT_FALSE(run_derivation_here());  // at the Enter wait
            const int verdict = right ? 1 : 4;
            // Progress counts right picks, so a wrong one leaves it at the number of steps before
            // this one.
            EXPECT_EQ(derivation_progress, step - (right ? 0 : 1));

            // The piece stands where the question mark stood, in the verdict's colour.
            EXPECT_TRUE(question_marks(c.question_row).empty());
            const auto [mark_col, mark_row] = marks[0];
            EXPECT_EQ(fg_main(mark_col, mark_row), verdict);
            // The mark's own cell may hold a blank of the piece, coloured but not visible. So the
            // two cells on either side are searched as well for a real glyph in the verdict's
            // colour.
            bool piece_seen = false;
            for (int col = mark_col - 2; col <= mark_col + 2; ++col)
                piece_seen |= ch_main(col, mark_row) != ' ' && fg_main(col, mark_row) == verdict;
            EXPECT_TRUE(piece_seen);

            const auto tones = m.tones();  // the replayed right picks, then this pick's
            const std::string answer = " Antwoord " + std::string(1, pick);
            if (right) {
                EXPECT_TRUE(shows(m, answer_dx + 3, answer_dy + 2, 1, 3, answer));
                EXPECT_TRUE(shows(m, answer_dx + 3, answer_dy + 3, 1, 3, " is goed!"));
                // A right pick sounds two tones and a wrong one a single tone, and all replayed
                // picks are right. At step 3 that makes 2 * 2 + 2 = 6 tones after a right pick and
                // 2 * 2 + 1 = 5 after a wrong one.
                ASSERT_EQ(tones.size(), 2 * before.size() + 2);
                const tone_segment first = tones[tones.size() - 2];
                // The second tone has to start at the moment the first one ends, with no silence
                // between them.
                EXPECT_EQ(tones.back(), (tone_segment{600, first.start_ms + 100, 100}));
                EXPECT_EQ(first.hz, 500u);
                EXPECT_EQ(first.duration_ms, 100u);
            } else {
                EXPECT_TRUE(shows(m, answer_dx + 3, answer_dy + 2, 0, 4, answer));
                EXPECT_TRUE(shows(m, answer_dx + 3, answer_dy + 3, 0, 4, " is fout!"));
                ASSERT_EQ(tones.size(), 2 * before.size() + 1);
                EXPECT_EQ(tones.back().hz, 400u);
                EXPECT_EQ(tones.back().duration_ms, 1000u);
            }
            EXPECT_EQ(m.ch(63, 2), 201);
            EXPECT_EQ(m.ch(79, 5), 188);
            EXPECT_TRUE(shows(m, 18, 23, 0, 3, "        Druk op [Enter]       "));

            const bool shown = c.explain_always || !right;
            bool any_text = false;
            for (int row = c.explanation_first; row <= c.explanation_last; ++row) {
                for (int col = 2; col <= 53; ++col) {
                    if (ch_main(col, row) == ' ') continue;
                    any_text = true;
                    // The question's row keeps its black text when no explanation appears. Step 8
                    // keeps it even with one: its explanation uses rows 13 and 15 and leaves the
                    // question on row 14 between them.
                    const bool question_left = row == c.question_row && (!shown || step == 8);
                    // Step 3 shows the square in black and its expansion in blue, whatever the pick.
                    if (question_left) EXPECT_EQ(fg_main(col, row), 0) << col << "," << row;
                    else if (step == 3) EXPECT_EQ(fg_main(col, row), col < 25 ? 0 : 1) << col << "," << row;
                    else EXPECT_EQ(fg_main(col, row), shown ? verdict : 0) << col << "," << row;
                }
            }
            // The colour checks skip blanks, so an empty range would pass them all. Without an
            // explanation the question itself, which lies within the range in those steps,
            // provides the text.
            EXPECT_TRUE(any_text);
            // No line ran over the main window's frame.
            for (int row = 5; row <= 19; ++row) {
                EXPECT_EQ(m.ch(8, row), 186) << "row " << row;
                EXPECT_EQ(m.ch(61, row), 186) << "row " << row;
            }
            // find() gives row 0 when the text is absent, so the left side is false once the
            // question has been overwritten. The two sides must agree: the question is still there
            // at step 8 and gone in the other steps.
            if (shown) EXPECT_EQ(m.find("vraagteken?").second == main_dy + c.question_row, step == 8);
            else EXPECT_TRUE(shows(m, main_dx + 4, main_dy + c.question_row, 0, 3, c.question));
        }
    }
}

TEST_F(derivation_test, quoted_explanations) {
    struct {
        int step;
        bool right;
        int col, row;
        std::string text;
    } cases[] = {
        {3, true, 4, 14, "want   │ x + ─── │  = x² + ─── x + ───           "},
        {3, false, 4, 15, "       └     2a  ┘          a      4a²           "},
        {3, true, 11, 4, "x² + ─── x + ─── "},
        {4, true, 4, 14, "want   ─── . a =  c  (de grote haakjes zijn weg)"},
        {6, false, 4, 14, "door a (vereist is dat a ongelijk is aan nul)."},
        {7, true, 4, 13, "  want   ───── = ───                        "},
        {8, true, 4, 13, "Vergelijk met bijv. x² = 9  => x = ± √(9) = ± 3 "},
        {8, false, 4, 15, "want (-3)² = 9 en (+3)² = 9 .                   "},
        {9, false, 4, 16, "vuldigen met  -1 .                           "},
        {10, true, 4, 15, " want   √(4a²) = 2a .                            "},
        {11, false, 4, 14, "Vergelijk maar met bijv. ─── + ───  =  ───────"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        start_and_pick(right_picks.substr(0, static_cast<std::size_t>(c.step - 1)));
        // No Enter follows the pick, so the run stops while the explanation is on the screen.
        m.type(std::string(1, c.right ? right_picks[static_cast<std::size_t>(c.step - 1)] : wrong_pick(c.step)));
        run_derivation_here();
        // The length is taken from the CP437 form because it counts cells. In UTF-8 a ² is two
        // bytes and a line character three, and a byte count would read too far.
        EXPECT_EQ(in_main(c.col, c.row, static_cast<int>(pc::to_cp437(c.text).size())), c.text);
    }
}

TEST_F(derivation_test, root_sign_v_on_the_steps_and_the_closing_screen) {
    root_sign = 'V';
    // Seven right picks lead to the question of step 8, where the legend and option 2 both show
    // the sign. The second run goes through all eleven steps to see it in the final formula.
    start_and_pick(right_picks.substr(0, 7));
    run_derivation_here();
    EXPECT_EQ(in_main(4, 15, 21), " ( V = wortel uit )  ");
    EXPECT_EQ(m.text(option_dx + 3, option_dy + 7, 9), " 2:   V  ");
    start_and_pick(right_picks);
    run_derivation_here();
    EXPECT_EQ(m.text(10, 10, 57), "                                 -b  ±  V( b² - 4ac )    ");
}

// The formula lines built around the root sign, with either sign: the ± and √ beside it must
// reach the screen as their own glyphs.
TEST_F(derivation_test, formula_lines_around_the_root_sign) {
    struct {
        int step, row;
        std::string line;  // √ stands for the root sign
    } cases[] = {
        {8, 15, " ( √ = wortel uit )  "},
        {9, 5, "        x + ───   = ± √ │ ───────── │        "},
        {9, 11, " wordt     x   =   ?    ± √ │ ───────── │        "},
        {10, 5, "        x = - ───  ± √ │ ───────── │        "},
        {10, 10, "                    b     √( b² - 4ac )         "},
        {11, 3, "                     b     √( b² - 4ac )         "},
        {11, 8, "                    -b  ±  √( b² - 4ac )      "},
    };
    for (const std::uint8_t sign : {root_sign_glyph, std::uint8_t{'V'}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("step " + std::to_string(c.step) + ", row " + std::to_string(c.row) + ", sign " +
                         std::to_string(sign));
            root_sign = sign;
            std::string line = c.line;
            if (sign == 'V')
                for (std::size_t at; (at = line.find("√")) != std::string::npos;) line.replace(at, std::string("√").size(), "V");
            start_and_pick(right_picks.substr(0, static_cast<std::size_t>(c.step - 1)));
            EXPECT_FALSE(run_derivation_here());
            EXPECT_TRUE(shows(m, main_dx + 4, main_dy + c.row, 0, 3, line));
        }
    }
}

TEST_F(derivation_test, option_1_everywhere_ends_in_game_over_at_step_6) {
    // Option 1 is wrong at steps 1, 2 and 3, right at 4 and 5, and wrong again at 6, which is the
    // fourth mistake. The sixth pick has no Enter, so the run stops on the GAME OVER screen.
    start_and_pick("11111");
    m.type("1");
    EXPECT_FALSE(run_derivation_here());
    EXPECT_EQ(derivation_progress, 2);  // steps 4 and 5
    // Three wrong boxes, the right boxes of steps 4 and 5, and at the fourth wrong pick the
    // falling tones of GAME OVER instead of a wrong box.
    std::vector<unsigned> heard = {400, 400, 400, 500, 600, 500, 600};
    // From 750 down to 300 in steps of 50 makes ten tones, seventeen with the seven before them.
    // The loop below therefore starts at index 7 to check the length of the falling ones only.
    for (unsigned hz = 750; hz >= 300; hz -= 50) heard.push_back(hz);
    EXPECT_EQ(m.tone_frequencies(), heard);
    const auto tones = m.tones();
    for (std::size_t i = 7; i < tones.size(); ++i) EXPECT_EQ(tones[i].duration_ms, 50u);

    EXPECT_TRUE(shows(m, 30, 6, 14, 4, "GAME OVER!!"));
    for (int col = 30; col < 41; ++col) EXPECT_TRUE(m.blinking(col, 6));
    EXPECT_FALSE(m.blinking(20, 9));
    EXPECT_TRUE(shows(m, 20, 9, 14, 4, "Je hebt 4 fouten gemaakt; dit is het"));
    EXPECT_TRUE(shows(m, 20, 10, 14, 4, "het maximale aantal."));
    EXPECT_TRUE(shows(m, 20, 12, 14, 4, "De volgende keer meer succes!"));
    EXPECT_TRUE(shows(m, 20, 15, 14, 4, "Druk op [Enter]"));
    EXPECT_EQ(m.ch(11, 2), 201);
    EXPECT_EQ(m.ch(66, 19), 188);
    EXPECT_EQ(m.bg(1, 1), 0);  // the screen around it black
    EXPECT_EQ(m.bg(80, 25), 0);
    EXPECT_EQ(m.bg(12, 3), 4);

    start_and_pick("11111");
    m.type("1").type("x").enter();  // only Enter closes it
    EXPECT_TRUE(run_derivation_here());
    // The flag is set although no Esc was typed: closing the GAME OVER screen leaves the
    // derivation in the same state as Esc does.
    EXPECT_EQ(escape_pressed, 1);
}

TEST_F(derivation_test, game_over_is_silent_without_sound_but_the_wrong_box_still_waits) {
    sound_on = 0;
    start_and_pick("1");
    EXPECT_FALSE(run_derivation_here());
    // The script has no pauses, so the clock moves only by the program's own waits. The 1000 ms
    // are the time the wrong box takes, which stays the same without sound.
    EXPECT_EQ(m.now_ms(), 1000u);
    start_and_pick("11111");
    m.type("1");
    // The clock runs on from the first run, so the time is taken here and only the difference is
    // compared: 3 * 1000 + 2 * 200 = 3400 ms.
    const auto t = m.now_ms();
    run_derivation_here();
    EXPECT_TRUE(m.tones().empty());
    EXPECT_EQ(m.now_ms() - t, 3 * 1000u + 2 * 200u);  // the boxes' waits, no tones at GAME OVER
    EXPECT_EQ(m.text(30, 6, 11), "GAME OVER!!");
}

TEST_F(derivation_test, game_over_returns_to_the_theory_menu) {
    m.type("3");
    start_and_pick("11111");
    m.type("1").enter();
    run(run_theory);
    // Colour 14 is the normal colour of the item. After a faultless derivation it is 7, as
    // all_right_offers_the_printout_and_greys_item_3 expects.
    EXPECT_TRUE(shows(m, 16, 14, 14, 1, "        3   =  Parabolaris afleiden"));
    EXPECT_EQ(m.find("GAME OVER").second, 0);
}

// What leaving the page would lose (the page asks first): from the J to the end, however it ends.
TEST_F(derivation_test, is_under_way_from_its_start_to_its_end_only) {
    m.type("N");
    EXPECT_TRUE(run_derivation_here());
    // Declining at the confirmation must not report a start at all, not even one followed at once
    // by an end.
    EXPECT_TRUE(m.under_way().empty());
    start_and_pick("23");
    m.esc();
    EXPECT_TRUE(run_derivation_here());
    EXPECT_EQ(m.under_way(), (std::vector<bool>{true, false}));
}

TEST_F(derivation_test, esc_at_a_pick_or_a_wait_leaves_with_the_right_picks_so_far) {
    struct {
        std::string picks;
        bool pick_then_esc;
        int progress;
    } cases[] = {{"", false, 0}, {"233", false, 3}, {"2", true, 1}, {"21", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picks);
        // Two places to press Esc. With the flag set the last pick goes in without its Enter and
        // Esc comes at the verdict; otherwise Esc comes at the next question. In "21" the second
        // pick is wrong, so one right pick remains.
        if (c.pick_then_esc) {
            start_and_pick(c.picks.substr(0, c.picks.size() - 1));
            m.type(c.picks.substr(c.picks.size() - 1)).esc();
        } else {
            start_and_pick(c.picks);
            m.esc();
        }
        EXPECT_TRUE(run_derivation_here());
        EXPECT_EQ(derivation_progress, c.progress);
        EXPECT_EQ(escape_pressed, 1);
    }
}

TEST_F(derivation_test, closing_screen) {
    start_and_pick(right_picks.substr(0, 10));
    m.type("3");
    run_derivation_here();
    // Makes sure that the answer box really stands at this place after step 11. Without that, the
    // blanks expected there further on would prove nothing.
    ASSERT_EQ(m.text(63, 3, 17), "║  Antwoord 3   ║");
    m.clear_recordings();
    start_and_pick(right_picks);
    EXPECT_FALSE(run_derivation_here());
    EXPECT_EQ(m.ch(7, 3), 201);
    EXPECT_EQ(m.ch(73, 20), 188);
    EXPECT_EQ(m.text(63, 2, 17), std::string(17, ' '));  // the answer box is gone
    EXPECT_EQ(m.bg(63, 2), 1);
    // The line is in two colours, so it is checked in two parts. The first is 15 cells long from
    // column 10, which puts the second at column 25; row 11 is split in the same way at 10 + 22 =
    // 32.
    EXPECT_TRUE(shows(m, 10, 5, 1, 3, " De Parabolaris"));
    EXPECT_TRUE(shows(m, 25, 5, 0, 3, " is nu afgeleid!     "));
    EXPECT_TRUE(shows(m, 10, 7, 0, 3, " Van de vergelijking     ax² + bx + c = 0             "));
    EXPECT_TRUE(shows(m, 10, 10, 1, 3, "                                 -b  ±  √( b² - 4ac )    "));
    EXPECT_TRUE(shows(m, 10, 11, 0, 3, "  zijn de oplossingen:"));
    EXPECT_TRUE(shows(m, 32, 11, 1, 3, "   x1,2 =  ────────────────────  "));
    EXPECT_TRUE(shows(m, 10, 12, 1, 3, "                                          2a   "));
    EXPECT_TRUE(shows(m, 10, 16, 0, 3, " wanneer de discriminant  b² - 4ac = 0;  dan geldt:  x1=x2 ."));
    EXPECT_TRUE(shows(m, 10, 17, 0, 3, " Als  b² - 4ac < 0 dan heeft de vergelijking geen oplossing."));
    EXPECT_NE(m.text(10, 15, 50), std::string(50, ' '));
    EXPECT_NE(m.text(10, 18, 50), std::string(50, ' '));
    EXPECT_TRUE(shows(m, 24, 23, 0, 3, "        Druk op [Enter]       "));
    EXPECT_EQ(m.ch(21, 22), 201);
    EXPECT_EQ(m.ch(59, 24), 188);
    EXPECT_FALSE(m.last_view().cursor_visible);
}

TEST_F(derivation_test, a_run_with_wrong_picks_ends_with_their_count) {
    struct {
        std::string picks;
        std::string line;
        int progress;
    } cases[] = {
        {"13311323223", "        Je hebt hierbij  1 fout gemaakt. ", 10},
        {"11311323221", "        Je hebt hierbij 3 fouten gemaakt. ", 8},
        {"23321323213", "        Je hebt hierbij 2 fouten gemaakt. ", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picks);
        start_and_pick(c.picks);
        // start_and_pick() has already sent the Enter of step 11, so this one closes the closing
        // screen and brings up the count of mistakes.
        m.enter();  // the closing screen
        EXPECT_FALSE(run_derivation_here());
        EXPECT_EQ(derivation_progress, c.progress);
        EXPECT_TRUE(shows(m, 14, 8, 14, 1, "        De Parabolaris is afgeleid."));
        EXPECT_TRUE(shows(m, 14, 10, 14, 1, c.line));
        EXPECT_TRUE(shows(m, 14, 12, 14, 1, "        Met 0 fouten had je de afleiding      "));
        EXPECT_TRUE(shows(m, 14, 13, 14, 1, "        kunnen uitprinten.                    "));
        EXPECT_TRUE(shows(m, 14, 15, 14, 1, "        Druk op [Enter]                   "));
        EXPECT_EQ(m.find("uitprinten? (J/N)").second, 0);
        // The same picks once more with a second Enter, to show that the message closes and the
        // derivation then returns by itself.
        start_and_pick(c.picks);
        m.enter().enter();
        EXPECT_TRUE(run_derivation_here());
    }
}

// The print offer at absolute positions (window (13, 5)-(68, 18)).
void expect_print_offer(const test::scripted_machine& m) {
    EXPECT_TRUE(shows(m, 14, 9, 14, 1, "      Je hebt Parabolaris  afgeleid en geen"));
    EXPECT_TRUE(shows(m, 14, 10, 14, 1, "      enkele fout gemaakt!                 "));
    EXPECT_TRUE(shows(m, 14, 12, 14, 1, "      Wil je de afleiding uitprinten? (J/N) "));
    EXPECT_FALSE(m.last_view().cursor_visible);
}

TEST_F(derivation_test, all_right_offers_the_printout_and_greys_item_3) {
    m.type("3");
    start_and_pick(right_picks);
    m.enter();
    run(run_theory);
    EXPECT_EQ(derivation_progress, 11);
    expect_print_offer(m);

    // N, n, Enter and Esc all decline the printout. Each round goes through the whole derivation
    // again from the theory menu.
    for (std::uint8_t leave : {std::uint8_t{'N'}, std::uint8_t{'n'}, std::uint8_t{13}, std::uint8_t{27}}) {
        SCOPED_TRACE(leave);
        pc::install(&m);
        m.type("3");
        start_and_pick(right_picks);
        m.enter().key(leave);
        run(run_theory);
        EXPECT_TRUE(shows(m, 16, 14, 7, 1, "        3   =  Parabolaris afleiden"));
        EXPECT_EQ(m.find("uitprinten").second, 0);
    }
}

TEST_F(derivation_test, no_printer_shows_the_red_box_and_the_offer_again) {
    start_and_pick(right_picks);
    // The scripted machine has no printer unless a test attaches one, so J leads to the red box.
    // The script ends there and the run stops while the box waits for its key.
    m.enter().type("J");
    EXPECT_FALSE(run_derivation_here());
    EXPECT_TRUE(shows(m, 17, 10, 0, 4, "    Er is geen printer aangesloten, of"));
    EXPECT_TRUE(shows(m, 17, 11, 0, 4, "    de printer is niet aangezet!"));
    EXPECT_TRUE(shows(m, 17, 14, 0, 4, "    Druk op een toets."));
    EXPECT_EQ(m.ch(13, 5), 201);
    EXPECT_EQ(m.ch(68, 18), 188);

    // Any key, the offer again, and the box again as often as J is pressed.
    for (int i = 0; i < 3; ++i) {
        start_and_pick(right_picks);
        m.enter();
        // Round i shows the box i + 1 times: i times through j and x, then once through J and q.
        // This covers both cases of the letter and two different keys for closing the box.
        for (int j = 0; j < i; ++j) m.type("j").type("x");
        m.type("J").type("q");
        EXPECT_FALSE(run_derivation_here());
        expect_print_offer(m);
    }
    start_and_pick(right_picks);
    m.enter().type("J").type("q").type("N");
    EXPECT_TRUE(run_derivation_here());
}

// The derivation printout for this name, printed on 5 March 2026 at 9:07, after the ready
// check's line; √ stands for the root sign.
std::string expected_printout(const std::string& name, char root) {
    const std::string stars(80, '*');
    // Trailing blanks belong to the expected text because the printout is compared byte for byte.
    // Day, month, hour and minute are printed without leading zeros, hence 9:7 for seven past
    // nine.
    const std::vector<std::string> lines = {
        stars,
        "****************** Afleiding van de ABC-FORMULE  *******************************",
        stars,
        "***",
        "***   Afleiding van de abc-formule door " + name + ": ",
        "***",
        "***             ax² + bx + c = 0   ( met a <> 0 )",
        "***",
        "***             ┌       b       c  ┐         ",
        "***    <=>     a│ x² + ─── x + ─── │ = 0        ",
        "***             └       a       a  ┘        ",
        "***          ┌       b       b²     c      b² ┐      ",
        "***    <=>  a│ x² + ─── x + ───  + ───  - ─── │ = 0  ",
        "***          └       a      4a²     a     4a² ┘      ",
        "***           ┌                           ┐          ",
        "***           │┌      b  ┐²    c      b²  │           ",
        "***    <=>   a││ x + ─── │  + ───  - ───  │ = 0       ",
        "***           │└     2a  ┘     a     4a²  │           ",
        "***           └                           ┘          ",
        "***             ┌      b  ┐²         b²              ",
        "***    <=>     a│ x + ─── │  + c  - ───   = 0       ",
        "***             └     2a  ┘         4a              ",
        "***                                               ",
        "***               ┌      b  ┐²     b²              ",
        "***    <=>       a│ x + ─── │  =  ─── - c         ",
        "***               └     2a  ┘     4a              ",
        "***",
        "***               ┌      b  ┐²    b²    c         ",
        "***    <=>        │ x + ─── │  = ─── - ───       ",
        "***               └     2a  ┘    4a²    a        ",
        "***",
        "***               ┌      b  ┐²    b² - 4ac       ",
        "***    <=>        │ x + ─── │  = ─────────       ",
        "***               └     2a  ┘       4a²          ",
        "***                              ┌           ┐  ",
        "***                   b          │ b² - 4ac  │       ",
        "***    <=>       x + ───   = ± √ │ ───────── │        ",
        "***                  2a          │   4a²     │       ",
        "***                              └           ┘      ",
        "***                              ┌           ┐  ",
        "***                      b       │ b² - 4ac  │       ",
        "***    <=>        x = - ───  ± √ │ ───────── │        ",
        "***                     2a       │   4a²     │       ",
        "***                              └           ┘      ",
        "***",
        "***                     b     √( b² - 4ac )         ",
        "***    <=>     x   = - ───  ±  ───────────          ",
        "***                    2a          2a               ",
        "***",
        "***",
        "***                       -b  ±  √( b² - 4ac )      ",
        "***    <=>  x =   x1,2 =  ───────────────────        ",
        "***                              2a               ",
        "***",
        "***",
        "***            D = b² - 4ac ( de discriminant)  ",
        "***            D>0 => 2 oplossingen x1 en x2   ",
        "***            D=0 => 1 oplossing x1=x2     ",
        "***            D<0 => geen reële oplossing ",
        "***",
        stars,
        "\x01\x01\x01   5-3-2026     9:7 h",
    };
    // The line of the ready check ends up in the same printer job as the derivation, so the
    // expected bytes begin with it.
    std::string out = " \r\n";
    for (const std::string& line : lines) {
        // Converted first, so that the root sign is a single byte and can be exchanged in place.
        // The name goes through the same steps, as part of its line.
        std::string cp437 = pc::to_cp437(line);
        for (char& c : cp437)
            if (static_cast<std::uint8_t>(c) == root_sign_glyph) c = root;
        out += cp437 + "\r\n";
    }
    return out;
}

// Adds a printer and a fixed date and time to the setup of derivation_test. The base SetUp() comes
// first because it sets the sound and the root sign, which fresh_machine() leaves alone.
class derivation_print_test : public derivation_test {
protected:
    void SetUp() override {
        derivation_test::SetUp();
        fresh_machine();
    }
    // A new machine with a ready printer; 5 March 2026, 9:07.
    void fresh_machine() {
        // Assigning a new machine empties the script, the printer jobs and the virtual clock at
        // once, so a test can count on exactly one job from its own run.
        m = test::scripted_machine{};
        pc::install(&m);
        m.set_date(2026, 3, 5);
        // The printout shows no seconds. The eleven right boxes take 11 * 200 ms = 2.2 s, which
        // from 9:07:42 stays within the same minute.
        m.set_clock(9, 7, 42);
        m.printer_ready_state(test::scripted_machine::printer_mode::ready);
    }
    // A faultless run up to the print offer, then J.
    void to_printing() {
        start_and_pick(right_picks);
        // Enter closes the closing screen and J accepts the offer. With a ready printer the
        // program then asks for the name, so the keys a test adds next are the name.
        m.enter().type("J");
    }
};

TEST_F(derivation_print_test, the_printout_byte_for_byte_with_either_root_sign) {
    for (std::uint8_t root : {root_sign_glyph, std::uint8_t{'V'}}) {
        SCOPED_TRACE(root);
        fresh_machine();
        root_sign = root;
        to_printing();
        EXPECT_FALSE(run_derivation_here());
        EXPECT_TRUE(m.printer_jobs().empty() || m.printer_jobs()[0].bytes == " \r\n");  // only the ready check
        EXPECT_TRUE(shows(m, 21, 9, 14, 1, "Wat is je naam? "));
        EXPECT_TRUE(shows(m, 21, 15, 14, 1, "Tik je naam in en druk op [Enter]"));
        EXPECT_EQ(m.ch(15, 6), 201);
        EXPECT_EQ(m.ch(68, 19), 188);
        EXPECT_TRUE(m.last_view().cursor_visible);
        EXPECT_EQ(m.last_view().cursor_col, 21);
        EXPECT_EQ(m.last_view().cursor_row, 11);

        // Starts over on a new machine so that the bytes of the first, unfinished run do not mix
        // with the full printout. The root sign is a program setting and keeps the value of this
        // round.
        fresh_machine();
        to_printing();
        m.type("Anna de Vries").enter();
        EXPECT_FALSE(run_derivation_here());
        ASSERT_EQ(m.printer_jobs().size(), 1u);
        EXPECT_EQ(m.printer_jobs()[0].bytes, expected_printout("Anna de Vries", static_cast<char>(root)));
        EXPECT_TRUE(m.printer_jobs()[0].ended);
        EXPECT_EQ(derivation_name, "Anna de Vries");
        EXPECT_TRUE(shows(m, 17, 10, 14, 1, " De afleiding van de Parabolaris wordt"));
        EXPECT_TRUE(shows(m, 17, 11, 14, 1, " nu uitgeprint. "));
        EXPECT_TRUE(shows(m, 15, 14, 14, 1, "          Druk op [Enter]"));
        EXPECT_FALSE(m.last_view().cursor_visible);
    }
}

TEST_F(derivation_print_test, esc_at_the_name_keeps_the_old_name_and_still_prints) {
    struct {
        std::string before;
        bool esc_first;
        std::string printed;
    } cases[] = {{"Piet", true, "Piet"}, {"", true, ""}, {"Piet", false, "Sanne"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + (c.esc_first ? " esc" : " typed"));
        fresh_machine();
        derivation_name = c.before;
        to_printing();
        if (c.esc_first) m.type("Sa").esc();
        else m.type("Sanne").enter();
        // Closes the message that the derivation is being printed, after which the program returns
        // by itself.
        m.enter();
        EXPECT_TRUE(run_derivation_here());
        EXPECT_EQ(derivation_name, c.printed);
        ASSERT_EQ(m.printer_jobs().size(), 1u);
        EXPECT_EQ(m.printer_jobs()[0].bytes, expected_printout(c.printed, static_cast<char>(root_sign_glyph)));
    }
}

TEST_F(derivation_print_test, a_printer_failing_during_the_printout_ends_with_the_error_report) {
    m.printer_fails_after(500);  // well into the formulas
    to_printing();
    m.type("Anna").enter();
    // Calls the derivation directly, since scripted_machine::run() would pass on only the exit
    // code and drop the report. If the program merely stops for a key, the code stays -1 and the
    // expectation below fails.
    int code = -1;
    std::string report;
    try {
        run_derivation();
    } catch (const pc::program_exit& e) {
        code = e.code;
        report = e.report;
    } catch (const test::script_done&) {
    }
    EXPECT_EQ(code, pc::machine::printer_not_ready);
    EXPECT_NE(report.find(std::to_string(pc::machine::printer_not_ready)), std::string::npos);
    // The 500 bytes count from the new machine's first byte, so they include the line of the ready
    // check. What arrived before the failure must be the unchanged beginning of the full printout.
    EXPECT_EQ(m.printed(), expected_printout("Anna", static_cast<char>(root_sign_glyph)).substr(0, 500));
}

}  // namespace
