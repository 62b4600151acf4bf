// SPDX-License-Identifier: GPL-3.0-or-later
#include "exercises/solve.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drill/abc.hpp"
#include "drill/boxes.hpp"
#include "drill/entry.hpp"
#include "drill/judge.hpp"
#include "drill/numbers.hpp"
#include "drill/tones.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "theory/help_screen.hpp"
#include "shell/kit.hpp"
#include "shell/page_viewer.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;
// A PC text attribute blinks when 128 is added to its colour number, so light red 12 becomes 140,
// yellow 14 becomes 142 and white 15 becomes 143.
constexpr int blinking_light_red = 140;
constexpr int blinking_yellow = 142;
constexpr int blinking_white = 143;

// Left, top, right and bottom in cells of the screen, while write_at counts from the corner of the
// selected window: cell (1, 1) of main_window is screen cell (7, 2). draw_single_frame takes
// screen cells, so both ways of counting meet in one function.
constexpr pc::rect main_window{7, 2, 70, 19};
constexpr pc::rect prompt_window{13, 21, 62, 23};
constexpr pc::rect statistics_window{7, 2, 67, 17};
constexpr pc::rect question_window{11, 19, 61, 21};

const std::string prompt_text = "Tik een getal in en druk op [Enter] (F1=hulp)";

// The row of the screen where every computed step asks its question.
constexpr int question_row = 13;


// In another colour; the text colour is yellow again afterwards.
void write_in(int color, int col, int row, std::string_view text) {
    pc::set_text_color(color);
    write_at(col, row, text);
    pc::set_text_color(yellow);
}


std::string num(int value) { return std::to_string(value); }


// Leaves the whole screen selected as the window, so a caller has to open or select its own window
// before it writes with window coordinates.
void black_screen() {
    select_window({1, 1, pc::screen_cols, pc::screen_rows}, yellow, black);
    pc::clear_window();
}

void draw_prompt_bar() {
    open_framed_window(prompt_window);
    write_at(3, 2, prompt_text);
}

// The bar said "Druk op [Enter]" while a box waited; the next question says what to do again.
void rewrite_prompt() {
    select_window(prompt_window, yellow, blue);
    write_at(3, 2, prompt_text);
    // main_window has to be selected last, because the question that follows writes with its
    // coordinates.
    select_window(main_window, yellow, blue);
}

// The screen of one equation: its row, its worked values and the books its wrong tries go to.
struct solve_run {
    equation_entry equation;
    abc_values v;
    // Starts at 0 for each equation and feeds the statistics, whereas status belongs to the caller
    // and gathers the wrong answers of the whole visit.
    std::uint16_t errors = 0;
    std::int16_t& status;

    // Hands out pointers into this run, so the run has to outlive the box that uses the place.
    box_place place() { return {.books = {&errors, &status}}; }
    // The help callback keeps `this`, so a field must not be used after the run it came from is
    // gone.
    entry_field field(int length) const {
        return {.length = length, .help = [this] { solve_help(equation); }};
    }
    // Esc at a question: the visit ends with the exercise still open.
    bool escaped() {
        // The false is meant to be returned onward by the asking functions: it ends the step loops
        // of solve_one_equation, and the visit closes with status 1 even if no answer was wrong.
        status = 1;
        return false;
    }
};

// --- the given screen and the coefficients ---

void draw_given_screen(const equation_entry& equation) {
    black_screen();
    draw_prompt_bar();
    draw_given_equation(equation);
}

// Coefficient q (1 a, 2 b, 3 c), judged as text; the right text stands there afterwards.
bool ask_coefficient(solve_run& run, int q) {
    // q must be 1 to 3, because it indexes the three letters and sets the row: 1 gives 'a' on row
    // 11, 3 gives 'c' on row 13.
    const std::string letter(1, "abc"[q - 1]);
    const std::string& expected =
        q == 1 ? run.equation.a_text : q == 2 ? run.equation.b_text : run.equation.c_text;
    const int row = 10 + q;
    // The loop has no condition of its own and is left by Esc, by a right answer or by the third
    // wrong one. The last two both return true, so a pupil who fails three times still goes on to
    // the next question.
    for (int tries = 1;; ++tries) {
        write_at(19, 13, " " + letter);
        write_at(45, row, " " + letter + " =");
        write_in(blinking_yellow, 50, row, "?   ");
        pc::go_to(50, row);
        std::string typed;
        if (!read_integer(typed, run.field(3))) return run.escaped();
        const bool right = judge_as_text(typed, expected);
        if (!right && tries < 3) {
            show_wrong_coefficient(q, run.equation, run.place());
            continue;
        }
        if (!right) show_right_coefficient(q, run.equation, run.place());
        // The two blanks wipe what a longer answer left behind: after -12 was typed, an expected 5
        // fills the same three cells as one digit and two blanks.
        write_at(50, row, expected + "  ");
        if (right) good_chirp();
        return true;
    }
}

// --- the solving screen and the whole-number steps ---

void draw_solving_screen(const equation_entry& equation) {
    black_screen();
    draw_prompt_bar();
    // Opened after the prompt bar, so that main_window is the selected window for the texts below
    // and for the first question.
    open_framed_window(main_window);
    write_at(4, 3, "  Gegeven    " + equation.display);
    // The columns of these three rows are fixed points for the later steps: -b stands at 25, b² at
    // 35, 4ac at 40, the bar ends at 43 and 2a starts at 34. Whoever moves a text here has to
    // change the numbers in formula_steps as well.
    write_at(4, 7, "                     -b  ±  "_cp437 + root_text() + "( b² - 4ac ) "_cp437);
    write_at(4, 8, "  Bereken     x1,2 = ─────────────────── "_cp437);
    write_at(4, 9, "                              2a     ");
    write_at(4, 13, "  Hoe groot is   ");
    // Screen rows 13 to 15 put the middle of the frame on screen row 14, which is row 13 of
    // main_window, the question row.
    draw_single_frame(40, 13, 58, 15);
}

// One computed step: its texts on row 13, where its answer goes, and what it does to the formula.
struct whole_step {
    int question_col;
    std::string question;
    int equals_col;
    std::string equals;
    int answer_col;
    std::int16_t expected;
    std::string label;
    // May be empty, which ask_whole tests before the call; `update` is called without a test and
    // must be set in every step.
    std::function<void()> at_start;  // the symbol in the formula written anew
    std::function<void()> update;    // the formula with the value in place of the symbol
    // False for the first step, since its prompt bar has just been drawn together with the screen.
    bool rewrite_prompt = true;
};

// The value written where the symbol was: its cells blanked first.
std::function<void()> replace(int col, int row, int width, int value_col, std::int16_t value) {
    // Captures by value, because the steps outlive the call that makes them. With (40, 7, 3, 40,
    // 24) the three cells of 4ac are blanked and 24 is written at column 40.
    return [=] {
        write_blanks(col, row, width);
        write_at(value_col, row, num(value));
    };
}

// The fraction bar of row 8 ends at `last` from now on and the denominator "2a" stands at `col`.
void shorten_fraction(int last, int bar_end, int old_col, int col) {
    // With (38, 43, 34, 30) the bar loses its cells 39 to 43, and 2a disappears from column 34 and
    // comes back at 30, near the middle of the shorter bar.
    write_blanks(last + 1, 8, bar_end - last);
    write_blanks(old_col, 9, 2);
    write_at(col, 9, "2a");
}

// The order is fixed, because each step edits the formula as the previous one left it. For a = 1,
// b = -5, c = 6 the answers are 5, 25, 24, 1, 1 and 2. A negative 4ac is put in brackets in the
// question for D. The root is judged as a whole number, so the equations have to come with a D
// that is a perfect square.
std::vector<whole_step> formula_steps(const solve_run& run) {
    const abc_values& v = run.v;
    const std::string B = num(v.b_squared), F = num(v.four_ac), D = num(v.discriminant);
    return {
        {19, "  -b ?", 38, "-b = ", 43, v.minus_b, "-b", [] { write_at(25, 7, "-b"); },
         replace(25, 7, 2, v.minus_b < 0 ? 25 : 26, v.minus_b), false},
        {19, "  b² ?"_cp437, 38, " b² = "_cp437, 44, v.b_squared, "b²"_cp437, [] { write_at(34, 7, " b²"_cp437); },
         replace(35, 7, 2, 35, v.b_squared)},
        {19, " 4ac ?", 38, "4ac = ", 44, v.four_ac, "4ac = 4x" + run.equation.a_text + "x" + run.equation.c_text,
         [] { write_at(40, 7, "4ac"); }, replace(40, 7, 3, 40, v.four_ac)},
        {20, v.four_ac < 0 ? B + " - (" + F + ") ?" : B + " - " + F + " ?", 36, B + " - " + F + " = ", 46,
         v.discriminant, B + " - " + F, [=] { write_at(34, 7, " " + B + " - " + F + " )   "); },
         [=] {
             // The difference is longer than D, so thirteen cells from column 33 are wiped first,
             // with the opening bracket put back; D and its closing bracket then go in from 35.
             write_at(33, 7, "(            ");
             write_at(35, 7, D + " )");
             shorten_fraction(38, 43, 34, 30);
         }},
        {20, root_text() + "( " + D + ") ?     ", 36, root_text() + "( " + D + ") = ", 46, v.root,
         root_text() + " " + D, {},
         [=] {
             // Blanks columns 31 to 42, which removes the root sign and the brackets but spares
             // the ± at 29, so that 5 ± √( 1 ) becomes 5 ± 1.
             write_blanks(31, 7, 12);
             write_at(33, 7, num(v.root));
             shorten_fraction(35, 38, 30, 29);
         }},
        {20, "2a ?          ", 38, "2a  = ", 44, v.two_a, "2a = 2 x " + num(v.a), {}, replace(29, 9, 2, 29, v.two_a)},
    };
}

// The formula split into its two solutions, each a numerator over 2a.
void draw_two_fractions(const abc_values& v) {
    // main_window is 64 cells wide, so 62 cells from column 2 clear a row completely without
    // touching the frame.
    for (int row = 7; row <= 9; ++row) write_blanks(2, row, 62);
    write_at(4, 8, "  Bereken");
    const std::string minus_b = num(v.minus_b), root_d = num(v.root);
    // A negative -b starts one column further left: its minus sign sticks out and the digits begin
    // at column 24 either way.
    write_at(v.minus_b >= 0 ? 24 : 23, 7, minus_b + " - " + root_d);
    write_at(17, 8, "x1 =  ───────"_cp437);
    write_at(v.two_a < 0 ? 25 : 26, 9, num(v.two_a));
    write_at(v.minus_b >= 0 ? 43 : 42, 7, minus_b + " + " + root_d);
    write_at(36, 8, "x2 =  ───────  "_cp437);
    write_at(v.two_a < 0 ? 44 : 45, 9, num(v.two_a));
}

// These steps count on the layout of draw_two_fractions: the seven cells from 23 and from 42 are
// the places above its two bars. With -b = 5 and a root of 1 the answers are 4 and 6.
std::vector<whole_step> numerator_steps(const abc_values& v) {
    const std::string minus_b = num(v.minus_b), root_d = num(v.root);
    return {
        {20, minus_b + " - " + root_d + " ? ", 36, minus_b + " - " + root_d + " = ", 46, v.numerator1,
         minus_b + " - " + root_d, {}, replace(23, 7, 7, v.numerator1 >= 0 ? 26 : 25, v.numerator1)},
        {20, minus_b + " + " + root_d + " ? ", 36, minus_b + " + " + root_d + " = ", 46, v.numerator2,
         minus_b + " + " + root_d, {}, replace(42, 7, 7, v.numerator2 >= 0 ? 45 : 44, v.numerator2)},
    };
}

// Returns false on Esc alone. After a third wrong answer the value is in the formula too, so the
// next step can build on it and the result is true.
bool ask_whole(solve_run& run, const whole_step& step) {
    if (step.rewrite_prompt) rewrite_prompt();
    write_at(step.question_col, question_row, step.question);
    // The previous step may have started at another column, 38 for 4ac against 36 for D, so its
    // text has to go first. The frame spans screen columns 40 to 58, which makes its inside 35 to
    // 51 in main_window, 17 cells.
    write_blanks(35, question_row, 17);  // inside the answer frame
    write_at(step.equals_col, question_row, step.equals);
    if (step.at_start) step.at_start();
    for (int tries = 1;; ++tries) {
        write_blanks(step.answer_col, question_row, 4);
        write_in(blinking_yellow, step.answer_col, question_row, "?");
        pc::go_to(step.answer_col, question_row);
        std::string typed;
        if (!read_integer(typed, run.field(4))) return run.escaped();
        if (judge_as_whole(typed, step.expected)) {
            step.update();
            show_good(run.place());
            return true;
        }
        if (tries < 3) {
            show_wrong(run.place());
            continue;
        }
        // As with a right answer, the formula is brought up to date before the box appears, so the
        // pupil sees the value in its place while reading the box.
        step.update();
        show_wrong_value(step.label, step.expected, run.place());
        return true;
    }
}

// --- the two quotients ---

// Solution k (1 or 2) as a decimal number, judged in thousandths.
bool ask_quotient(solve_run& run, int k) {
    const abc_values& v = run.v;
    const std::int16_t numerator = k == 1 ? v.numerator1 : v.numerator2;
    // Thousandths in a 16-bit number reach no further than about 32.767 either side of zero, which
    // limits the solutions an equation may have. A solution of 2.5 is held as 2500.
    const std::int16_t expected = k == 1 ? v.x1_thousandths : v.x2_thousandths;
    const std::string name = k == 1 ? "x1" : "x2";
    const std::string value_text = format_thousandths(expected);

    rewrite_prompt();
    write_at(20, question_row, name + "  ?       ");
    // These 24 cells on three rows are the inside of the larger frame drawn next. They also take
    // away the old frame except its left edge, which the new frame covers because both start at
    // screen column 40.
    for (int row = 12; row <= 14; ++row) write_blanks(35, row, 24);
    draw_single_frame(40, 12, 65, 16);
    write_at(numerator > 0 ? 44 : 43, 12, num(numerator));
    write_at(37, question_row, name + " = ─────  =  ? "_cp437);
    write_at(v.two_a > 0 ? 44 : 43, 14, num(v.two_a));

    // The fraction of this solution in the formula gives way to its value.
    auto write_value = [&] {
        // The blanks for x1 stop at column 35 at the latest, because the text of the second
        // solution starts at 36 and still has to be asked.
        if (k == 1) {
            write_blanks(24, 7, 12);
            write_blanks(22, 8, 10);
            write_blanks(24, 9, 10);
            write_at(23, 8, value_text);
        } else {
            write_blanks(43, 7, 12);
            write_blanks(42, 8, 10);
            write_blanks(43, 9, 10);
            write_at(42, 8, value_text);
        }
    };
    for (int tries = 1;; ++tries) {
        write_blanks(52, question_row, 5);
        write_in(blinking_yellow, 52, question_row, "?");
        pc::go_to(52, question_row);
        hide_cursor();
        std::string typed;
        if (!read_decimal(typed, run.field(5))) return run.escaped();
        const bool right = judge_in_thousandths(typed, expected);
        if (!right && tries < 3) {
            show_wrong(run.place());
            continue;
        }
        // Reached by a right answer and by the third wrong one; the earlier wrong tries leave the
        // fraction standing, so the pupil can still read it.
        write_value();
        if (right) show_good(run.place());
        else show_wrong_fraction(name, numerator, v.two_a, value_text, run.place());
        return true;
    }
}

// --- the end of an equation ---

// Seconds from start to end, hundredths ignored. A clock that reads earlier than at the
// start means a run across midnight. None when the run took more than 16 clock hours.
std::optional<int> run_seconds(const pc::time_of_day& start, const pc::time_of_day& end) {
    auto of_day = [](const pc::time_of_day& t, int hour) { return 3600 * hour + 60 * t.minute + t.second; };
    // From 23:59:30 to 00:01:10 the end is earlier in the day, so its hour becomes 24 and the
    // result is 86470 - 86370 = 100 seconds.
    int end_hour = end.hour;
    if (of_day(end, end_hour) < of_day(start, start.hour)) end_hour += 24;
    // Compares the hour numbers without the minutes: 16 hours make 57600 and pass, 17 make 61200
    // and give no result.
    if ((end_hour - start.hour) * 3600 > 60000) return std::nullopt;
    return of_day(end, end_hour) - of_day(start, start.hour);
}

void show_summary(const solve_run& run) {
    black_screen();
    open_framed_window(main_window);
    const std::string& display = run.equation.display;
    write_at(4, 3, "  De vergelijking  " + display + "  ");
    // The prefix takes 19 cells from column 4, so the equation is written again in white exactly
    // over itself at 23. The cursor then stands behind it, where the next text goes on in yellow.
    write_in(white, 23, 3, display);
    pc::put(run.errors < 3 ? " is opgelost!" : " is opgelost.");
    write_at(4, 6, "  Met behulp van de abc-formule    ");
    write_at(4, 9, "       -b  -  " + root_text() + "( b² - 4ac )                  "_cp437);
    write_at(4, 10, "  x1 = ───────────────────                  "_cp437);
    write_at(4, 11, "                2a                           ");
    write_at(35, 9, "      -b  +  " + root_text() + "( b² - 4ac ) "_cp437);
    write_at(35, 10, " x2 = ─────────────────── "_cp437);
    write_at(35, 11, "               2a     ");
    write_in(white, 4, 14,
             "  heb je berekend:   x1 = " + format_thousandths(run.v.x1_thousandths) + "    en    " + "x2 = " +
                 format_thousandths(run.v.x2_thousandths));
    // The line above was written in white as a whole; repeating its opening words in yellow makes
    // the solutions stand out.
    write_at(4, 14, "  heb je berekend:");
    write_at(33, 14, "   en  ");
    hide_cursor();
}

void fanfare() {
    if (sound_on != 1) return;
    // Rises from 240 to 1000 in steps of 40.
    for (unsigned i = 1; i <= 20; ++i) play_tone(200 + 40 * i, 80);
}

void show_statistics(int seconds, std::uint16_t errors) {
    black_screen();
    open_framed_window(statistics_window);
    const int minutes = seconds / 60;
    std::string time_line = "Je hebt de vergelijking in ";
    if (minutes > 0) time_line += num(minutes) + " min  en ";
    // 135 seconds read as 2 min and 15 s; below one minute the minutes are left out.
    time_line += num(seconds - 60 * minutes) + " s  opgelost.";
    write_at(6, 5, time_line);
    const std::string count = num(errors);
    if (errors == 0) {
        write_in(blinking_white, 6, 8, "Je hebt geen enkele fout gemaakt!          ");
    } else if (errors == 1) {
        write_at(6, 8, "Hierbij heb je " + count + " fouten gemaakt.");
        // The count stands at column 21, so the singular wording goes over the plural right behind
        // it, with blanks to cover the rest.
        write_at(22, 8, "  fout gemaakt.     ");
    } else if (errors <= 10) {
        write_at(6, 8, "Hierbij heb je " + count + " fouten gemaakt.");
    } else {
        write_in(light_red, 6, 5, time_line);
        write_in(light_red, 6, 8, "Hierbij heb je " + count + "  fouten gemaakt!");
        write_in(blinking_light_red, 21, 8, count);
    }
}

enum class next_step { another, stop };

// Time check, summary, statistics and the question for another equation.
next_step end_of_equation(solve_run& run, const pc::time_of_day& start) {
    // The clock is read before the summary appears, so the time spent reading it does not count.
    const std::optional<int> seconds = run_seconds(start, pc::clock_time());
    if (!seconds) {
        run.status = 1;
        return next_step::stop;
    }
    show_summary(run);
    fanfare();
    open_framed_window(prompt_window);
    write_at(3, 2, "            Druk op [Enter]                 ");
    hide_cursor();
    read_key(key_set{keys::enter});
    // Enter and Esc both end the wait above, and the global flag tells them apart. Here Esc still
    // costs the pupil the clean status.
    if (escape_pressed == 1) {
        run.status = 1;
        return next_step::stop;
    }
    show_statistics(*seconds, run.errors);
    open_framed_window(question_window);
    write_at(3, 2, "   Nog een vergelijking oplossen? (J/N)  ");
    hide_cursor();
    const std::uint8_t key = read_key(key_set::of("JNjn"));
    // Esc gives neither J nor j and so counts as stopping, without a change to status.
    return key == 'J' || key == 'j' ? next_step::another : next_step::stop;
}

// One equation from the draw to the answer of the J/N question.
next_step solve_one_equation(std::int16_t& status) {
    // Taken before the equation is drawn, so the questions about the coefficients are part of the
    // reported time.
    const pc::time_of_day start = pc::clock_time();
    black_screen();
    escape_pressed = 0;
    solve_run run{pick_equation(equation_list::solve), {}, 0, status};
    draw_given_screen(run.equation);
    // The steps below read their expected values from v, which is empty until here; the
    // coefficient questions compare with the texts of the equation instead.
    run.v = abc_of(run.equation);

    for (int q = 1; q <= 3; ++q)
        if (!ask_coefficient(run, q)) return next_step::stop;
    draw_solving_screen(run.equation);
    for (const whole_step& step : formula_steps(run))
        if (!ask_whole(run, step)) return next_step::stop;
    draw_two_fractions(run.v);
    for (const whole_step& step : numerator_steps(run.v))
        if (!ask_whole(run, step)) return next_step::stop;
    for (int k = 1; k <= 2; ++k)
        if (!ask_quotient(run, k)) return next_step::stop;
    return end_of_equation(run, start);
}

// --- help ---

void write_help_text(const equation_entry& equation) {
    put_at(5, 3, black, "Er wordt hier van je verwacht dat je de  oplossingen  ");
    put_at(5, 4, black, "berekent van de vergelijking   ");
    put_at(36, 4, blue, equation.display);
    put_at(5, 6, black, "Dat doe je met de abc-formule. Als de discriminant");
    put_at(5, 7, black, "D = b² - 4ac groter is dan nul, dan heeft de"_cp437);
    put_at(5, 8, black, "vergelijking twee oplossingen, namelijk:");
    put_at(5, 10, blue,
           "     -b - " + root_text() + "( b² - 4ac )           -b + "_cp437 + root_text() + "( b² - 4ac )  "_cp437);
    put_at(5, 11, blue, "x1= ───────────────────  en  x2= ───────────────────    "_cp437);
    // The blue line above already holds this word at column 30; it is written again in black so
    // that only the formulas are blue.
    put_at(30, 11, black, "en");
    put_at(5, 12, blue, "            2a                            2a         ");
    put_at(5, 14, black, "Voor de gegeven vergelijking geldt:    ");
    put_at(5, 16, blue,
           "            a = " + equation.a_text + "     b = " + equation.b_text + "     c = " + equation.c_text);
}

}  // namespace

void solve_help(const equation_entry& equation) {
    const help_screen help{
        {10, 2, 70, 19}, "      [Esc] = terug       [F1] = theorie ", 14, 21,
        [&equation] { write_help_text(equation); }, 5,
    };
    // Shows the help and returns the screen as it was before, which the next call needs to put the
    // exercise back.
    const console_snapshot before = show_help_screen(help);
    rebuild_after_help(before, {prompt_window, main_window});
}

void run_exercise_solve(std::int16_t& status) {
    escape_pressed = 0;
    status = 0;
    pc::seed_random_from_clock();
    // status is not reset between equations, so one wrong answer marks the whole visit.
    while (solve_one_equation(status) == next_step::another) {
    }
}
