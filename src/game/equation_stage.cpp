// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/equation_stage.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drill/abc.hpp"
#include "drill/boxes.hpp"
#include "drill/entry.hpp"
#include "drill/equation_bank.hpp"
#include "drill/judge.hpp"
#include "drill/numbers.hpp"
#include "drill/tones.hpp"
#include "game/game_boxes.hpp"
#include "game/game_events.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;
// Plays the four equations of the score game, each as a table of questions that turn the formula
// on the screen into numbers step by step. play_equations picks an equation, questions builds the
// table with its drawing callbacks, and ask takes one entry through up to three attempts, booking
// points, faults and progress in the shared game_state and telling the listener. draw_status_line
// shows these counts after a judged attempt and ends the game once the faults reach the limit. Esc
// and GAME OVER leave the same way: escape_pressed is 1 and the callers return.
constexpr int blinking_yellow = 142;

constexpr pc::rect whole_screen{1, 1, 80, 25};
constexpr pc::rect working_window{11, 2, 66, 19};
constexpr pc::rect input_box{17, 21, 58, 23};
constexpr pc::rect panel_window{12, 7, 60, 15};
constexpr pc::rect panel_field_window{12, 7, 60, 16};  // one row deeper than the cleared panel
constexpr pc::rect summary_window{11, 2, 66, 17};

constexpr int question_row = 12;      // of the working window, inside the question frame
constexpr int equations_per_game = 4;
constexpr int perfect_progress = 42;  // 21 full blocks

const std::string input_prompt = "  Tik een getal in en druk op [Enter]";
// 21 progress cells, two blanks, 10 fault slots.
const std::string status_background = "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒  ▒▒▒▒▒▒▒▒▒▒"_cp437;
const std::string full_block = "█"_cp437;
const std::string half_block = "▒"_cp437;


void clear(const pc::rect& r, int background) {
    select_window(r, yellow, background);
    pc::clear_window();
}

// In another colour at the cursor; the text colour is yellow again afterwards.
void put_in(int color, std::string_view text) {
    pc::set_text_color(color);
    pc::put(text);
    pc::set_text_color(yellow);
}

void write_in(int color, int col, int row, std::string_view text) {
    pc::go_to(col, row);
    put_in(color, text);
}


std::string repeated(const std::string& glyph, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += glyph;
    return s;
}

std::string num(int value) { return std::to_string(value); }


std::int16_t i16(int value) { return static_cast<std::int16_t>(value); }

void draw_input_box(std::string_view text) {
    open_framed_window(input_box);
    write_at(3, 2, text);
}

// --- status line ---

// n = progress / 2 rounded up cells from (col, row): an odd value ends in a half block.
void draw_progress_bar(const game_state& game, int col, int row) {
    // A cell stands for two steps of progress. For 7, n is 4: four half blocks are written and
    // full blocks then cover the first three, leaving one half at the end. For 8 all four are
    // full.
    pc::set_text_color(light_blue);
    const int n = (game.game_progress + 1) / 2;
    if (n <= 0) return;
    write_at(col, row, repeated(game.game_progress % 2 == 0 ? full_block : half_block, n));
    write_at(col, row, repeated(full_block, n - 1));
}

void draw_error_blocks(const game_state& game) {
    pc::set_text_color(red);
    if (game.error_count >= 1) pc::put(repeated(full_block, game.error_count));
}

// Eleven red blocks over the fault slots, then the red screen; afterwards the game unwinds
// as if Esc had been pressed.
void game_over() {
    // The row starts at column 39, the first fault slot, and its eleventh block goes one past the
    // ten slots. A step lasts 200 ms with or without sound: four tones of 50 ms equal the silent
    // wait.
    select_window(working_window);
    for (int i = 1; i <= 11; ++i) {
        pc::set_text_color(red);
        if (sound_on == 1) {
            for (unsigned hz : {500u, 200u, 300u, 200u}) {
                pc::tone_on(hz);
                pc::wait_ms(50);
            }
        } else {
            pc::wait_ms(200);
        }
        write_at(38 + i, 16, full_block);
    }
    pc::tone_off();
    clear(whole_screen, black);
    open_framed_window(working_window, red, yellow);
    write_in(blinking_yellow, 20, 5, "GAME OVER!!");
    write_at(10, 8, "Je hebt 10 fouten gemaakt; dit is het");
    write_at(10, 9, "het maximale aantal.");
    write_at(10, 11, "De volgende keer meer succes!");
    write_at(10, 14, "Druk op [Enter]");
    hide_cursor();
    read_key(key_set{keys::enter});
    // ask and play_equations test this flag after drawing the status line, so setting it ends the
    // question, the equation and the stage.
    escape_pressed = 1;
}

void draw_status_line(const game_state& game) {
    select_window(working_window);
    write_at(2, 16, "  score = " + num(game.game_score));
    pc::set_text_color(light_grey);
    // The background puts the progress cells in columns 16 to 36 and the fault slots in 39 to 48.
    // It has to come before the coloured blocks, which are written over it.
    write_at(16, 16, status_background);
    if (game.error_count >= 1 && game.error_count < game_over_faults) {
        pc::go_to(39, 16);
        draw_error_blocks(game);
    }
    // Compared with >= because the question on the number of solutions books two faults at once
    // and can take the count from one below the limit to one above it. The return keeps the rest
    // of the status line off the red screen.
    if (game.error_count >= game_over_faults) {
        game_over();
        return;
    }
    draw_progress_bar(game, 16, 16);
    pc::go_to(50, 17);
    pc::set_text_color(yellow);
    hide_cursor();
}

// The values equal the attempt numbers, since ask passes its attempt as the kind; a right third
// attempt therefore earns nothing.
enum answer_kind { first_attempt = 1, second_attempt = 2, no_points = 3 };

// Points for an answer, timed from step_clock; the reading it was timed at.
game_clock take_points(game_state& game, int kind) {
    const game_clock now = read_game_clock(game);
    check_time_out(game.step_clock.hour, now.hour);
    // A clock set back within the hour earns no more than an answer in the same second.
    const int t = std::max(0, static_cast<int>(seconds_between(game.step_clock, now)));
    // A second costs four points, up to 15 in all on a first attempt and up to 6 on a second. A
    // first attempt earns 24 at once, 16 after two seconds and 9 from four seconds on; a second
    // earns 8 at once, 4 after one second and 2 from two seconds on.
    const int p1 = std::min(4 * t, 15);
    const int p2 = std::min(p1, 6);
    if (kind == first_attempt) game.game_score = i16(game.game_score + 24 - p1);
    if (kind == second_attempt) game.game_score = i16(game.game_score + 8 - p2);
    // Without points step_clock stays put, so the time spent on a question that earned nothing
    // also counts against the next answer.
    if (kind != no_points) game.step_clock = now;
    return now;
}

// Called before draw_status_line in ask, so the bar drawn there includes the new step. A right
// second or third attempt gets the chirp but no progress.
void reward_tone(game_state& game, int attempt) {
    if (attempt == 1) game.game_progress = i16(game.game_progress + 1);
    good_chirp();
}

// --- the questions ---

enum class judged { whole, as_text, thousandths };

// Data and callbacks for one run of ask. before, show_value and after may stay empty, as ask tests
// them; fault_box is called untested after the third wrong attempt, so it must be set or the call
// throws. expected serves the two numeric ways of judging, expected_text the one by text.
struct question {
    std::function<void()> before{};  // the screen made ready: a wider frame, the panel, the fraction box
    int prompt_col = 0;
    std::string prompt{};            // on the question row after blanking it; empty: `before` asks
    pc::rect field_window = working_window;
    int field_col = 0;
    int field_row = question_row;
    judged judging = judged::whole;
    std::int16_t expected = 0;
    std::string expected_text{};
    std::function<void()> show_value{};  // the formula once the value is known (right or shown)
    std::function<void()> fault_box{};   // after the third wrong attempt
    int faults = 1;                      // per wrong attempt
    int first_attempt_bonus = 0;
    std::function<void()> after{};       // once the question is over
};

// One equation on the question screen.
struct equation_run {
    game_state& game;
    equation_entry equation;
    abc_values v;
    int frame_right = 46;  // of the question frame, which the D question widens
    int number = 0;        // 0..3
    game_clock question_from{};  // the reading that ended the previous question
};

// Tells the listener, if any, how an attempt was judged; the question's time ends at `at`.
void tell_answer(const equation_run& run, int index, int attempt, bool right, const game_clock& at) {
    // The position in the table is sent as the question_kind, so the order in which questions()
    // lists its entries is part of what the listener is told. The time is held at 0 when the clock
    // was set back.
    if (game_listener* listener = active_game_listener())
        listener->answered({run.number, static_cast<question_kind>(index), attempt, right,
                            std::max<std::int32_t>(0, seconds_between(run.question_from, at))});
}

void draw_question_screen(const equation_entry& equation) {
    clear(whole_screen, black);
    draw_input_box("  Tik een getal in en druk op [Enter] ");
    open_framed_window(working_window);
    write_at(4, 3, "  Gegeven     " + equation.display);
    write_at(4, 6, "                     -b  ±  "_cp437 + root_text() + "( b² - 4ac ) "_cp437);
    write_at(4, 7, "  Bereken     x1,2 = ─────────────────── "_cp437);
    write_at(4, 8, "                              2a     ");
    draw_single_frame(28, 12, 46, 14);
}

// The value written where the symbol was: its cells blanked first.
std::function<void()> replace(int col, int row, int width, int value_col, std::int16_t value) {
    // Captured by copy, since this runs long after replace has returned. Callers start a negative
    // value one column further left so that its digits keep their place: 5 goes to column 26, -5
    // to 25 with the digit again in 26.
    return [=] {
        write_blanks(col, row, width);
        write_at(value_col, row, num(value));
    };
}

// The formula split into its two solutions, each a numerator over 2a.
void draw_two_fractions(const abc_values& v) {
    write_blanks(4, 6, 44);
    write_blanks(4, 8, 44);
    write_at(4, 7, "  Bereken" + std::string(35, ' '));
    const std::string minus_b = num(v.minus_b), r = num(v.root), two_a = num(v.two_a);
    write_at(v.minus_b < 0 ? 23 : 24, 6, minus_b + " - " + r + std::string(13, ' '));
    write_at(17, 7, "x1 =  ───────                       "_cp437);
    write_at(v.two_a < 0 ? 25 : 26, 8, two_a);
    write_at(v.minus_b < 0 ? 42 : 43, 6, minus_b + " + " + r);
    write_at(36, 7, "x2 =  ───────  "_cp437);
    write_at(v.two_a < 0 ? 44 : 45, 8, two_a);
}

// The panel that asks for the number of solutions, over the middle of the screen.
void open_solutions_panel(const abc_values& v) {
    // Has to be copied before the panel is cleared, because remove_solutions_panel writes the
    // formula screen back from this copy.
    copy_screen_chars(1, 1, pc::screen_cols, pc::screen_rows);
    clear(panel_window, blue);
    const std::string d = num(v.discriminant);
    write_at(5, 1, v.discriminant > 0   ? "De discriminant  D = " + d + " > 0  "
                   : v.discriminant == 0 ? "De discriminant  D = 0          "
                                         : "De discriminant  D = " + d + " < 0  ");
    write_at(5, 3, "Hoeveel oplossingen heeft de vergelijking?");
    draw_single_frame(20, 12, 50, 14);
    write_at(12, 7, "Aantal oplossingen = ?");
}

// The panel and whatever box stands beside it give way to the formula screen again.
void remove_solutions_panel() {
    clear({67, 3, 80, 8}, black);
    clear({52, 3, 66, 8}, blue);
    restore_rect(66, 3, 67, 8);
    clear(panel_window, blue);
    restore_rect(panel_window.left, panel_window.top, panel_window.right, panel_window.bottom);
    draw_input_box(input_prompt);
    hide_cursor();
}

// Solution k (1 or 2) as numerator over denominator, asked in its own frame.
void draw_fraction_box(const std::string& name, std::int16_t numerator, std::int16_t denominator) {
    // Frames take screen coordinates, write_blanks those of the window. These blanks cover screen
    // columns 28 to 51 on rows 12 to 14, which removes the earlier question frame (28 to 50)
    // before the larger one is drawn.
    for (int row = 11; row <= 13; ++row) write_blanks(18, row, 24);
    draw_single_frame(20, 11, 46, 15);
    write_at(numerator > 0 ? 21 : 20, 11, num(numerator));
    write_at(14, 12, name + " = ─────  =  ? "_cp437);
    write_at(denominator > 0 ? 21 : 20, 13, num(denominator));
}

question whole_question(int prompt_col, std::string prompt, int field_col, std::int16_t expected,
                        std::string label, std::function<void()> show_value) {
    question q;
    q.prompt_col = prompt_col;
    q.prompt = std::move(prompt);
    q.field_col = field_col;
    q.expected = expected;
    q.show_value = std::move(show_value);
    q.fault_box = [label = std::move(label), expected] { show_box(game_wrong_value_box(label, expected)); };
    return q;
}

// The answer is judged in thousandths and shown as text made from the same number: for 500 a typed
// "0,50" is right and the screen shows "0,5". x1 takes the numerator with minus the root and x2
// the one with plus, as draw_two_fractions lays them out.
question solution_question(int k, const abc_values& v) {
    const std::string name = k == 1 ? "x1" : "x2";
    const std::int16_t numerator = k == 1 ? v.numerator1 : v.numerator2;
    const std::int16_t target = k == 1 ? v.x1_thousandths : v.x2_thousandths;
    const std::string text = format_thousandths(target);
    question q;
    q.before = [=] { draw_fraction_box(name, numerator, v.two_a); };
    q.field_col = 29;
    q.judging = judged::thousandths;
    q.expected = target;
    // The fraction in the formula gives way to the solution.
    const int outer = k == 1 ? 24 : 43, bar = k == 1 ? 22 : 42, value_col = k == 1 ? 23 : 42;
    q.show_value = [=] {
        write_blanks(outer, 6, 12);
        write_blanks(bar, 7, 10);
        write_blanks(outer, 8, 10);
        write_at(value_col, 7, text);
    };
    q.fault_box = [=] { show_box(game_wrong_fraction_box(name, numerator, v.two_a, text)); };
    return q;
}

// Builds the table before the first question is asked, as the right values are already in run.v;
// the callbacks run later. An equation with solutions gets eleven questions, one without gets the
// first five. The order matters on the screen too, because later callbacks write into columns that
// earlier ones have laid out.
std::vector<question> questions(equation_run& run) {
    const abc_values& v = run.v;
    const std::string B = num(v.b_squared), F = num(v.four_ac), D = num(v.discriminant);
    const std::string minus_b = num(v.minus_b), r = num(v.root);
    const std::string difference = B + " - " + F;

    question d = whole_question(21, v.four_ac < 0 ? B + " - (" + F + ") = " : difference + " = ", 0,
                                v.discriminant, difference, [=] {
                                    write_at(33, 6, "(" + std::string(12, ' '));
                                    write_at(35, 6, D + " )");
                                    write_blanks(39, 7, 6);
                                    write_at(30, 8, "2a     ");
                                });
    // The prompt varies in length. With b² = 25 and 4ac = -24 it is "25 - (-24) = ", 13
    // characters, and the field starts at 21 + 13 = 34; with 4ac = 24 it is "25 - 24 = " and the
    // field starts at 31.
    d.field_col = d.prompt_col + static_cast<int>(d.prompt.size());
    // run is captured by reference because ask reads the new frame_right right after this call.
    // The table must therefore not outlive run.
    d.before = [&run, difference] {
        write_at(34, 6, " " + difference + " )   ");
        draw_single_frame(28, 12, 50, 14);
        run.frame_right = 50;
    };

    const char* count_text = v.discriminant > 0 ? "2" : v.discriminant == 0 ? "1" : "0";
    const char* count_label = v.discriminant > 0   ? "2 oplossingen"
                              : v.discriminant == 0 ? "1 oplossing"
                                                    : "0 oplossingen";
    question count;
    count.before = [v] { open_solutions_panel(v); };
    count.field_window = panel_field_window;
    count.field_col = 33;
    count.field_row = 7;
    // As text "02" is wrong where "2" is expected, unlike in the whole-number questions.
    count.judging = judged::as_text;
    count.expected_text = count_text;
    count.fault_box = [count_label] { show_box(wrong_count_box(count_label)); };
    // A wrong try weighs double here, so three of them book six faults. Right at the first attempt
    // brings 25 on top of the timed 9 to 24 points, 34 to 49 together.
    count.faults = 2;
    count.first_attempt_bonus = 25;
    // Without solutions the equation ends here and the summary screen clears the panel.
    if (v.has_solutions) count.after = remove_solutions_panel;

    std::vector<question> table{
        whole_question(22, "-b = ", 27, v.minus_b, "-b", replace(25, 6, 3, v.minus_b < 0 ? 25 : 26, v.minus_b)),
        whole_question(22, " b² = "_cp437, 28, v.b_squared, "b²"_cp437, replace(35, 6, 3, 35, v.b_squared)),
        whole_question(22, "4ac = ", 28, v.four_ac, "4ac = 4x" + run.equation.a_text + "x" + run.equation.c_text,
                       replace(40, 6, 3, 40, v.four_ac)),
        d,
        count,
    };
    if (!v.has_solutions) return table;

    table.push_back(whole_question(21, root_text() + "(" + D + ") = ", 30, v.root, root_text() + " " + D, [=] {
        write_blanks(31, 6, 18);
        write_at(33, 6, r);
        write_blanks(36, 7, 14);
        write_at(29, 8, "2a          ");
    }));
    question two_a = whole_question(20, "  2a  = ", 29, v.two_a, "2a = 2 x " + num(v.a), replace(30, 8, 12, 29, v.two_a));
    two_a.after = [v] { draw_two_fractions(v); };
    table.push_back(two_a);
    table.push_back(whole_question(20, minus_b + " - " + r + " = ", 30, v.numerator1, minus_b + " - " + r,
                                   replace(23, 6, 12, v.numerator1 < 0 ? 25 : 26, v.numerator1)));
    table.push_back(whole_question(20, minus_b + " + " + r + " = ", 30, v.numerator2, minus_b + " + " + r,
                                   replace(42, 6, 12, v.numerator2 < 0 ? 44 : 45, v.numerator2)));
    table.push_back(solution_question(1, v));
    table.push_back(solution_question(2, v));
    return table;
}

bool judge(const question& q, const std::string& typed) {
    switch (q.judging) {
    case judged::whole: return judge_as_whole(typed, q.expected);
    case judged::as_text: return judge_as_text(typed, q.expected_text);
    case judged::thousandths: return judge_in_thousandths(typed, q.expected);
    }
    return false;
}

bool escaped() { return escape_pressed == 1; }

// Up to three attempts; false when the game is to be left (Esc, GAME OVER).
bool ask(equation_run& run, const question& q, int index) {
    game_state& game = run.game;
    select_window(working_window);
    if (q.before) q.before();
    if (!q.prompt.empty()) {
        // The blanks must stop short of the frame's right edge, and before has already run because
        // it may move that edge. For frame_right 46 there are 17 blanks, ending at window column
        // 35, which is screen column 45; for 50 there are 21.
        write_blanks(19, question_row, run.frame_right - 29);
        write_at(q.prompt_col, question_row, q.prompt);
    }
    const bool decimal = q.judging == judged::thousandths;
    const entry_field field{.length = decimal ? 5 : 4, .cursor_on = true};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Selected anew for each attempt, as drawing the status line and the input box after a
        // wrong try changes the window. The cursor goes back onto the "?", so the entry starts in
        // that cell.
        select_window(q.field_window);
        write_blanks(q.field_col, q.field_row, decimal ? 7 : 5);
        write_in(blinking_yellow, q.field_col, q.field_row, "?");
        pc::go_to(q.field_col, q.field_row);
        std::string typed;
        if (!(decimal ? read_decimal(typed, field) : read_integer(typed, field))) return false;

        if (judge(q, typed)) {
            select_window(working_window);
            if (q.show_value) q.show_value();
            reward_tone(game, attempt);
            if (attempt == 1) game.game_score = i16(game.game_score + q.first_attempt_bonus);
            const game_clock at = take_points(game, attempt);
            tell_answer(run, index, attempt, true, at);
            run.question_from = at;
            draw_status_line(game);
            if (escaped()) return false;
            break;
        }
        if (attempt == 3) {
            select_window(working_window);
            if (q.show_value) q.show_value();
        }
        // Raised before draw_status_line, which tests the count against the limit. The listener is
        // told ahead of that call as well, so it also hears of the attempt that ends the game.
        game.error_count = i16(game.error_count + q.faults);
        const game_clock at = take_points(game, no_points);
        tell_answer(run, index, attempt, false, at);
        // Between attempts question_from stays, so the time reported for a second or third attempt
        // counts from the end of the previous question.
        if (attempt == 3) run.question_from = at;
        draw_status_line(game);
        if (escaped()) return false;
        if (attempt < 3) {
            show_box(game_wrong_box());
            if (escaped()) return false;
            draw_input_box(input_prompt);
        } else {
            q.fault_box();
            if (escaped()) return false;
        }
    }
    // Reached after a right answer and after the third wrong one alike, so the next question finds
    // the same screen either way.
    if (q.after) {
        select_window(working_window);
        q.after();
    }
    draw_input_box(input_prompt);
    return true;
}

// --- between the equations ---

void show_summary(const game_state& game, const equation_entry& equation, const abc_values& v) {
    clear(whole_screen, black);
    open_framed_window(summary_window);
    if (v.discriminant >= 0) {
        write_at(4, 5, " De vergelijking  ");
        put_in(white, equation.display);
    }
    const std::string x1 = format_thousandths(v.x1_thousandths);
    if (v.discriminant > 0) {
        write_at(4, 8, " heeft als oplossingen: ");
        put_in(white, " x1 = " + x1);
        pc::put("  en   ");
        put_in(white, "x2 = " + format_thousandths(v.x2_thousandths));
    } else if (v.discriminant == 0) {
        write_at(4, 8, " heeft als oplossing: ");
        write_in(white, 28, 8, " x1 = x2 = " + x1);
    } else {
        write_at(4, 3, "  Van de  vergelijking  ");
        write_in(white, 28, 3, equation.display);
        write_at(4, 5, "  is de discriminant D kleiner dan nul.");
        write_at(4, 8, "  De vergelijking heeft dus geen oplossing.");
    }

    write_at(2, 14, "  score = " + num(game.game_score));
    pc::set_text_color(light_grey);
    write_at(17, 14, status_background);
    // At 42 the 21 cells are filled one by one under tones rising from 230 to 830 Hz, about a
    // second in all and just as long without sound. draw_progress_bar then writes the same full
    // bar.
    if (game.game_progress == perfect_progress) {
        for (int i = 1; i <= 21; ++i) {
            write_in(light_blue, 16 + i, 14, full_block);
            if (sound_on == 1) pc::tone_on(static_cast<unsigned>(200 + 30 * i));
            pc::wait_ms(50);
            pc::tone_off();
        }
    }
    draw_progress_bar(game, 17, 14);
    pc::go_to(40, 14);
    draw_error_blocks(game);
}

// False on Esc.
bool enter_prompt(int number) {
    if (number < equations_per_game) {
        open_framed_window({14, 19, 64, 21});
        write_at(3, 2, " Druk op [Enter] voor de volgende vergelijking");
    } else {
        open_framed_window({17, 19, 58, 21});
        write_at(3, 2, "         Druk op [Enter]     ");
    }
    hide_cursor();
    read_key(key_set{keys::enter});
    return !escaped();
}

}  // namespace

void play_equations(game_state& game) {
    pc::seed_random_from_clock();
    std::vector<equation_group> groups;
    for (int number = 1; number <= equations_per_game; ++number) {
        // escaped() tests this flag, so a 1 left from before would end the equation ahead of its
        // first question.
        escape_pressed = 0;
        game.equation = static_cast<std::int16_t>(number);
        const equation_group group = draw_equation_group(groups);
        groups.push_back(group);
        equation_run run{game, pick_equation(group), {}};
        run.v = abc_of(run.equation);
        run.number = number - 1;
        // For a later equation step_clock is still the last answer that earned points, so the time
        // spent on the summary counts in the first question that follows, both in its points and
        // in the time told to the listener.
        run.question_from = game.step_clock;
        if (game_listener* listener = active_game_listener()) listener->equation_begun(run.number, run.equation.display);

        draw_question_screen(run.equation);
        draw_status_line(game);
        if (escaped()) return;
        const std::vector<question> asked = questions(run);
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (!ask(run, asked[i], static_cast<int>(i))) return;
        show_summary(game, run.equation, run.v);
        if (!enter_prompt(number)) return;
    }
}
