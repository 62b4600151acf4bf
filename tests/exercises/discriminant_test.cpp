// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drill/bank_parse.hpp"
#include "drill/equation_bank.hpp"
#include "exercises/discriminant.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/pupil_machine.hpp"

namespace {

using test::ext;

using test::pupil_machine;

// What the pupil is looking at: a question (its try in this equation), or the box after it.
enum question { q_none, q_a, q_b, q_c, q_formula, q_b2, q_4ac, q_d, q_count, q_end, q_help, q_theory };

// Names a point in a visit, so a test can compare where it is with one equality. {q_b, 2} is the
// second time the question about b waits for a key, and {q_b, 2, true} is the box that followed
// that try. The default value, q_none, stands for a screen that was not recognised.
struct moment {
    question q = q_none;
    int try_no = 0;
    bool box = false;
    bool operator==(const moment&) const = default;
};

// How the pupil answers. By default every answer is right and N ends the visit.
struct plan {
    // Gives the number of wrong tries for each question. With 2, tries 1 and 2 are wrong and try 3
    // is right. A question not listed is answered right the first time.
    std::map<question, int> wrong;                     // wrong tries before the right answer
    // Wins over `wrong` as long as the list has an entry for the try. Once the list is used up,
    // `wrong` and then the right answer take over, still counted by the same try number.
    std::map<question, std::vector<std::string>> keys;  // keys typed at try n, before the defaults
    // Cleared by act() when it presses Esc, so one plan gives one press. A test can check
    // afterwards that it is empty to know the moment was reached.
    std::optional<moment> esc_at;                      // Esc here instead of answering
    // Used up across rounds and visits, not afresh for each visit. {"J", "n", "N"} gives a second
    // round, then ends the first visit, then ends the second. An empty list stops the run at the
    // first end question.
    std::vector<std::string> at_end{"N"};              // the end question's answers in turn; then stop
    std::function<bool(const moment&)> watch;          // sees each moment first; true: it acted itself
};

// Both prompts spell "druk" in lower case, while the text of a box has "Druk". current() depends
// on that capital to tell a question from a box.
const std::string type_prompt = " Tik een getal in en druk op [Enter] (F1=hulp) ";
const std::string choice_prompt = " Kies het juiste antwoord en druk op [Enter] (F1=hulp) ";
const std::string press_enter = "         Druk op [Enter]";

std::string n(int v) { return std::to_string(v); }

// Plays the pupil. Whenever the program waits for a key, the callback in p.next runs act(), which
// asks current() what is on screen, offers it to the plan's watch, and then presses what the plan
// or the right answer calls for. The right answers come from the equation read off the screen, not
// from the bank row, so later rounds with another equation work too. A callback that returns false
// ends the run where it stands.
class discriminant_test : public test::pupil_test {
protected:
    // Lets a test run several cases in a loop: try counts and used end answers must start from
    // nothing, or a moment such as {q_a, 1} would not be met in the second case. The coefficients
    // need no reset, because they are read again at the question about a.
    void restart() {
        pupil_test::restart();
        tries_.clear();
        ends_used_ = 0;
        shown_display_.clear();
    }

    // Sets the clock so that the exercise, seeding from it on entry, draws `row` first.
    void clock_for_row(int row) {
        // Walks one minute in hundredths of a second, from 10:00:00.00 to 10:00:59.99; t = 1234
        // gives 12 seconds and 34 hundredths. The draw made here is only a trial. What counts is
        // that the clock is left at the time found, from which the exercise seeds and draws the
        // same row again.
        for (int t = 0; t < 6000; ++t) {
            p.set_clock(10, 0, t / 100, t % 100);
            pc::seed_random_from_clock();
            if (pick_row(equation_list::discriminant) == row) return;
        }
        // Ends this helper but not the test that called it, which goes on with whatever row the
        // last time tried gives.
        FAIL() << "no clock time draws row " << row;
    }
    // Converted from code page 437, so that it can be compared with what p.text returns and with
    // the literals in the tests.
    std::string display_of(int row) const {
        return pc::from_cp437(equation_row(equation_list::discriminant, row).display);
    }
    // As the first screen shows it: the 18 cells from column 24 of row 6.
    std::string shown_display_of(int row) const {
        // The padding is added before the conversion, while one byte is still one screen cell;
        // afterwards a character like ² may take more. The display must be at most 18 bytes, since
        // the subtraction is unsigned.
        const std::string display = equation_row(equation_list::discriminant, row).display;
        return pc::from_cp437(display + std::string(18 - display.size(), ' '));
    }

    // Screen columns count from 1, so column 0 means that the text was not found.
    bool showing(const std::string& text) const { return p.find(text).first != 0; }

    // Works out the moment from the text on screen. Seeing a question adds one to its try count,
    // so this must be called once per wait and not as a plain query. A question seen again after a
    // partial answer or after help therefore counts as a further try.
    moment current() {
        // Tested first because the question's text can still stand beside the box. The box belongs
        // to the question seen last, so last_ supplies its name and try, and nothing is counted.
        if (showing("Druk op [Enter]")) return {last_.q, last_.try_no, true};
        question q = q_none;
        // Help and theory come before the questions, so that question text left around them cannot
        // be taken for a question.
        if (showing("[F1] = theorie")) q = q_help;
        else if (showing("blz.")) q = q_theory;
        else if (showing("Nog een keer deze oefening? (J/N)")) q = q_end;
        else if (showing("Gegeven de tweedegraadsvergelijking")) {
            // The three coefficient questions share a screen and differ in one letter. "   Hoe
            // groot is a ?" starts at column 10 and its letter is the 17th character, hence column
            // 26.
            const char letter = static_cast<char>(p.ch(26, 14));
            q = letter == 'a' ? q_a : letter == 'b' ? q_b : letter == 'c' ? q_c : q_none;
            // Reading at the question about a is early enough for every later answer of the round,
            // and gives a new round its new equation.
            if (q == q_a) read_equation();
        } else if (showing("is de discriminant D  gelijk aan")) q = q_formula;
        else if (showing("Bereken van de vergelijking")) {
            // The three sums are asked on one screen that keeps the earlier lines, so text cannot
            // tell them apart. The row of the cursor can: 14 for b², 16 for 4ac and 18 for D.
            const int row = p.last_view().cursor_row;
            q = row == 14 ? q_b2 : row == 16 ? q_4ac : row == 18 ? q_d : q_none;
        } else if (showing("Hoeveel oplossingen heeft de vergelijking?")) q = q_count;
        // An unknown screen is not counted and leaves last_ alone; act() then stops the run.
        if (q == q_none) return {};
        // The count goes up before it is used, so the first sight of a question is try 1.
        last_ = {q, ++tries_[q], false};
        return last_;
    }

    // The pupil reads the equation off the first screen.
    void read_equation() {
        // Takes the same 18 cells that shown_display_of() builds, so a test can compare the two
        // and be sure that the intended row was drawn. The text goes back to code page 437 for the
        // parser.
        shown_display_ = p.text(24, 6, 18);
        const auto parsed = drill_test::parse_display(pc::to_cp437(shown_display_));
        ASSERT_TRUE(parsed) << shown_display_;
        a_ = parsed->a;
        b_ = parsed->b;
        c_ = parsed->c;
    }
    // For x² + 2x - 3 = 0 this is 2 * 2 - 4 * 1 * -3 = 16.
    int d() const { return b_ * b_ - 4 * a_ * c_; }
    // The keys are the numbers of the choices on screen, not the number of solutions: choice 3
    // reads "geen oplossing" and goes with a negative D.
    char right_count_key() const { return d() > 0 ? '2' : d() == 0 ? '1' : '3'; }

    // Alternates between the two wrong choices, so repeated wrong tries do not press the same key
    // twice running. With '2' right, tries 1, 2 and 3 give '1', '3' and '1'.
    static std::string wrong_key(char right, int try_no) {
        std::string others;
        for (char k : std::string("123"))
            if (k != right) others += k;
        return std::string(1, others[static_cast<std::size_t>(try_no - 1) % 2]);
    }

    // Builds the keys for one try, using the plan's own keys first, then a wrong answer if the
    // plan still wants one, then the right answer. It is meant for questions that take an answer;
    // act() deals with boxes, help, theory and the end question before it gets here.
    std::string answer(const plan& pl, const moment& m) const {
        if (auto it = pl.keys.find(m.q); it != pl.keys.end() && m.try_no <= static_cast<int>(it->second.size()))
            return it->second[static_cast<std::size_t>(m.try_no - 1)];
        const auto w = pl.wrong.find(m.q);
        const int off = w != pl.wrong.end() && m.try_no <= w->second ? 1 : 0;  // a wrong try is one off
        switch (m.q) {
        // A wrong coefficient is the right one with a 0 typed after it, so 1 becomes 10 and -3
        // becomes -30. The added 1 applies to the products and to D.
        case q_a: return n(a_) + (off ? "0\r" : "\r");
        case q_b: return n(b_) + (off ? "0\r" : "\r");
        case q_c: return n(c_) + (off ? "0\r" : "\r");
        case q_formula: return off ? wrong_key('2', m.try_no) : "2";
        // Types both factors and the product in one go. A wrong try keeps the factors right and
        // spoils the product: with b = 2 the keys are 2, 2 and 5.
        case q_b2: return n(b_) + "\r" + n(b_) + "\r" + n(b_ * b_ + off) + "\r";
        // The 4 is already on screen, so the pupil types a, c and the product. For a = 1 and c =
        // -3 that is 1, -3 and -12, or -11 on a wrong try.
        case q_4ac: return n(a_) + "\r" + n(c_) + "\r" + n(4 * a_ * c_ + off) + "\r";
        case q_d: return n(d() + off) + "\r";
        case q_count: return off ? wrong_key(right_count_key(), m.try_no) : std::string(1, right_count_key());
        default: return "";
        }
    }

    // Makes one move for one wait and returns false to stop the run. The order matters: watch must
    // see the screen before a key changes it, and the planned Esc must come before the Enter or
    // the answer that would otherwise be given at that moment.
    bool act(plan& pl) {
        const moment now = current();
        if (now.q == q_none) return false;
        if (pl.watch && pl.watch(now)) return true;
        if (pl.esc_at && *pl.esc_at == now) {
            // Without this the Esc would be pressed again if the same moment came back, as it can
            // once the counts are cleared for a new round.
            pl.esc_at.reset();
            p.esc();
        } else if (now.box) {
            p.enter();
        } else if (now.q == q_help || now.q == q_theory) {
            p.esc();
        } else if (now.q == q_end) {
            // With no answer left the run ends while the end question is still on screen, which
            // lets a test inspect it.
            if (ends_used_ >= pl.at_end.size()) return false;
            const std::string key = pl.at_end[ends_used_++];
            // A yes starts a new round, in which the plan's try numbers must count from 1 again.
            if (key == "J" || key == "j") tries_.clear();
            p.type(key);
        } else {
            p.type(answer(pl, now));
        }
        return true;
    }

    // The exercise called directly; true when it returned.
    bool run_exercise(plan& pl, std::int16_t& status) {
        // Stays false if the callback ends the run first, so the result tells a real return from a
        // stop. The status is passed by reference, which lets a watch read it while the exercise
        // is still running.
        bool returned = false;
        p.next = [&] { return act(pl); };
        p.run([&] {
            run_exercise_discriminant(status);
            returned = true;
        });
        return returned;
    }

    // Item 2 of the exercise menu `visits` times; afterwards the colour of item 2 in the menu.
    int run_from_menu(plan& pl, int visits = 1) {
        int chosen = 0;
        p.next = [&] {
            if (showing("Kies uit de volgende 3 oefeningen")) {
                // Once the wanted visits are made, the run stops at the menu. That leaves the menu
                // on screen for the colour to be read below.
                if (chosen == visits) return false;
                ++chosen;
                // Each visit counts its tries from 1, so a plan's wrong tries are repeated on
                // every visit.
                tries_.clear();
                p.type("2");
                return true;
            }
            return act(pl);
        };
        p.run(run_exercise_menu);
        EXPECT_EQ(chosen, visits);
        // Makes sure that the colour is read from the menu and not from a screen on which the run
        // got stuck.
        EXPECT_TRUE(showing("Kies uit de volgende 3 oefeningen"));
        return p.fg(16, 11);
    }

    struct cell {
        std::uint8_t ch, attr;
        bool operator==(const cell&) const = default;
    };
    using screen_copy = std::array<std::array<cell, 26>, 81>;
    // Indexed by the screen's own columns 1 to 80 and rows 1 to 25, hence the sizes 81 and 26. The
    // unused cells at index 0 stay zero.
    screen_copy snapshot() const {
        screen_copy s{};
        for (int col = 1; col <= 80; ++col)
            for (int row = 1; row <= 25; ++row) s[col][row] = {p.ch(col, row), p.attr(col, row)};
        return s;
    }

    // The tones heard as (frequency, duration).
    std::vector<std::pair<unsigned, std::uint64_t>> heard() const {
        std::vector<std::pair<unsigned, std::uint64_t>> out;
        for (const auto& t : p.tones()) out.emplace_back(t.hz, t.duration_ms);
        return out;
    }

    int a_ = 0, b_ = 0, c_ = 0;
    std::string shown_display_;
    std::map<question, int> tries_;
    // The question or help screen seen last, which current() needs to say what a box belongs to.
    moment last_;
    std::size_t ends_used_ = 0;
};

using tone_list = std::vector<std::pair<unsigned, std::uint64_t>>;
// Three short rising tones mean a right answer and one long low tone a wrong one. The five falling
// tones replace the long one at the third wrong try of a coefficient or sum.
const tone_list right_tones{{300, 30}, {600, 30}, {900, 30}};
const tone_list wrong_tones{{300, 1000}};
const tone_list final_wrong_tones{{520, 200}, {440, 200}, {360, 200}, {280, 200}, {200, 200}};
// Joins tone lists in the order in which they should be heard. The first list is taken by value,
// so the caller's stays as it was.
tone_list operator+(tone_list a, const tone_list& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(discriminant_test, the_first_row_worked_through_from_the_menu) {
    sound_on = 1;
    clock_for_row(1);
    plan pl;
    // Counts the branches of the watch that were reached. Checks inside a branch that never runs
    // would pass unnoticed, so the total is compared at the end.
    int checks = 0;
    pl.watch = [&](const moment& m) {
        if (m == moment{q_a, 1}) {
            ++checks;
            EXPECT_EQ(p.text(10, 4, 40), "   Gegeven de tweedegraadsvergelijking  ");
            EXPECT_EQ(p.text(10, 6, 31), std::string(14, ' ') + " x² + 2x - 3 = 0 ");
            EXPECT_EQ(p.text(10, 9, 44), "   De algemene vorm van zo'n vergelijking is");
            EXPECT_EQ(p.text(10, 11, 30), "              ax² + bx + c = 0");
            EXPECT_EQ(p.text(10, 14, 19), "   Hoe groot is a ?");
            EXPECT_EQ(p.text(51, 12, 5), " a = ");
            EXPECT_EQ(p.ch(56, 12), '?');
            EXPECT_EQ(p.attr(56, 12), 0x9E);  // blinking yellow on blue
            // The same colours as the question mark above without the blink bit: 0x9E is 0x80 +
            // 0x1E.
            EXPECT_EQ(p.attr(20, 6), 0x1E);
            EXPECT_EQ(p.bg(3, 3), 0);
            EXPECT_EQ(p.text(15, 22, 47), type_prompt);
            // Codes 201 and 188 are the top left and bottom right corners of a double frame, so
            // each pair of checks fixes the place and size of a window. 218 and 217 do the same
            // for a single frame.
            EXPECT_EQ(p.ch(7, 2), 201);
            EXPECT_EQ(p.ch(70, 19), 188);
            EXPECT_EQ(p.ch(13, 21), 201);
            EXPECT_EQ(p.ch(62, 23), 188);
            EXPECT_EQ(p.ch(50, 11), 218);  // the single frame round the answers
            EXPECT_EQ(p.ch(60, 15), 217);
            EXPECT_TRUE(p.last_view().cursor_visible);
            EXPECT_EQ(p.last_view().cursor_col, 56);
            EXPECT_EQ(p.last_view().cursor_row, 12);
        } else if (m == moment{q_a, 1, true}) {
            ++checks;
            EXPECT_EQ(p.text(62, 5, 7), "  Goed!");
            EXPECT_EQ(p.attr(63, 5), 0x1F);
            EXPECT_EQ(p.ch(60, 3), 201);
            EXPECT_EQ(p.attr(76, 5), 0x08);  // the shadow
            EXPECT_EQ(p.text(14, 22, 48), std::string(4, ' ') + press_enter + std::string(20, ' '));  // cleared first
        } else if (m == moment{q_c, 1, true}) {
            ++checks;
            EXPECT_EQ(p.text(51, 12, 8), " a = 1  ");
            EXPECT_EQ(p.text(51, 13, 8), " b = 2  ");
            EXPECT_EQ(p.text(51, 14, 8), " c = -3 ");
        } else if (m == moment{q_formula, 1}) {
            ++checks;
            EXPECT_FALSE(showing("Hoe groot is"));
            EXPECT_EQ(p.text(13, 4, 38), "Van de vergelijking   ax² + bx + c = 0");
            EXPECT_EQ(p.text(13, 6, 34), "is de discriminant D  gelijk aan  ");
            EXPECT_EQ(p.text(18, 10, 21), "1:   D = √ (b² - 4ac)");
            EXPECT_EQ(p.text(18, 12, 19), "2:   D =   b² - 4ac");
            EXPECT_EQ(p.text(18, 14, 26), "3:   D = -b ± √ (b² - 4ac)");
            EXPECT_EQ(p.fg(18, 12), 14);
            EXPECT_EQ(p.text(12, 22, 55), choice_prompt);
            EXPECT_EQ(p.ch(10, 21), 201);
            EXPECT_EQ(p.ch(67, 23), 188);
            EXPECT_FALSE(p.last_view().cursor_visible);
        } else if (m == moment{q_formula, 1, true}) {
            ++checks;
            EXPECT_EQ(p.fg(18, 12), 15);  // the chosen option in white
            EXPECT_EQ(p.fg(18, 10), 14);
            EXPECT_EQ(p.text(62, 4, 11), "Antwoord 2 ");
            EXPECT_EQ(p.text(62, 5, 8), "is goed!");
            EXPECT_EQ(p.attr(62, 4), 0x1F);
            EXPECT_EQ(p.text(13, 22, 24), press_enter);
        } else if (m == moment{q_b2, 1}) {
            ++checks;
            EXPECT_FALSE(showing("Antwoord 2"));  // the next screen cleared the box
            EXPECT_EQ(p.text(11, 4, 36), "       Bereken van de vergelijking  ");
            EXPECT_EQ(p.text(11, 6, 27), std::string(10, ' ') + " x² + 2x - 3 = 0 ");
            EXPECT_EQ(p.text(11, 9, 36), "       de discriminant  D = b² - 4ac");
            EXPECT_EQ(p.text(19, 14, 23), "    b² = ?  x ?  =  ?  ");
            // The field being filled in blinks, while the question marks of the fields still to
            // come are steady.
            EXPECT_EQ(p.attr(28, 14), 0x9E);
            EXPECT_EQ(p.attr(33, 14), 0x1E);
            EXPECT_EQ(p.ch(17, 13), 218);
            EXPECT_EQ(p.ch(48, 15), 217);
            EXPECT_EQ(p.ch(70, 20), 188);
            EXPECT_EQ(p.text(15, 23, 47), type_prompt);
            EXPECT_EQ(p.ch(13, 22), 201);
            EXPECT_EQ(p.ch(62, 24), 188);
        } else if (m == moment{q_d, 1}) {
            ++checks;
            EXPECT_EQ(p.text(19, 14, 23), "    b² = 2  x 2  =  4  ");
            EXPECT_EQ(p.text(19, 16, 27), "   4ac = 4 x 1  x -3 = -12 ");
            EXPECT_EQ(p.text(19, 18, 13), "     D = ?   ");
            EXPECT_EQ(p.attr(28, 18), 0x9E);
            // The frame grew twice; its old bottom edges are gone.
            EXPECT_EQ(p.ch(17, 13), 218);
            // The corner was at row 15 when the first sum was asked. Each further sum adds two
            // rows, which puts it at row 19 now, and rows 15 and 17 must have become plain sides
            // with an empty inside.
            EXPECT_EQ(p.ch(48, 19), 217);
            EXPECT_EQ(p.ch(17, 15), 179);
            EXPECT_EQ(p.ch(48, 17), 179);
            EXPECT_EQ(p.text(18, 15, 30), std::string(30, ' '));
            EXPECT_EQ(p.text(18, 17, 30), std::string(30, ' '));
        } else if (m == moment{q_count, 1}) {
            ++checks;
            EXPECT_EQ(p.text(11, 4, 48), "    Van de vergelijking   x² + 2x - 3 = 0   is  ");
            EXPECT_EQ(p.fg(37, 4), 15);
            EXPECT_EQ(p.fg(12, 4), 14);
            EXPECT_EQ(p.text(11, 6, 35), "    de discriminant dus gelijk aan ");
            EXPECT_EQ(p.text(11, 8, 23), "           D  = 16 > 0 ");
            EXPECT_EQ(p.fg(27, 8), 15);
            EXPECT_EQ(p.text(11, 11, 46), "    Hoeveel oplossingen heeft de vergelijking?");
            EXPECT_EQ(p.text(11, 13, 23), "         1: 1 oplossing");
            EXPECT_EQ(p.text(11, 15, 25), "         2: 2 oplossingen");
            EXPECT_EQ(p.text(11, 17, 26), "         3: geen oplossing");
            EXPECT_EQ(p.fg(20, 15), 14);
            EXPECT_EQ(p.text(12, 22, 55), choice_prompt);
        } else if (m == moment{q_count, 1, true}) {
            ++checks;
            EXPECT_EQ(p.text(62, 5, 7), "  Goed!");
            EXPECT_EQ(p.fg(20, 15), 15);  // the chosen line
            EXPECT_EQ(p.fg(20, 13), 14);
            // The bar is framed over the question's text, which shows past the new one.
            EXPECT_EQ(p.text(12, 22, 55), "          Druk op [Enter] en druk op [Enter] (F1=hulp) ");
        } else if (m == moment{q_end, 1}) {
            ++checks;
            EXPECT_FALSE(showing("Goed!"));
            EXPECT_EQ(p.fg(20, 15), 15);  // white again after the box
            EXPECT_EQ(p.text(13, 22, 54), "      Nog een keer deze oefening? (J/N)               ");
            EXPECT_EQ(p.ch(10, 21), 201);
            EXPECT_EQ(p.ch(67, 22), 186);
            EXPECT_EQ(p.ch(40, 23), 205);
        }
        return false;
    };
    // Starts at the opposite value, so that the 0 expected below shows that the visit has set it.
    exercise2_status = 1;
    EXPECT_EQ(run_from_menu(pl), 7);  // a visit without a wrong answer greys item 2
    EXPECT_EQ(checks, 10);
    EXPECT_EQ(shown_display_, shown_display_of(1));
    EXPECT_EQ(exercise2_status, 0);
    tone_list expected;
    // Eight right answers: three coefficients, the formula, three sums and the number of
    // solutions.
    for (int i = 0; i < 8; ++i) expected = expected + right_tones;
    EXPECT_EQ(heard(), expected);
}

TEST_F(discriminant_test, coefficients_are_judged_as_text_and_sums_as_numbers) {
    // Each case types its keys at the first try of one question, with the questions before it
    // answered right. "01" is wrong for a = 1 because the characters are compared, while "04" is
    // right for a product of 4. In row 3 the keys "-10" count as -1, because the field takes two
    // characters.
    struct {
        int row;
        question q;
        std::string keys;
        bool right;
    } cases[] = {
        {1, q_a, "01\r", false},
        {1, q_a, "1\r", true},
        {2, q_a, "-2\r", true},
        {2, q_c, "02\r", false},
        {1, q_b2, "2\r2\r04\r", true},
        {1, q_b2, "02\r2\r4\r", true},
        {1, q_b2, "-2\r-2\r4\r", false},  // both factors are b, sign included
        {2, q_b2, "-3\r-3\r9\r", true},
        {2, q_b2, "3\r3\r9\r", false},
        {16, q_b2, "-8\r-8\r64\r", true},
        {1, q_4ac, "1\r-3\r-12\r", true},  // a and c in either order
        {1, q_4ac, "-3\r1\r-12\r", true},
        {1, q_4ac, "1\r1\r-12\r", false},
        {1, q_4ac, "-3\r-3\r-12\r", false},
        {10, q_4ac, "1\r-7\r-28\r", true},
        {3, q_4ac, "-10\r4\r-16\r", true},  // the third character of a factor is not taken
        {3, q_4ac, "-1\r4\r-160\r", true},  // nor the fourth of a product
        {1, q_d, "016\r", true},
        {1, q_d, "-16\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        restart();
        // Sound must be on for the last check of the loop, which listens for a beep, to mean
        // anything.
        sound_on = 1;
        clock_for_row(c.row);
        plan pl;
        pl.keys[c.q] = {c.keys};
        std::string box;
        int box_attr = 0;
        std::int16_t status_then = -1;
        std::int16_t status = 1;
        pl.watch = [&](const moment& m) {
            // Earlier moments are left to act(), which answers them right and so brings the
            // exercise to the question under test.
            if (m != moment{c.q, 1, true}) return false;
            box = p.text(62, 5, 8);
            box_attr = p.attr(62, 5);
            // Read while the box is up, since the status has to be right at that point and not
            // just when the exercise returns.
            status_then = status;
            return true;  // stop here
        };
        run_exercise(pl, status);
        EXPECT_EQ(shown_display_, shown_display_of(c.row));
        const bool coefficient = c.q == q_a || c.q == q_b || c.q == q_c;
        // A wrong coefficient and a wrong sum have the same word with a different indent, so the
        // whole eight cells are compared.
        EXPECT_EQ(box, c.right ? "  Goed! " : coefficient ? "   Fout!" : "  Fout! ");
        EXPECT_EQ(box_attr, c.right ? 0x1F : 0x40);
        EXPECT_EQ(status_then, c.right ? 0 : 1);
        for (const auto& t : p.tones()) EXPECT_NE(t.hz, 500u) << "a key beyond a field beeped";
    }
}

TEST_F(discriminant_test, the_value_of_d_decides_the_line_and_the_right_key) {
    struct {
        int row;
        std::string d_line;
        char right_key;
    } cases[] = {
        {1, "           D  = 16 > 0 ", '2'},
        {14, "           D  = 0", '1'},
        {16, "           D  = 0", '1'},
        {22, "           D  = -16 < 0 ", '3'},
        {29, "           D  = -20 < 0 ", '3'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        restart();
        clock_for_row(c.row);
        plan pl;
        // One wrong choice before the right one brings up both kinds of box in a single run. It is
        // also why the status is expected to be 1 at the end.
        pl.wrong[q_count] = 1;
        pl.at_end = {};
        std::string d_answer_box, first_wrong_box, right_box;
        int checks = 0;
        pl.watch = [&](const moment& m) {
            if (m == moment{q_d, 1, true}) d_answer_box = p.text(62, 5, 7);
            if (m == moment{q_count, 1}) {
                ++checks;
                const int len = static_cast<int>(c.d_line.size());
                EXPECT_EQ(p.text(11, 8, len), c.d_line);
                // For D = 0 the line ends after the 0. These cells must be blank, so that no
                // comparison such as "> 0" follows it.
                EXPECT_EQ(p.text(11 + len, 8, 6), "      ");
                EXPECT_EQ(p.fg(22, 8), 15);
                const std::string display = display_of(c.row);
                // The length is taken in code page 437, where bytes and cells agree, because
                // p.text counts cells.
                EXPECT_EQ(p.text(36, 4, static_cast<int>(pc::to_cp437(display).size())), display);
                EXPECT_EQ(p.fg(36, 4), 15);
                EXPECT_EQ(p.fg(35, 4), 14);
            }
            if (m == moment{q_count, 1, true}) first_wrong_box = p.text(62, 4, 10) + "|" + p.text(62, 5, 8);
            if (m == moment{q_count, 2, true}) {
                right_box = p.text(62, 5, 7);
                for (char k : std::string("123")) {
                    // The choices stand on every second row: key 1 on row 13, key 2 on row 15 and
                    // key 3 on row 17. Just the chosen one may be white, so the colour of the
                    // wrong first choice must be gone.
                    const int row = 11 + 2 * (k - '0');
                    EXPECT_EQ(p.fg(20, row), k == c.right_key ? 15 : 14) << k;
                }
            }
            return false;
        };
        std::int16_t status = 1;
        EXPECT_FALSE(run_exercise(pl, status));  // stopped at the end question
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(d_answer_box, "  Goed!");
        EXPECT_EQ(first_wrong_box, "Antwoord " + wrong_key(c.right_key, 1) + "|is Fout!");
        EXPECT_EQ(right_box, "  Goed!");
        EXPECT_EQ(status, 1);
    }
}

TEST_F(discriminant_test, three_wrong_tries_at_every_step_show_the_right_value) {
    sound_on = 1;
    clock_for_row(2);  // -2x² - 3x + 2 = 0
    plan pl;
    // The formula and the number of solutions are left out because they have no last try; they are
    // asked again until the answer is right.
    for (question q : {q_a, q_b, q_c, q_b2, q_4ac, q_d}) pl.wrong[q] = 3;
    std::vector<std::string> first_tries;  // the box of tries 1 and 2
    int checks = 0;
    // Checks the box that gives the answer away after the third wrong try. The column varies
    // because the longer sum for D needs a wider box, while the right edge stays at column 80.
    auto last_try_box = [&](int col, const std::string& sum) {
        EXPECT_EQ(p.text(col, 4, 6), " Fout!");
        EXPECT_EQ(p.text(col, 6, 23), " Het juiste antwoord is");
        EXPECT_EQ(p.text(col, 8, static_cast<int>(pc::to_cp437(sum).size())), sum);
        EXPECT_EQ(p.attr(col, 4), 0x40);
        EXPECT_EQ(p.ch(80, 9), 188);
    };
    // After a last-try box of a sum only the main window's covered part comes back.
    auto partly_restored = [&] {
        // Column 75 lies outside the main window, whose right side is at column 70. It must be
        // blank and black again, while the side and the inside of the window are back.
        EXPECT_EQ(p.ch(75, 5), ' ');
        EXPECT_EQ(p.bg(75, 5), 0);
        EXPECT_EQ(p.ch(70, 5), 186);
        EXPECT_EQ(p.attr(60, 5), 0x1E);
        EXPECT_EQ(p.text(15, 23, 47), type_prompt);
    };
    int bars = 0;
    pl.watch = [&](const moment& m) {
        if (m.box && m.try_no < 3 && m.q != q_formula && m.q != q_count) first_tries.push_back(p.text(62, 5, 8));
        // Every box of a step says "Druk op [Enter]" in the bar of its own screen.
        if (m.box && m.q != q_formula && m.q != q_count) {
            ++bars;
            const bool sums = m.q == q_b2 || m.q == q_4ac || m.q == q_d;
            // The screen of the sums is one row taller, so its bar also sits one row lower.
            const int top = sums ? 22 : 21;
            EXPECT_EQ(p.text(14, top + 1, 48), std::string(4, ' ') + press_enter + std::string(20, ' '));
            EXPECT_EQ(p.ch(13, top), 201);
            EXPECT_EQ(p.ch(62, top + 2), 188);
        }
        if (m == moment{q_a, 3, true}) {
            ++checks;
            EXPECT_EQ(p.text(57, 4, 6), " Fout!");
            EXPECT_EQ(p.text(57, 6, 21), " Het juiste antwoord ");
            EXPECT_EQ(p.text(57, 7, 11), " is  a = -2");
        } else if (m == moment{q_b, 1}) {
            ++checks;
            // The last wrong try typed -20, so "-2" with blanks after it shows that the field was
            // rewritten.
            EXPECT_EQ(p.text(56, 12, 4), "-2  ");  // the right value in place of the last try
        } else if (m == moment{q_b, 3, true}) {
            ++checks;
            EXPECT_EQ(p.text(57, 7, 11), " is  b = -3");
            EXPECT_EQ(p.text(29, 6, 3), "- 3");  // the coefficient marked in the equation
            // In "-2x² - 3x + 2 = 0", drawn from column 24, the 3 of the second coefficient falls
            // on column 31.
            EXPECT_EQ(p.fg(31, 6), 15);
            EXPECT_EQ(p.ch(30, 11), 'b');
            EXPECT_EQ(p.fg(30, 11), 15);
        } else if (m == moment{q_c, 3, true}) {
            ++checks;
            EXPECT_EQ(p.text(57, 7, 10), " is  c = 2");
        } else if (m == moment{q_b2, 3, true}) {
            ++checks;
            last_try_box(56, " b² = -3 x -3 = 9");
            EXPECT_EQ(p.ch(53, 3), 201);
        } else if (m == moment{q_4ac, 1}) {
            ++checks;
            EXPECT_EQ(p.text(19, 14, 27), "    b² = -3 x -3 = 9       ");
            partly_restored();
        } else if (m == moment{q_4ac, 3, true}) {
            ++checks;
            last_try_box(56, " 4ac = 4 x -2 x 2 = -16");
        } else if (m == moment{q_d, 1}) {
            ++checks;
            EXPECT_EQ(p.text(19, 16, 27), "   4ac = 4 x -2 x 2 = -16  ");
            partly_restored();
        } else if (m == moment{q_d, 3, true}) {
            ++checks;
            last_try_box(53, " D = (-3)² - 4.-2.2 = 25");
            EXPECT_EQ(p.ch(51, 3), 201);
        } else if (m == moment{q_count, 1}) {
            ++checks;
            EXPECT_EQ(p.text(11, 8, 23), "           D  = 25 > 0 ");
        }
        return false;
    };
    EXPECT_EQ(run_from_menu(pl), 14);
    EXPECT_EQ(checks, 10);
    // Six questions with three boxes each.
    EXPECT_EQ(bars, 18);
    EXPECT_EQ(exercise2_status, 1);
    const std::string coefficient = "   Fout!", sum = "  Fout! ";
    EXPECT_EQ(first_tries, (std::vector<std::string>{coefficient, coefficient, coefficient, coefficient, coefficient,
                                                     coefficient, sum, sum, sum, sum, sum, sum}));
    // Tries 1 and 2 each give the long tone and try 3 the falling row. This happens for the three
    // coefficients and again for the three sums, with one right choice after each group.
    const tone_list step = wrong_tones + wrong_tones + final_wrong_tones;
    EXPECT_EQ(heard(), step + step + step + right_tones + step + step + step + right_tones);
}

TEST_F(discriminant_test, wrong_choices_come_back_without_limit) {
    clock_for_row(1);
    plan pl;
    // When these keys run out, answer() falls back to the right choice, so the formula is right at
    // try 6 and the number of solutions at try 4.
    pl.keys[q_formula] = {"1", "3", "1", "3", "3"};
    pl.keys[q_count] = {"3", "1", "1"};
    pl.at_end = {};
    std::vector<std::string> wrong_boxes;
    int questions_again = 0;
    std::int16_t status = 1;
    pl.watch = [&](const moment& m) {
        const bool choice = m.q == q_formula || m.q == q_count;
        // Must match the lengths of the two key lists above, or the right answer's box would be
        // checked as a wrong one.
        const int wrong_tries = m.q == q_formula ? 5 : 3;
        if (choice && m.box && m.try_no <= wrong_tries) {
            wrong_boxes.push_back(p.text(62, 4, 10) + "|" + p.text(62, 5, 8));
            EXPECT_EQ(p.attr(62, 4), 0x40);
            EXPECT_EQ(p.text(13, 22, 24), press_enter);
            EXPECT_EQ(status, 1);
        }
        if (choice && !m.box && m.try_no > 1) {
            ++questions_again;
            EXPECT_FALSE(showing("is Fout!"));
            EXPECT_EQ(p.text(12, 22, 55), choice_prompt);
            EXPECT_EQ(p.bg(75, 5), 0);
            if (m.q == q_formula) {
                EXPECT_EQ(p.fg(18, 12), 14);
            }
            if (m.q == q_count) {
                EXPECT_EQ(p.fg(27, 8), 15);  // the D line stays white
            }
        }
        if (m == moment{q_formula, 6, true}) {
            EXPECT_EQ(p.text(62, 4, 11), "Antwoord 2 ");
        }
        return false;
    };
    EXPECT_FALSE(run_exercise(pl, status));
    EXPECT_EQ(wrong_boxes, (std::vector<std::string>{"Antwoord 1|is Fout!", "Antwoord 3|is Fout!", "Antwoord 1|is Fout!",
                                                     "Antwoord 3|is Fout!", "Antwoord 3|is Fout!", "Antwoord 3|is Fout!",
                                                     "Antwoord 1|is Fout!", "Antwoord 1|is Fout!"}));
    // Five returns to the formula and three to the number of solutions.
    EXPECT_EQ(questions_again, 8);
    EXPECT_TRUE(showing("Nog een keer deze oefening? (J/N)"));
}

TEST_F(discriminant_test, the_formula_is_asked_once_per_visit_from_the_menu) {
    clock_for_row(1);
    plan pl;
    // The first visit has two rounds and the second has one. The lower-case n must end a visit
    // just as N does.
    pl.at_end = {"J", "n", "N"};
    std::vector<question> after_c;
    bool after_box_of_c = false;
    int fresh_screens = 0;
    pl.watch = [&](const moment& m) {
        // Records the first question after the box of c in each round, which is where the formula
        // is either asked or skipped.
        if (after_box_of_c && !m.box) {
            after_c.push_back(m.q);
            after_box_of_c = false;
        }
        if (m == moment{q_c, 1, true}) after_box_of_c = true;
        if (m == moment{q_a, 1}) {
            ++fresh_screens;
            EXPECT_EQ(p.text(51, 12, 8), " a = ?  ");
            EXPECT_EQ(p.text(51, 13, 8), "        ");
        }
        return false;
    };
    EXPECT_EQ(run_from_menu(pl, 2), 7);
    EXPECT_EQ(fresh_screens, 3);
    // Round two of the first visit goes straight to the sums, and the new visit asks for the
    // formula again.
    EXPECT_EQ(after_c, (std::vector<question>{q_formula, q_b2, q_formula}));
    EXPECT_EQ(exercise2_status, 0);
}

TEST_F(discriminant_test, help_keeps_the_typed_characters_and_rebuilds_the_screen) {
    struct {
        const char* name;
        int row;
        moment at;
        std::string before;  // typed before F1
        bool theory;         // F1 again in the help box
        std::string after;   // typed after the help
        const char* praise;  // the box's line at (62, 5)
        bool semicolon;      // a typed ';' in place of F1, both times: it shares F1's code
    } cases[] = {
        {"while typing a", 2, {q_a, 1}, "-", true, "2\r", "  Goed!", false},
        {"at the formula question", 1, {q_formula, 1}, "", false, "2", "is goed", false},
        {"while typing the second factor of b²", 2, {q_b2, 1}, "-3\r-", false, "3\r9\r", "  Goed!", false},
        {"at the number of solutions", 1, {q_count, 1}, "", true, "2", "  Goed!", false},
        {"semicolon while typing a", 2, {q_a, 1}, "-", true, "2\r", "  Goed!", true},
        {"semicolon at the number of solutions", 1, {q_count, 1}, "", false, "2", "  Goed!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        clock_for_row(c.row);
        const auto f1 = [&] { c.semicolon ? p.type(";") : p.press(ext::f1); };
        plan pl;
        // Follows the case through its steps: 0 waits for the question, 1 has typed the first
        // part, 2 has asked for help, 3 has left the help box and 4 has typed the rest. It is
        // checked at the end, so a case that gets stuck fails.
        int stage = 0;
        screen_copy before{};
        std::string help_footer, help_first, page_label, box_after;
        bool help_box = false;
        pl.watch = [&](const moment& m) {
            if (stage == 0 && m == c.at) {
                stage = 1;
                // With nothing to type first, control falls through to the next step in this same
                // call.
                if (!c.before.empty()) {
                    p.type(c.before);
                    return true;
                }
            }
            // Compares the question but not the try, because typing part of an answer has already
            // made current() count the question again.
            if (stage == 1 && m.q == c.at.q && !m.box) {
                // Taken with the first part of the answer on screen, so the comparison after the
                // help covers those characters as well.
                before = snapshot();
                f1();
                stage = 2;
                return true;
            }
            if (stage == 2 && m.q == q_help) {
                help_footer = p.text(14, 19, 39);
                help_first = p.text(14, 7, 52);
                help_box = p.ch(10, 5) == 201 && p.ch(70, 17) == 188 && p.attr(40, 10) == 0x30;
                if (c.theory) f1();
                else p.esc();
                stage = 3;
                return true;
            }
            // The stage stays at 3 here. The next step is taken when the question itself is back,
            // and any help box met on the way is closed by act().
            if (stage == 3 && m.q == q_theory) {
                page_label = p.text(68, 2, 5);
                p.esc();
                return true;
            }
            if (stage == 3 && m.q == c.at.q && !m.box) {
                // Every character back; colours too, except that nothing blinks any more.
                const screen_copy after = snapshot();
                int differing = 0;
                for (int col = 1; col <= 80; ++col)
                    for (int row = 1; row <= 25; ++row) {
                        // Masking with 0x7F takes off the blink bit, so a waiting field saved as
                        // 0x9E is expected back as 0x1E.
                        const cell want{before[col][row].ch, static_cast<std::uint8_t>(before[col][row].attr & 0x7F)};
                        if (!(after[col][row] == want)) ++differing;
                    }
                EXPECT_EQ(differing, 0) << p.dump();
                EXPECT_FALSE(p.last_view().cursor_visible);
                // The Esc that closed the help or the theory must not be left behind as a request
                // to leave the exercise.
                EXPECT_EQ(escape_pressed, 0);
                // Completes the answer begun before the help: "-" and then "2" must be read
                // together as -2.
                p.type(c.after);
                stage = 4;
                return true;
            }
            if (stage == 4 && m.box) {
                box_after = p.text(62, 5, 7);
                return true;  // stop
            }
            return false;
        };
        std::int16_t status = 1;
        EXPECT_FALSE(run_exercise(pl, status));
        EXPECT_EQ(stage, 4);
        EXPECT_EQ(help_footer, "    [Esc] = terug       [F1] = theorie ");
        EXPECT_EQ(help_first, "In oefening2 reken je stap voor stap de discriminant");
        EXPECT_TRUE(help_box);
        if (c.theory) {
            EXPECT_EQ(page_label, "blz.3");
        }
        // The answer made of the characters from before and after the help is right.
        EXPECT_EQ(box_after, c.praise);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(discriminant_test, esc_paths_set_the_status_and_the_menu_colour) {
    // Where Esc is pressed at a box, the exercise may notice it only at a later input or drop it
    // altogether. The text on screen at the return shows which of these happened.
    struct esc_case {
        const char* name;
        plan pl;
        std::int16_t status;
        const char* at_return;  // still on screen when the exercise returned
    };
    auto with_keys = [](question q, std::string keys) {
        plan pl;
        pl.keys[q] = {std::move(keys)};
        return pl;
    };
    // Works on its own copy of the plan, so a plan with wrong tries can be combined with an Esc
    // without being changed itself.
    auto esc_at = [](moment m, plan pl = {}) {
        pl.esc_at = m;
        return pl;
    };
    plan wrong_a;
    // Reaches the end question with one mistake made, to show that Esc there keeps the status that
    // the answers have earned.
    wrong_a.wrong[q_a] = 1;
    plan wrong_b2;
    wrong_b2.wrong[q_b2] = 3;
    esc_case cases[] = {
        {"in a coefficient field", esc_at({q_a, 1}), 1, "Hoe groot is a ?"},
        {"at a praise box, seen by the next field", esc_at({q_a, 1, true}), 1, " b = ?"},
        {"at the formula question", esc_at({q_formula, 1}), 1, "is de discriminant"},
        {"at a wrong-choice box, which stays up", esc_at({q_formula, 1, true}, with_keys(q_formula, "1")), 1,
         "is Fout!"},
        {"at the right-2 box, seen by the first sum", esc_at({q_formula, 1, true}), 1, "b² = ?  x ?"},
        {"in a sum field", with_keys(q_4ac, "1\r\x1b"), 1, "4ac = 4 x 1  x ?"},
        {"at a last-try box, seen by the next sum", esc_at({q_b2, 3, true}, wrong_b2), 1, "4ac = 4 x ?"},
        {"at the D praise box, cleared by the choice", esc_at({q_d, 1, true}), 0, "Nog een keer"},
        {"at the number of solutions", esc_at({q_count, 1}), 1, "Hoeveel oplossingen"},
        {"at a wrong-choice box there", esc_at({q_count, 1, true}, with_keys(q_count, "3")), 1, "is Fout!"},
        {"at the right-4 box, cleared by the end question", esc_at({q_count, 1, true}), 0, "Nog een keer"},
        {"at the end question", esc_at({q_end, 1}), 0, "Nog een keer"},
        {"at the end question after a wrong answer", esc_at({q_end, 1}, wrong_a), 1, "Nog een keer"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        clock_for_row(1);
        exercise2_status = c.status == 0 ? 1 : 0;  // the opposite of what the visit must leave
        bool returned = false, at_menu = false;
        std::string screen_at_return;
        bool shown_at_return = false;
        int menus = 0;
        // Does not use run_from_menu(), because the screen has to be examined between the return
        // of the exercise and the next drawing of the menu.
        p.next = [&] {
            if (showing("Kies uit de volgende 3 oefeningen")) {
                // The first menu gets its key and the second stops the run, which leaves it on
                // screen in its final colours.
                if (menus++ > 0) return false;
                p.type("2");
                return true;
            }
            return act(c.pl);
        };
        p.run([&] {
            std::uint8_t choice = 0;
            exercise_menu(choice);
            run_exercise_discriminant(exercise2_status);
            returned = true;
            shown_at_return = showing(c.at_return);
            // Kept for the failure message, because the menu drawn next replaces this screen.
            screen_at_return = p.dump();
            exercise_menu(choice);
            at_menu = true;
        });
        EXPECT_TRUE(returned);
        EXPECT_FALSE(at_menu);  // stopped at the menu's key
        EXPECT_EQ(menus, 2);
        EXPECT_TRUE(shown_at_return) << screen_at_return;
        // act() empties this when it presses the Esc. The case that types Esc among its answer
        // keys never sets it and passes here as well.
        EXPECT_FALSE(c.pl.esc_at) << "the Esc was never pressed";
        EXPECT_EQ(exercise2_status, c.status);
        // Item 2 must have one colour on both rows, grey after a visit with status 0 and yellow
        // otherwise.
        EXPECT_EQ(p.fg(16, 11), c.status == 0 ? 7 : 14);
        EXPECT_EQ(p.fg(16, 12), c.status == 0 ? 7 : 14);
    }
}

}  // namespace
