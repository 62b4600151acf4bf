// SPDX-License-Identifier: GPL-3.0-or-later
#include "exercises/discriminant.hpp"

#include <functional>
#include <string>
#include <string_view>

#include "drill/abc.hpp"
#include "drill/boxes.hpp"
#include "drill/entry.hpp"
#include "drill/equation_bank.hpp"
#include "drill/judge.hpp"
#include "drill/tones.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "theory/help_screen.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;
// Takes the pupil through the discriminant of one drawn equation after another: reading off a, b
// and c, choosing the formula, working out b², 4ac and D, and choosing the number of solutions.
// discriminant_drill::equation runs these stages in a fixed order, and a stage that returns false
// ends the exercise. They share the drawn equation with its values, phase_, which tells the help
// what layout to rebuild, and the caller's status, which starts at 0 and goes to 1 on a wrong try
// or on Esc during a question.
constexpr int blinking_yellow = 142;

// The three screen layouts, by phase; the help repaints the one that is showing.
struct layout {
    // Both rectangles are in screen coordinates, while text inside them is placed relative to the
    // selected window.
    pc::rect main;
    pc::rect bar;
};
constexpr layout given_layout{{7, 2, 70, 19}, {13, 21, 62, 23}};   // 1: a, b and c
constexpr layout choice_layout{{7, 2, 70, 19}, {10, 21, 67, 23}};  // 2: formula, number of solutions
constexpr layout sums_layout{{7, 2, 70, 20}, {13, 22, 62, 24}};    // 3: b², 4ac and D

// Phase 2 serves two screens, the formula question and the number of solutions, because both use
// the choice layout.
const layout& layout_of(int phase) { return phase == 1 ? given_layout : phase == 2 ? choice_layout : sums_layout; }

constexpr pc::rect again_window{11, 21, 66, 23};  // inside the choice bar's frame

const std::string type_prompt = " Tik een getal in en druk op [Enter] (F1=hulp) ";
const std::string choice_prompt = " Kies het juiste antwoord en druk op [Enter] (F1=hulp) ";
const std::string press_enter = "         Druk op [Enter]";

const std::string solution_options[] = {
    "         1: 1 oplossing",
    "         2: 2 oplossingen",
    "         3: geen oplossing",
};
// The key is a character, so '1' gives row 12, '2' row 14 and '3' row 16.
int option_row(std::uint8_t key) { return 10 + 2 * (key - '0'); }


// The position counts within the window selected last, so callers select theirs first. The colour
// stays set afterwards.
void paint_at(int col, int row, std::string_view text, int color = yellow) {
    pc::set_text_color(color);
    pc::go_to(col, row);
    pc::put(text);
}

void black_screen() {
    select_window(full_screen, yellow, black);
    pc::clear_window();
}

std::string number(int v) { return std::to_string(v); }

const std::string help_lines[] = {
    "In oefening2 reken je stap voor stap de discriminant",
    "uit. De discriminant bepaalt hoeveel oplossingen een",
    "tweedegraadsvergelijking heeft.",
    "",
    "Eerst bepaal je a, b en c van de algemene vergelijking",
    "ax² + bx + c = 0. Dan bereken je b², 4ac en daarmee"_cp437,
    "D = b² - 4ac. Tot slot zeg je hoeveel oplossingen de"_cp437,
    "vergelijking heeft: twee als D > 0, één als D = 0 en"_cp437,
    "geen als D < 0.",
};

const help_screen help{
    {10, 5, 70, 17},
    "    [Esc] = terug       [F1] = theorie ",
    14,
    19,
    [] {
        int row = 3;
        for (const std::string& line : help_lines) paint_at(5, row++, line, black);
    },
    3,
};

// One object serves one run of the exercise. formula_asked_ and the status last over all its
// equations, while the equation, its values, phase_ and repaint_ are set anew for each. It writes
// the status through a reference, so the caller's variable must outlive it.
class discriminant_drill {
public:
    explicit discriminant_drill(std::int16_t& status) : status_(status) {}

    void run() {
        // Set once per run and not per equation, so a fault in the first equation still counts
        // after a faultless second one.
        status_ = 0;
        pc::seed_random_from_clock();
        formula_asked_ = false;
        // The condition does the work: each call handles a whole equation and tells whether
        // another is wanted.
        while (equation()) {
        }
    }

private:
    // One equation from the draw to the end-of-equation question; false: leave the exercise.
    bool equation() {
        phase_ = 1;
        repaint_ = {};
        black_screen();
        escape_pressed = 0;
        // Each draw is made from the whole list, so an equation can come back within a run.
        equation_ = pick_equation(equation_list::discriminant);
        values_ = abc_of(equation_);
        draw_given_screen();
        if (!coefficients()) return false;
        // The formula question is put with the first equation only; later ones go straight from
        // the coefficients to the sums.
        if (!formula_asked_ && !formula()) return false;
        if (!sums()) return false;
        if (!number_of_solutions()) return false;
        return again();
    }

    // This exercise keeps no error count, hence the empty first pointer. Because status_ is a
    // reference, even this const method can hand out a writable pointer to it.
    drill_books books() const { return {nullptr, &status_}; }

    // Bundles what a feedback box needs: the window it lies over, the bar with the press-Enter
    // text and the books for a wrong try. The bar column differs because the choice bar starts
    // further left than the others.
    box_place place(const layout& l, int bar_col) const {
        return {l.main, prompt_bar{.window = l.bar, .col = bar_col, .row = 2, .text = press_enter}, books()};
    }
    box_place given_place() const { return place(given_layout, 6); }
    box_place choice_place() const { return place(choice_layout, 4); }
    box_place sums_place() const { return place(sums_layout, 6); }

    void show_help() {
        const console_snapshot before = show_help_screen(help);
        // phase_ must match the screen in view, or the help would rebuild the wrong windows; each
        // stage therefore sets it before its first key read.
        const layout& l = layout_of(phase_);
        rebuild_after_help(before, {l.main, l.bar});
        if (repaint_) {
            repaint_();
            // The repaint selects a window, moves the cursor and changes the colour, so the saved
            // console state is put back after it.
            restore_console(before);
        }
    }

    // A field at (col, row) of the main window, announced by a blinking "?". False on Esc,
    // with the status already set by the field.
    bool read_answer(int col, int row, int length, std::string& typed) {
        select_window(layout_of(phase_).main);
        paint_at(col, row, "?", blinking_yellow);
        pc::set_text_color(yellow);
        // Painting the "?" has moved the cursor on; it goes back so that typing starts on the
        // mark, in steady yellow.
        pc::go_to(col, row);
        return read_integer(typed, entry_field{.length = length,
                                               .text_cap = 3,
                                               .full_field_beep = false,
                                               .help = [this] { show_help(); },
                                               .on_escape = [this] { status_ = 1; }});
    }

    // One of 1, 2 and 3; F1 opens the help and the key is read again. False on Esc.
    bool choose(std::uint8_t& key) {
        for (;;) {
            hide_cursor();
            // Esc is returned as well, although the set does not name it.
            key = read_key(key_set{'1', '2', '3', keys::f1});
            if (key == keys::esc) {
                status_ = 1;
                return false;
            }
            if (key != keys::f1) return true;
            show_help();
        }
    }

    // False when Esc ended its wait: the box then stays up and the exercise leaves at once.
    bool wrong_choice(std::uint8_t key) {
        // Set before the box appears, so the fault counts even when Esc ends the wait.
        status_ = 1;
        feedback_box box = wrong_box(choice_place());
        box.lines = {{3, 2, std::string("Antwoord ") + static_cast<char>(key)}, {3, 3, "is Fout!"}};
        box.close_on_escape = false;
        show_box(box);
        return escape_pressed != 1;
    }

    void write_prompt(const pc::rect& bar, const std::string& text) {
        select_window(bar);
        paint_at(3, 2, text);
    }

    void draw_given_screen() {
        black_screen();
        open_framed_window(given_layout.bar);
        paint_at(3, 2, type_prompt);
        draw_given_equation(equation_);
    }

    bool coefficients() {
        // The pointers refer to the texts inside equation_, which stays unchanged until the next
        // draw.
        const std::string* texts[] = {&equation_.a_text, &equation_.b_text, &equation_.c_text};
        for (int q = 1; q <= 3; ++q) {
            const std::string& expected = *texts[q - 1];
            const std::string letter(1, "abc"[q - 1]);
            const int row = 10 + q;
            bool right = false;
            for (int tries = 1; tries <= 3 && !right; ++tries) {
                select_window(given_layout.main);
                paint_at(19, 13, " " + letter);
                paint_at(45, row, " " + letter + " =");
                // Four characters wide, to cover an earlier answer of up to three characters.
                paint_at(50, row, "?   ", blinking_yellow);
                std::string typed;
                if (!read_answer(50, row, 3, typed)) return false;
                right = judge_as_text(typed, expected);
                if (right) break;
                // Tries 1 and 2 get the wrong-answer box, and the third shows the right
                // coefficient.
                if (tries < 3) show_wrong_coefficient(q, equation_, given_place());
                else show_right_coefficient(q, equation_, given_place());
            }
            select_window(given_layout.main);
            // Written after a right answer and after three wrong ones alike, so the next question
            // always starts with the correct coefficient in view.
            paint_at(50, row, expected + "  ");
            if (right) show_good(given_place());
        }
        return true;
    }

    bool formula() {
        phase_ = 2;
        // Set on entry; equation() reads it to ask this question once per run.
        formula_asked_ = true;
        const std::string root(1, static_cast<char>(root_sign));
        const std::string right_option = "2:   D =   b² - 4ac"_cp437;
        open_framed_window(choice_layout.main);
        paint_at(7, 3, "Van de vergelijking   ax² + bx + c = 0"_cp437);
        paint_at(7, 5, "is de discriminant D  gelijk aan  ");
        paint_at(12, 9, "1:   D = " + root + " (b² - 4ac)"_cp437);
        paint_at(12, 11, right_option);
        paint_at(12, 13, "3:   D = -b ± "_cp437 + root + " (b² - 4ac)"_cp437);
        open_framed_window(choice_layout.bar);
        paint_at(3, 2, choice_prompt);
        // There is no limit on tries here: the question returns until 2 is chosen or Esc is
        // pressed.
        for (;;) {
            std::uint8_t key = 0;
            if (!choose(key)) return false;
            if (key == '2') break;
            if (!wrong_choice(key)) return false;
        }
        select_window(choice_layout.main);
        // The same string at the same position as before, so only its colour changes.
        paint_at(12, 11, right_option, white);
        // Left standing: the calculation screen clears it.
        feedback_box box = good_box(choice_place());
        box.lines = {{3, 2, "Antwoord 2 "}, {3, 3, "is goed!"}};
        box.close = false;
        show_box(box);
        return true;
    }

    // The last-try box of a sum: the right sum, and only the covered part of the main window
    // written back, so the prompt bar needs its text again afterwards.
    feedback_box right_sum_box(pc::rect window, int col, const std::string& sum) const {
        feedback_box box = wrong_box(sums_place());
        box.window = window;
        box.lines = {{col, 2, " Fout!"}, {col, 4, " Het juiste antwoord is"}, {col, 6, sum}};
        // The books are copied into the callback, so the tone does not depend on this object when
        // it runs.
        box.tone = [books = books()] { final_wrong_tone(books); };
        box.close_fills = close_fills_for(window, sums_layout.main);
        // The part written back stops at the main window's right edge, column 70, although the
        // boxes made here run on to column 80.
        box.close_restore = pc::rect{window.left, 3, sums_layout.main.right, 10};
        return box;
    }

    // The sums' single frame grows by two rows: the old bottom edge erased first.
    void grow_frame(int erase_row, int bottom) {
        // erase_row counts within the main window, which starts at screen row 2, while bottom is a
        // screen row: erasing row 14 clears screen row 15, where the frame drawn by sums() ended.
        select_window(sums_layout.main);
        paint_at(10, erase_row, std::string(40, ' '));
        draw_single_frame(17, 13, 48, bottom);
        // A feedback box can have left its press-Enter text in the bar, so the typing prompt is
        // written again.
        write_prompt(sums_layout.bar, type_prompt);
    }

    bool sums() {
        phase_ = 3;
        black_screen();
        open_framed_window(sums_layout.bar);
        paint_at(3, 2, type_prompt);
        open_framed_window(sums_layout.main);
        paint_at(5, 3, "       Bereken van de vergelijking  ");
        paint_at(5, 5, std::string(10, ' ') + equation_.display);
        paint_at(5, 8, "       de discriminant"_cp437 + "  D = b² - 4ac"_cp437);
        draw_single_frame(17, 13, 48, 15);
        if (!b_squared()) return false;
        grow_frame(14, 17);
        if (!four_ac()) return false;
        grow_frame(16, 19);
        return discriminant();
    }

    bool b_squared() {
        const abc_values& v = values_;
        for (int tries = 1; tries <= 3; ++tries) {
            // The whole question is painted anew for each try, which wipes the answers of the one
            // before.
            select_window(sums_layout.main);
            paint_at(13, 13, "    b² = "_cp437);
            paint_at(22, 13, "? ", blinking_yellow);
            paint_at(24, 13, " x ?  =  ?  ");
            std::string first, second, product;
            if (!read_answer(22, 13, 2, first) || !read_answer(27, 13, 2, second) ||
                !read_answer(33, 13, 3, product))
                return false;
            // All three answers must be right, and the factors carry their sign: for b = -3 only
            // -3 x -3 = 9 passes, not 3 x 3 = 9.
            if (judge_as_whole(first, v.b) && judge_as_whole(second, v.b) && judge_as_whole(product, v.b_squared)) {
                show_good(sums_place());
                return true;
            }
            if (tries < 3) show_wrong(sums_place());
        }
        const std::string b = number(v.b);
        show_box(right_sum_box({53, 3, 80, 9}, 4, " b² = "_cp437 + b + " x " + b + " = " + number(v.b_squared)));
        select_window(sums_layout.main);
        // The right sum takes the place of the question, so the pupil has it in view when working
        // out D.
        paint_at(13, 13, "    b² = "_cp437 + b + " x " + b + " = " + number(v.b_squared) + std::string(7, ' '));
        write_prompt(sums_layout.bar, type_prompt);
        return true;
    }

    bool four_ac() {
        const abc_values& v = values_;
        for (int tries = 1; tries <= 3; ++tries) {
            select_window(sums_layout.main);
            // The part up to "4 x" is painted once; later tries renew only the text from column 26
            // on, where the first question mark stands.
            if (tries == 1) paint_at(13, 15, "   4ac = 4 x ?  x ?  = ?   ");
            paint_at(26, 15, "? ", blinking_yellow);
            paint_at(28, 15, " x ?  = ?  ");
            std::string first, second, product;
            if (!read_answer(26, 15, 2, first) || !read_answer(31, 15, 2, second) ||
                !read_answer(36, 15, 3, product))
                return false;
            // a and c in either order.
            const bool factors = (judge_as_whole(first, v.a) && judge_as_whole(second, v.c)) ||
                                 (judge_as_whole(first, v.c) && judge_as_whole(second, v.a));
            // The product keeps its sign: for a = 2 and c = -3 both 2 x -3 and -3 x 2 pass, with
            // -24.
            if (factors && judge_as_whole(product, v.four_ac)) {
                show_good(sums_place());
                return true;
            }
            if (tries < 3) show_wrong(sums_place());
        }
        const std::string sum = "4 x " + number(v.a) + " x " + number(v.c) + " = " + number(v.four_ac);
        feedback_box box = right_sum_box({53, 3, 80, 9}, 4, " 4ac = " + sum);
        // Closing writes back only part of the main window, so the bar gets its typing prompt
        // here.
        box.after_close = [this] { write_prompt(sums_layout.bar, type_prompt); };
        show_box(box);
        select_window(sums_layout.main);
        paint_at(13, 15, "   4ac = " + sum + "  ");
        return true;
    }

    bool discriminant() {
        const abc_values& v = values_;
        for (int tries = 1; tries <= 3; ++tries) {
            select_window(sums_layout.main);
            paint_at(13, 17, "     D = ?   ");
            std::string typed;
            if (!read_answer(22, 17, 3, typed)) return false;
            if (judge_as_whole(typed, v.discriminant)) {
                show_good(sums_place());
                return true;
            }
            if (tries < 3) show_wrong(sums_place());
        }
        // The brackets keep a negative b readable: a = 2, b = -5 and c = -3 give "D = (-5)² -
        // 4.2.-3 = 49".
        feedback_box box = right_sum_box({51, 3, 80, 9}, 3,
                                         " D = ("_cp437 + number(v.b) + ")² - 4."_cp437 + number(v.a) + "." +
                                             number(v.c) + " = " + number(v.discriminant));
        box.after_close = [this] { write_prompt(sums_layout.bar, type_prompt); };
        show_box(box);
        // Three wrong tries do not end the exercise: the fault stays in the status, and the next
        // screen shows the right D.
        return true;
    }

    // The equation and the value of D, in white; written again after the help.
    void write_white_items() {
        select_window(choice_layout.main);
        paint_at(30, 3, equation_.display, white);
        const std::int16_t d = values_.discriminant;
        // Only a D other than 0 gets a comparison: 49 is written as "49 > 0" and 0 just as "0".
        paint_at(5, 7, "           D  = " + number(d) + (d > 0 ? " > 0 " : d < 0 ? " < 0 " : ""), white);
    }

    bool number_of_solutions() {
        // Back to the choice layout, before the first key read can call the help.
        phase_ = 2;
        black_screen();
        open_framed_window(choice_layout.main);
        paint_at(5, 3, "    Van de vergelijking  " + equation_.display + "  is  ");
        paint_at(5, 5, "    de discriminant dus gelijk aan ");
        write_white_items();
        // From here F1 can open the help, whose rebuild would otherwise leave the equation and D
        // in yellow.
        repaint_ = [this] { write_white_items(); };
        select_window(choice_layout.main);
        paint_at(5, 10, "    Hoeveel oplossingen heeft de vergelijking?");
        for (std::uint8_t k = '1'; k <= '3'; ++k) paint_at(5, option_row(k), solution_options[k - '1']);

        const std::int16_t d = values_.discriminant;
        // A D of 49 makes '2' the right key, 0 makes it '1' and -7 makes it '3'.
        const std::uint8_t right_key = d > 0 ? '2' : d == 0 ? '1' : '3';
        std::uint8_t key = 0;
        for (;;) {
            // Framed again in each round, because a wrong-answer box uses this bar for its own
            // text.
            open_framed_window(choice_layout.bar);
            paint_at(3, 2, choice_prompt);
            if (!choose(key)) return false;
            if (key == right_key) break;
            if (!wrong_choice(key)) return false;
        }
        // The question is answered and the help can no longer be opened, so the repaint is
        // dropped.
        repaint_ = {};

        // A local copy, so the changes to its bar affect this one box.
        box_place at = choice_place();
        at.bar.col = 3;
        at.bar.text = " " + press_enter;
        at.bar.clear = false;  // framed over the question's text
        feedback_box box = good_box(at);
        // One callback serves both moments, so the chosen line is white while the box stands and
        // after it closes. The reference to the line is sound because the options array lives as
        // long as the program.
        box.after_bar = box.after_close = [row = option_row(key), &line = solution_options[key - '1']] {
            select_window(choice_layout.main);
            paint_at(5, row, line, white);
        };
        show_box(box);
        return true;
    }

    // True for another equation.
    bool again() {
        select_window(again_window);
        // The trailing blanks cover what is left of the longer text that stood in the bar.
        paint_at(3, 2, "      Nog een keer deze oefening? (J/N)               ");
        hide_cursor();
        const std::uint8_t key = read_key(key_set::of("JNjn"));
        // N and Esc both give false and end the run; neither changes the status here.
        return key == 'J' || key == 'j';
    }

    std::int16_t& status_;
    equation_entry equation_;
    abc_values values_{};
    int phase_ = 1;
    // Kept over all equations of a run and cleared only in run().
    bool formula_asked_ = false;
    std::function<void()> repaint_;  // white items the help's rebuild turns yellow
};

}  // namespace

// The drill exists just for this call and writes the status as it goes, so the caller finds the
// result there on return.
void run_exercise_discriminant(std::int16_t& status) { discriminant_drill(status).run(); }
