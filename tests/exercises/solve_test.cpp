// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drill/bank_parse.hpp"
#include "drill/equation_bank.hpp"
#include "exercises/solve.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/pupil_machine.hpp"

namespace {

using test::ext;

using test::pupil_machine;

// The screen as CP437 bytes, rows 1 to 25 (row 0 unused).
using screen_rows = std::array<std::string, 26>;

// The thirteen questions in the order they are asked.
enum question : int { qa, qb, qc, q_minus_b, q_b2, q_4ac, q_d, q_root, q_2a, q_n1, q_n2, q_x1, q_x2, question_count };

std::string num(int v) { return std::to_string(v); }

// n / d as a pupil types it: whole, or with one decimal after a comma (the bank gives halves).
std::string decimal_text(int n, int d) {
    const long tenths = std::lround(10.0 * n / d);
    std::string s = tenths < 0 ? "-" : "";
    s += num(static_cast<int>(std::labs(tenths) / 10));
    if (std::labs(tenths) % 10 != 0) s += "," + num(static_cast<int>(std::labs(tenths) % 10));
    return s;
}

// The right answer to every question, worked out by hand from the equation read off the screen.
std::array<std::string, question_count> right_answers(const drill_test::parsed_equation& e) {
    const int a = e.a, b = e.b, c = e.c, d = b * b - 4 * a * c;
    const int r = static_cast<int>(std::lround(std::sqrt(d)));
    return {num(a),      num(b),     num(c),          num(-b),         num(b * b),          num(4 * a * c),
            num(d),      num(r),     num(2 * a),      num(-b - r),     num(-b + r),         decimal_text(-b - r, 2 * a),
            decimal_text(-b + r, 2 * a)};
}

// How the pupil works and what it saw.
struct pupil : test::attempt_counter {
    std::map<std::pair<int, int>, int> wrong;  // (equation, question) -> wrong tries before the right one; 3: none right
    std::vector<std::string> at_end{"N"};      // keys at each J/N question
    std::string at_summary = "\r";
    // Before try `attempt` (1 to 3) of a question; true when it typed the keys itself.
    std::function<bool(int question, int attempt)> at_prompt;
    // At a feedback box after try `attempt` of a question; true when it typed the keys itself.
    std::function<bool(int question, int attempt)> at_box;
    // Any other screen (help, theory); true when it typed keys.
    std::function<bool()> at_other;

    int equation = 0;
    bool new_equation = true;
    std::vector<std::string> displays;  // CP437, as shown on the given screen (18 cells)
    std::array<std::string, question_count> answers{};
    std::map<std::pair<int, int>, screen_rows> prompts, boxes;  // of the current equation
    std::vector<screen_rows> summaries, statistics;
    int menus = 0;

};

class solve_test : public test::pupil_test {
protected:
    bool showing(const char* text) const { return p.find(text).first != 0; }
    screen_rows take() const {
        screen_rows s;
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) s[row] += static_cast<char>(p.ch(col, row));
        return s;
    }

    // Sets the clock (hours given) so that the exercise's first draw is `row` of its list.
    void start_at_row(int row, int hour = 10) {
        for (int t = 0; t < 360000; ++t) {
            p.set_clock(hour, t / 6000, t / 100 % 60, t % 100);
            pc::seed_random_from_clock();
            if (pick_row(equation_list::solve) == row) return;
        }
        FAIL() << "no clock reading draws row " << row;
    }

    bool follow(pupil& u) {
        if (showing("Kies uit de volgende 3 oefeningen")) {
            if (u.menus++ > 0) return false;
            p.type("3");
            return true;
        }
        if (showing("Nog een vergelijking oplossen? (J/N)")) {
            u.statistics.push_back(take());
            if (u.statistics.size() > u.at_end.size()) return false;
            p.type(u.at_end[u.statistics.size() - 1]);
            ++u.equation;
            u.question = 0;
            u.attempt = 1;
            u.new_equation = true;
            return true;
        }
        if (p.find(" is opgelost").second == 4) {
            u.summaries.push_back(take());
            if (u.at_summary.empty()) return false;
            p.type(u.at_summary);
            return true;
        }
        if (p.text(26, 22, 15) == "Druk op [Enter]") {
            u.boxes[{u.last_question, u.last_attempt}] = take();
            if (u.at_box && u.at_box(u.last_question, u.last_attempt)) return true;
            p.enter();
            return true;
        }
        if (showing("[F1] = theorie") || showing("blz.")) return u.at_other && u.at_other();
        if (u.question >= question_count) return false;
        if (u.new_equation) {
            u.new_equation = false;
            u.prompts.clear();
            u.boxes.clear();
            const std::string shown = pc::to_cp437(p.text(24, 6, 18));
            const auto equation = drill_test::parse_display(shown);
            if (!equation) {
                ADD_FAILURE() << "no equation on the screen:\n" << p.dump();
                return false;
            }
            u.displays.push_back(shown);
            u.answers = right_answers(*equation);
        }
        u.prompts[{u.question, u.attempt}] = take();
        if (u.at_prompt && u.at_prompt(u.question, u.attempt)) return true;
        const auto found = u.wrong.find({u.equation, u.question});
        const bool wrong = found != u.wrong.end() && u.attempt <= found->second;
        p.type(wrong ? "99" : u.answers[u.question]).enter();
        u.answered(!wrong);
        return true;
    }

    // Runs the exercise itself; true when it returned.
    bool run_exercise(pupil& u, std::int16_t& status) {
        p.next = [&] { return follow(u); };
        bool returned = false;
        p.run([&] {
            run_exercise_solve(status);
            returned = true;
        });
        return returned;
    }
    // Runs the exercise menu, chooses 3 and stops when the menu is back.
    void run_from_menu(pupil& u) {
        p.next = [&] { return follow(u); };
        p.run(run_exercise_menu);
    }

    // The exercise menu's item 3 ("3   =  Een vergelijking ...") in grey (7) or yellow (14).
    int item3_colour() const { return p.fg(16, 14); }

};

// --- reading the main window (7,2)-(70,19): window column c is screen column c + 6, row r is r + 1 ---

struct piece {
    int col;  // of the main window
    std::string text;
};

std::string bar(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "─";
    return s;
}

// The inside of a main-window row (columns 2 to `last`) holding only the given pieces.
std::string window_line(const std::vector<piece>& pieces, int last = 63) {
    std::string line(static_cast<std::size_t>(last - 1), ' ');
    for (const piece& part : pieces) {
        const std::string bytes = pc::to_cp437(part.text);
        line.replace(static_cast<std::size_t>(part.col - 2), bytes.size(), bytes);
    }
    return pc::from_cp437(line.substr(0, static_cast<std::size_t>(last - 1)));
}
std::string window_line(const screen_rows& s, int row, int last = 63) {
    return pc::from_cp437(s[row + 1].substr(7, static_cast<std::size_t>(last - 1)));
}

// The text at an absolute position of a taken screen, as many cells as `expected` has.
std::string at(const screen_rows& s, int col, int row, const std::string& expected) {
    return pc::from_cp437(s[row].substr(static_cast<std::size_t>(col - 1), pc::to_cp437(expected).size()));
}
#define EXPECT_TEXT(screen, col, row, expected) EXPECT_EQ(at(screen, col, row, expected), expected)

// What a main-window row shows at one moment of an equation.
struct row_view {
    int question;  // the question of the prompt, or the one just answered when at_box
    bool at_box;
    int row;
    std::vector<piece> pieces;
};

void expect_views(const pupil& u, const std::vector<row_view>& views) {
    for (const row_view& v : views) {
        const auto& seen = v.at_box ? u.boxes : u.prompts;
        const auto found = seen.find({v.question, 1});
        if (found == seen.end()) {
            ADD_FAILURE() << "never at question " << v.question << (v.at_box ? " (box)" : "");
            continue;
        }
        EXPECT_EQ(window_line(found->second, v.row), window_line(v.pieces))
            << "question " << v.question << (v.at_box ? " at its box" : "") << ", window row " << v.row;
    }
}

const piece bereken{6, "Bereken"};
const piece hoe_groot{6, "Hoe groot is"};
const piece formula_x{18, "x1,2"};
const piece formula_is{23, "="};
const piece frame_left{34, "│"};
const piece frame_right{52, "│"};
const piece quotient_left{34, "│"};
const piece quotient_right{59, "│"};
const std::vector<piece> answer_top{{34, "┌" + bar(17) + "┐"}};
const std::vector<piece> answer_bottom{{34, "└" + bar(17) + "┘"}};

// Exercise 3's row 1, x² + 2x - 3 = 0, answered right: every formula update at its place.
std::vector<row_view> row1_views() {
    const std::vector<piece> bar_full{bereken, formula_x, formula_is, {25, bar(19)}};
    const std::vector<piece> fractions{bereken, {17, "x1 =  " + bar(7)}, {36, "x2 =  " + bar(7)}};
    const std::vector<piece> quotient_top{{34, "┌" + bar(24) + "┐"}};
    return {
        {q_minus_b, false, 7, {{25, "-b"}, {29, "±"}, {32, "√("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_minus_b, false, 8, bar_full},
        {q_minus_b, false, 9, {{34, "2a"}}},
        {q_minus_b, false, 12, answer_top},
        {q_minus_b, false, 13, {hoe_groot, {21, "-b ?"}, frame_left, {38, "-b ="}, {43, "?"}, frame_right}},
        {q_minus_b, false, 14, answer_bottom},
        {q_b2, false, 7, {{25, "-2"}, {29, "±"}, {32, "√("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_b2, false, 13, {hoe_groot, {21, "b² ?"}, frame_left, {39, "b² ="}, {44, "?"}, frame_right}},
        {q_4ac, false, 7, {{25, "-2"}, {29, "±"}, {32, "√("}, {35, "4"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_4ac, false, 13, {hoe_groot, {20, "4ac ?"}, frame_left, {38, "4ac ="}, {44, "?"}, frame_right}},
        // The bracket is rewritten with both numbers; the fraction bar still spans it.
        {q_d, false, 7, {{25, "-2"}, {29, "±"}, {32, "√("}, {35, "4 - -12 )"}}},
        {q_d, false, 8, bar_full},
        {q_d, false, 9, {{34, "2a"}}},
        {q_d, false, 13, {hoe_groot, {20, "4 - (-12) ?"}, frame_left, {36, "4 - -12 ="}, {46, "?"}, frame_right}},
        // D in the bracket; the bar ends at column 38 and 2a moves to column 30.
        {q_root, false, 7, {{25, "-2"}, {29, "±"}, {32, "√( 16 )"}}},
        {q_root, false, 8, {bereken, formula_x, formula_is, {25, bar(14)}}},
        {q_root, false, 9, {{30, "2a"}}},
        {q_root, false, 13, {hoe_groot, {20, "√( 16) ?"}, frame_left, {36, "√( 16) ="}, {46, "?"}, frame_right}},
        // √D alone; the bar ends at column 35 and 2a stands at column 29.
        {q_2a, false, 7, {{25, "-2"}, {29, "±"}, {33, "4"}}},
        {q_2a, false, 8, {bereken, formula_x, formula_is, {25, bar(11)}}},
        {q_2a, false, 9, {{29, "2a"}}},
        {q_2a, false, 13, {hoe_groot, {20, "2a ?"}, frame_left, {38, "2a  ="}, {44, "?"}, frame_right}},
        {q_2a, true, 9, {{29, "2"}}},
        // Two fractions.
        {q_n1, false, 7, {{23, "-2 - 4"}, {42, "-2 + 4"}}},
        {q_n1, false, 8, fractions},
        {q_n1, false, 9, {{26, "2"}, {45, "2"}}},
        {q_n1, false, 13, {hoe_groot, {20, "-2 - 4 ?"}, frame_left, {36, "-2 - 4 ="}, {46, "?"}, frame_right}},
        {q_n2, false, 7, {{25, "-6"}, {42, "-2 + 4"}}},
        {q_n2, false, 13, {hoe_groot, {20, "-2 + 4 ?"}, frame_left, {36, "-2 + 4 ="}, {46, "?"}, frame_right}},
        // The quotient x1 in its own frame.
        {q_x1, false, 7, {{25, "-6"}, {45, "2"}}},
        {q_x1, false, 8, fractions},
        {q_x1, false, 9, {{26, "2"}, {45, "2"}}},
        {q_x1, false, 11, quotient_top},
        {q_x1, false, 12, {quotient_left, {43, "-6"}, quotient_right}},
        {q_x1, false, 13, {hoe_groot, {20, "x1  ?"}, quotient_left, {37, "x1 = ─────  =  ?"}, quotient_right}},
        {q_x1, false, 14, {quotient_left, {44, "2"}, quotient_right}},
        {q_x1, false, 15, {{34, "└" + bar(24) + "┘"}}},
        // x1's fraction gave way to its value.
        {q_x2, false, 7, {{45, "2"}}},
        {q_x2, false, 8, {bereken, {17, "x1 =  -3"}, {36, "x2 =  " + bar(7)}}},
        {q_x2, false, 9, {{45, "2"}}},
        {q_x2, false, 12, {quotient_left, {44, "2"}, quotient_right}},
        {q_x2, false, 13, {hoe_groot, {20, "x2  ?"}, quotient_left, {37, "x2 = ─────  =  ?"}, quotient_right}},
        {q_x2, true, 7, {}},
        {q_x2, true, 8, {bereken, {17, "x1 =  -3"}, {36, "x2 =  1"}}},
        {q_x2, true, 9, {}},
    };
}

// Row 2, -2x² - 3x + 2 = 0: a negative a moves 2a, the numerators and the quotient's parts.
std::vector<row_view> row2_views() {
    const std::vector<piece> fractions{bereken, {17, "x1 =  " + bar(7)}, {36, "x2 =  " + bar(7)}};
    return {
        {q_b2, false, 7, {{26, "3"}, {29, "±"}, {32, "√("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_d, false, 7, {{26, "3"}, {29, "±"}, {32, "√("}, {35, "9 - -16 )"}}},
        {q_d, false, 13, {hoe_groot, {20, "9 - (-16) ?"}, frame_left, {36, "9 - -16 ="}, {46, "?"}, frame_right}},
        {q_root, false, 7, {{26, "3"}, {29, "±"}, {32, "√( 25 )"}}},
        {q_2a, true, 9, {{29, "-4"}}},
        {q_n1, false, 7, {{24, "3 - 5"}, {43, "3 + 5"}}},
        {q_n1, false, 8, fractions},
        {q_n1, false, 9, {{25, "-4"}, {44, "-4"}}},
        {q_n2, false, 7, {{25, "-2"}, {43, "3 + 5"}}},
        {q_x1, false, 7, {{25, "-2"}, {45, "8"}}},
        {q_x1, false, 12, {quotient_left, {43, "-2"}, quotient_right}},
        {q_x1, false, 14, {quotient_left, {43, "-4"}, quotient_right}},
        {q_x2, false, 8, {bereken, {17, "x1 =  0,5"}, {36, "x2 =  " + bar(7)}}},
        {q_x2, false, 12, {quotient_left, {44, "8"}, quotient_right}},
        {q_x2, false, 14, {quotient_left, {43, "-4"}, quotient_right}},
        {q_x2, true, 8, {bereken, {17, "x1 =  0,5"}, {36, "x2 =  -2"}}},
    };
}

// Row 14, x² + 2x + 1 = 0 (D = 0), with the root sign V.
std::vector<row_view> row14_views() {
    return {
        {q_minus_b, false, 7, {{25, "-b"}, {29, "±"}, {32, "V("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_d, false, 7, {{25, "-2"}, {29, "±"}, {32, "V("}, {35, "4 - 4 )"}}},
        {q_d, false, 13, {hoe_groot, {20, "4 - 4 ?"}, frame_left, {36, "4 - 4 ="}, {46, "?"}, frame_right}},
        {q_root, false, 7, {{25, "-2"}, {29, "±"}, {32, "V( 0 )"}}},
        {q_root, false, 13, {hoe_groot, {20, "V( 0) ?"}, frame_left, {36, "V( 0) ="}, {46, "?"}, frame_right}},
        {q_n1, false, 7, {{23, "-2 - 0"}, {42, "-2 + 0"}}},
        {q_x1, false, 7, {{25, "-2"}, {44, "-2"}}},
        {q_x2, true, 8, {bereken, {17, "x1 =  -1"}, {36, "x2 =  -1"}}},
    };
}

// Row 18, -x² - 6x - 9 = 0 (D = 0, a < 0): both numerators are positive, so they stand one column
// further right in the formula and in the quotient's frame.
std::vector<row_view> row18_views() {
    return {
        {q_n1, false, 7, {{24, "6 - 0"}, {43, "6 + 0"}}},
        {q_n1, false, 9, {{25, "-2"}, {44, "-2"}}},
        {q_n2, false, 7, {{26, "6"}, {43, "6 + 0"}}},
        {q_x1, false, 7, {{26, "6"}, {45, "6"}}},
        {q_x1, false, 12, {quotient_left, {44, "6"}, quotient_right}},
        {q_x1, false, 14, {quotient_left, {43, "-2"}, quotient_right}},
        {q_x2, false, 8, {bereken, {17, "x1 =  -3"}, {36, "x2 =  " + bar(7)}}},
        {q_x2, true, 8, {bereken, {17, "x1 =  -3"}, {36, "x2 =  -3"}}},
    };
}

struct worked_case {
    int row;
    const char* display;
    std::uint8_t root;
    std::vector<row_view> views;
    std::map<int, std::string> typed;  // answers typed in another right form
    const char* solutions;             // the summary's line of values (main-window row 14)
};

TEST_F(solve_test, worked_equations_turn_the_formula_into_numbers_and_end_with_the_summary) {
    const worked_case cases[] = {
        {1, " x² + 2x - 3 = 0 ", root_sign_glyph, row1_views(), {}, "  heb je berekend:   x1 = -3    en    x2 = 1"},
        {2, "-2x² - 3x + 2 = 0 ", root_sign_glyph, row2_views(), {{q_x1, "0,50"}},
         "  heb je berekend:   x1 = 0,5   en     x2 = -2"},
        {14, " x² + 2x + 1 = 0", 'V', row14_views(), {}, "  heb je berekend:   x1 = -1    en    x2 = -1"},
        {18, " -x² - 6x - 9 = 0", root_sign_glyph, row18_views(), {}, "  heb je berekend:   x1 = -3    en    x2 = -3"},
    };
    for (const worked_case& c : cases) {
        SCOPED_TRACE(c.display);
        restart();
        root_sign = c.root;
        start_at_row(c.row);
        pupil u;
        u.at_prompt = [&](int q, int) {
            const auto other = c.typed.find(q);
            if (other == c.typed.end()) return false;
            p.type(other->second).enter();
            u.answered(true);
            return true;
        };
        std::int16_t status = 1;
        EXPECT_TRUE(run_exercise(u, status));  // returned after N
        ASSERT_EQ(u.displays.size(), 1u);
        EXPECT_EQ(pc::from_cp437(u.displays[0]).substr(0, std::string(c.display).size()), c.display);
        expect_views(u, c.views);

        // The summary: the equation in white, the values computed in white, the rest yellow.
        ASSERT_EQ(u.summaries.size(), 1u);
        const screen_rows& s = u.summaries[0];
        const std::string shown = pc::to_cp437(c.display);
        EXPECT_EQ(pc::from_cp437(s[4].substr(9, 19)), "  De vergelijking  ");
        EXPECT_EQ(s[4].substr(28, shown.size() + 13), shown + " is opgelost!");
        const std::string root = c.root == 'V' ? "V" : "√";
        EXPECT_EQ(window_line(s, 9), window_line({{11, "-b  -  " + root + "( b² - 4ac )"}, {41, "-b  +  " + root + "( b² - 4ac )"}}));
        EXPECT_EQ(window_line(s, 10), window_line({{6, "x1 = " + bar(19)}, {36, "x2 = " + bar(19)}}));
        EXPECT_EQ(window_line(s, 11), window_line({{20, "2a"}, {50, "2a"}}));
        EXPECT_EQ(window_line(s, 14), window_line({{4, c.solutions}}));
        EXPECT_EQ(window_line(s, 6), window_line({{6, "Met behulp van de abc-formule"}}));
        // Statistics: no fault, blinking white; the exercise may be greyed.
        ASSERT_EQ(u.statistics.size(), 1u);
        EXPECT_EQ(pc::from_cp437(u.statistics[0][9].substr(11, 43)), "Je hebt geen enkele fout gemaakt!          ");
        EXPECT_EQ(pc::from_cp437(u.statistics[0][20].substr(12, 41)), "   Nog een vergelijking oplossen? (J/N)  ");
        EXPECT_EQ(status, 0);
    }
}

TEST_F(solve_test, summary_colours_and_what_is_heard_with_sound_on) {
    sound_on = 1;
    start_at_row(1);
    pupil u;
    u.at_summary = "";  // stop at the summary's Enter
    std::int16_t status = 1;
    EXPECT_FALSE(run_exercise(u, status));
    // Row 4: the equation white, " is opgelost!" yellow; row 15: values white, words yellow.
    EXPECT_EQ(p.fg(29, 4), 15);
    EXPECT_EQ(p.fg(45, 4), 15);  // the display's trailing blank
    EXPECT_EQ(p.fg(46, 4), 14);  // the blank of " is opgelost!"
    EXPECT_EQ(p.fg(47, 4), 14);
    EXPECT_EQ(p.fg(12, 4), 14);
    EXPECT_EQ(p.fg(12, 15), 14);   // "heb je berekend:"
    EXPECT_EQ(p.fg(31, 15), 15);   // "x1 = "
    EXPECT_EQ(p.fg(36, 15), 15);   // -3
    EXPECT_EQ(p.fg(42, 15), 14);   // "en"
    EXPECT_EQ(p.fg(43, 15), 14);
    EXPECT_EQ(p.fg(48, 15), 15);   // "x2 = 1"
    EXPECT_EQ(p.fg(53, 15), 15);
    EXPECT_EQ(p.text(15, 22, 44), "            Druk op [Enter]                 ");
    EXPECT_FALSE(p.last_view().cursor_visible);
    // Three chirps for a, b and c; right_tone for the ten computed answers; the fanfare.
    std::vector<std::pair<unsigned, std::uint64_t>> expected;
    for (int q = 0; q < 3; ++q)
        for (unsigned i = 1; i <= 10; ++i) expected.emplace_back(300 + 7 * i, 10);
    for (int q = 0; q < 10; ++q)
        for (unsigned hz : {300u, 600u, 900u}) expected.emplace_back(hz, 30);
    for (unsigned i = 1; i <= 20; ++i) expected.emplace_back(200 + 40 * i, 80);
    std::vector<std::pair<unsigned, std::uint64_t>> heard;
    for (const auto& t : p.tones()) heard.emplace_back(t.hz, t.duration_ms);
    EXPECT_EQ(heard, expected);
}

TEST_F(solve_test, given_screen_and_the_coefficient_questions) {
    sound_on = 1;
    start_at_row(2);  // -2x² - 3x + 2 = 0
    pupil u;
    u.wrong[{0, qa}] = 3;
    u.wrong[{0, qb}] = 1;
    std::vector<unsigned> chirps_before;
    u.at_prompt = [&](int q, int) {
        chirps_before.push_back(static_cast<unsigned>(p.tones().size()));
        return q == q_minus_b;  // stop at the first computed step
    };
    std::int16_t status = 1;
    run_exercise(u, status);

    const screen_rows& first = u.prompts.at({qa, 1});
    EXPECT_TEXT(first, 10, 4, "   Gegeven de tweedegraadsvergelijking  ");
    EXPECT_TEXT(first, 10, 6, "              -2x² - 3x + 2 = 0 ");
    EXPECT_TEXT(first, 10, 9, "   De algemene vorm van zo'n vergelijking is");
    EXPECT_TEXT(first, 10, 11, "              ax² + bx + c = 0");
    EXPECT_TEXT(first, 13, 14, "Hoe groot is a ?");
    EXPECT_TEXT(first, 15, 22, "Tik een getal in en druk op [Enter] (F1=hulp)");
    EXPECT_TEXT(first, 50, 11, "┌─────────┐");
    EXPECT_TEXT(first, 50, 12, "│ a = ?   │");
    EXPECT_TEXT(first, 50, 15, "└─────────┘");
    EXPECT_EQ(first[2][6], '\xC9');   // main window frame at (7,2)
    EXPECT_EQ(first[23][61], '\xBC');  // prompt bar frame at (62,23)

    // Each try of a asks with a fresh "?", and a's third wrong try leaves the right text there.
    for (int attempt = 1; attempt <= 3; ++attempt) EXPECT_TEXT(u.prompts.at({qa, attempt}), 56, 12, "?   ");
    const screen_rows& b_try = u.prompts.at({qb, 1});
    EXPECT_TEXT(b_try, 13, 14, "Hoe groot is b ?");
    EXPECT_TEXT(b_try, 51, 12, " a = -2  ");
    EXPECT_TEXT(b_try, 51, 13, " b = ?   ");
    const screen_rows& c_try = u.prompts.at({qc, 1});
    EXPECT_TEXT(c_try, 13, 14, "Hoe groot is c ?");
    EXPECT_TEXT(c_try, 51, 13, " b = -3  ");
    EXPECT_TEXT(c_try, 51, 14, " c = ?   ");
    // The boxes of a wrong try and of the third.
    EXPECT_TEXT(u.boxes.at({qa, 1}), 62, 5, "   Fout!");
    EXPECT_TEXT(u.boxes.at({qa, 3}), 57, 7, " is  a = -2");
    // Chirps only for the right answers of b (second try) and c.
    ASSERT_EQ(chirps_before.size(), 7u);  // a 3 tries, b 2, c 1, then -b
    auto chirp_notes = [&](std::size_t from, std::size_t to) {
        int n = 0;
        const auto t = p.tones();
        for (std::size_t i = from; i < to && i < t.size(); ++i) n += t[i].hz > 300 && t[i].hz <= 370 && t[i].duration_ms == 10;
        return n;
    };
    EXPECT_EQ(chirp_notes(chirps_before[0], chirps_before[4]), 0);   // a's three wrong tries, b's first
    EXPECT_EQ(chirp_notes(chirps_before[4], chirps_before[5]), 10);  // b right
    EXPECT_EQ(chirp_notes(chirps_before[5], chirps_before[6]), 10);  // c right
    EXPECT_EQ(status, 1);
    // The solving screen follows at once.
    EXPECT_EQ(p.text(10, 4, 31), "  Gegeven    -2x² - 3x + 2 = 0 ");
    EXPECT_EQ(p.text(40, 13, 19), "┌─────────────────┐");
    EXPECT_EQ(p.text(40, 15, 19), "└─────────────────┘");
    EXPECT_TRUE(p.blinking(49, 14));
    EXPECT_EQ(p.attr(49, 14), 0x9E);
    EXPECT_TRUE(p.last_view().cursor_visible);
    EXPECT_EQ(p.last_view().cursor_col, 49);
    EXPECT_EQ(p.last_view().cursor_row, 14);
}

TEST_F(solve_test, three_wrong_tries_everywhere_show_every_right_value) {
    sound_on = 1;
    start_at_row(1);
    pupil u;
    for (int q = 0; q < question_count; ++q) u.wrong[{0, q}] = 3;
    std::int16_t status = 0;
    run_exercise(u, status);
    EXPECT_EQ(status, 1);

    // The box after each third try, at its own place.
    const std::pair<int, const char*> coefficients[] = {{qa, " is  a = 1"}, {qb, " is  b = 2"}, {qc, " is  c = -3"}};
    for (const auto& [q, line] : coefficients) EXPECT_TEXT(u.boxes.at({q, 3}), 57, 7, line);
    const std::pair<int, const char*> values[] = {
        {q_minus_b, "-b = -2"}, {q_b2, "b² = 4"},         {q_4ac, "4ac = 4x1x-3 = -12"}, {q_d, "4 - -12 = 16"},
        {q_root, "√ 16 = 4"},   {q_2a, "2a = 2 x 1 = 2"}, {q_n1, "-2 - 4 = -6"},         {q_n2, "-2 + 4 = 2"},
    };
    for (const auto& [q, line] : values) {
        const screen_rows& s = u.boxes.at({q, 3});
        EXPECT_TEXT(s, 60, 6, "Fout!");
        EXPECT_TEXT(s, 60, 8, line);
    }
    const screen_rows& x1 = u.boxes.at({q_x1, 3});
    EXPECT_TEXT(x1, 62, 3, "Fout!");
    EXPECT_TEXT(x1, 68, 5, "-6");
    EXPECT_TEXT(x1, 62, 6, "x1 = ───── = -3");
    EXPECT_TEXT(x1, 69, 7, "2");
    const screen_rows& x2 = u.boxes.at({q_x2, 3});
    EXPECT_TEXT(x2, 69, 5, "2");
    EXPECT_TEXT(x2, 62, 6, "x2 = ───── = 1");
    EXPECT_TEXT(x2, 69, 7, "2");
    // The formula holds the right values all the same (left of the box); each step asks anew.
    EXPECT_EQ(window_line(x2, 8, 51), window_line({bereken, {17, "x1 =  -3"}, {36, "x2 =  1"}}, 51));
    EXPECT_EQ(window_line(u.prompts.at({q_x2, 1}), 7), window_line({{45, "2"}}));
    for (int q = q_b2; q < question_count; ++q)
        EXPECT_TEXT(u.prompts.at({q, 1}), 15, 22, "Tik een getal in en druk op [Enter] (F1=hulp)");

    // The summary with the full stop, and the statistics in light red with the count blinking.
    ASSERT_EQ(u.summaries.size(), 1u);
    EXPECT_TEXT(u.summaries[0], 29, 4, " x² + 2x - 3 = 0  is opgelost.");
    ASSERT_EQ(u.statistics.size(), 1u);
    EXPECT_TEXT(u.statistics[0], 12, 9, "Hierbij heb je 39  fouten gemaakt!");
    // What was heard: two wrong tones and the falling five per question, then the fanfare.
    std::vector<std::pair<unsigned, std::uint64_t>> expected;
    for (int q = 0; q < question_count; ++q) {
        expected.emplace_back(300, 1000);
        expected.emplace_back(300, 1000);
        for (unsigned hz : {520u, 440u, 360u, 280u, 200u}) expected.emplace_back(hz, 200);
    }
    for (unsigned i = 1; i <= 20; ++i) expected.emplace_back(200 + 40 * i, 80);
    std::vector<std::pair<unsigned, std::uint64_t>> heard;
    for (const auto& t : p.tones()) heard.emplace_back(t.hz, t.duration_ms);
    EXPECT_EQ(heard, expected);
}

TEST_F(solve_test, statistics_line_by_number_of_wrong_tries) {
    struct {
        std::vector<std::pair<int, int>> wrong;  // question, wrong tries
        const char* ending;                      // of the summary's first line
        const char* line;                        // main window row 8 of the statistics
        int colour;                              // of the line
    } cases[] = {
        {{}, " is opgelost!", "Je hebt geen enkele fout gemaakt!          ", 0x9F},
        {{{qb, 1}}, " is opgelost!", "Hierbij heb je 1  fout gemaakt.     ", 0x1E},
        {{{q_d, 2}}, " is opgelost!", "Hierbij heb je 2 fouten gemaakt.", 0x1E},
        {{{q_x1, 3}}, " is opgelost.", "Hierbij heb je 3 fouten gemaakt.", 0x1E},
        {{{qa, 3}, {qb, 3}, {q_root, 3}, {q_x2, 1}}, " is opgelost.", "Hierbij heb je 10 fouten gemaakt.", 0x1E},
        {{{qa, 3}, {qb, 3}, {q_root, 3}, {q_x2, 2}}, " is opgelost.", "Hierbij heb je 11  fouten gemaakt!", 0x1C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        start_at_row(4);  // x² + 5x + 4 = 0
        pupil u;
        for (const auto& [q, n] : c.wrong) u.wrong[{0, q}] = n;
        std::int16_t status = 1;
        run_exercise(u, status);
        ASSERT_EQ(u.summaries.size(), 1u);
        EXPECT_EQ(pc::from_cp437(u.summaries[0][4].substr(28, 30)), std::string(" x² + 5x + 4 = 0 ") + c.ending);
        ASSERT_EQ(u.statistics.size(), 1u);
        const std::string line = pc::to_cp437(c.line);
        EXPECT_EQ(u.statistics[0][9].substr(11, line.size()), line);
        EXPECT_EQ(p.attr(12, 9), c.colour);
        EXPECT_EQ(p.attr(12 + static_cast<int>(line.size()) - 2, 9), c.colour);
        // Above ten faults the time line turns light red and the count blinks.
        const bool red = c.colour == 0x1C;
        EXPECT_EQ(p.attr(12, 6), red ? 0x1C : 0x1E);
        if (red) {
            EXPECT_EQ(p.attr(27, 9), 0x9C);
            EXPECT_EQ(p.attr(28, 9), 0x9C);
            EXPECT_EQ(p.attr(29, 9), 0x1C);
        }
        EXPECT_EQ(status, c.wrong.empty() ? 0 : 1);
    }
}

TEST_F(solve_test, run_time_in_minutes_and_seconds_and_the_time_check) {
    struct {
        const char* name;
        int hour, minute, second;
        std::uint64_t run_ms;
        std::optional<const char*> line;  // none: no summary
    } cases[] = {
        {"75 s", 10, 0, 0, 75'000, "Je hebt de vergelijking in 1 min  en 15 s  opgelost."},
        {"59 s", 10, 0, 0, 59'000, "Je hebt de vergelijking in 59 s  opgelost."},
        {"across midnight", 23, 59, 50, 30'000, "Je hebt de vergelijking in 30 s  opgelost."},
        {"three hours on one day", 9, 0, 0, 3 * 3600'000ull + 5'000, "Je hebt de vergelijking in 180 min  en 5 s  opgelost."},
        {"16 hours across midnight", 20, 0, 0, 16 * 3600'000ull, "Je hebt de vergelijking in 960 min  en 0 s  opgelost."},
        {"17 hours across midnight", 20, 0, 0, 17 * 3600'000ull, std::nullopt},
        {"a day less 20 minutes, in the same hour", 10, 30, 0, 23 * 3600'000ull + 40 * 60'000ull, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        p.set_clock(c.hour, c.minute, c.second);
        pupil u;
        u.at_prompt = [&](int q, int) {
            if (q == qa) p.pass_ms(c.run_ms);
            return false;
        };
        std::int16_t status = 1;
        EXPECT_TRUE(run_exercise(u, status));
        if (c.line) {
            ASSERT_EQ(u.statistics.size(), 1u);
            const std::string line = *c.line;
            EXPECT_EQ(pc::from_cp437(u.statistics[0][6].substr(11, line.size() + 2)), line + "  ");
            EXPECT_EQ(status, 0);
        } else {
            // Straight back to the menu: no summary, no statistics.
            EXPECT_TRUE(u.summaries.empty());
            EXPECT_TRUE(u.statistics.empty());
            EXPECT_EQ(status, 1);
        }
    }
}

TEST_F(solve_test, help_keeps_what_was_typed_and_rebuilds_the_screen) {
    struct {
        const char* name;
        int row;
        int question;
        const char* before;  // typed before F1
        bool theory;         // F1 again in the help box: the study pages at page 5
        const char* after;   // typed after the help, then Enter
        int cursor_col;      // absolute, when F1 was pressed
        bool semicolon;      // a typed ';' in place of F1, both times: it shares F1's code
    } cases[] = {
        {"coefficient, at its first key", 1, qa, "", false, "1", 56, false},
        {"discriminant, in the middle", 1, q_d, "1", true, "6", 53, false},
        {"quotient, after the comma", 2, q_x1, "0,", false, "5", 60, false},
        {"semicolon at a coefficient's first key", 1, qa, "", true, "1", 56, true},
        {"semicolon in the middle of a quotient", 2, q_x1, "0,", false, "5", 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        start_at_row(c.row);
        const auto f1 = [&] { c.semicolon ? p.type(";") : p.press(ext::f1); };
        pupil u;
        int stage = 0;
        screen_rows before{}, after{};
        std::vector<std::pair<std::uint8_t, std::uint8_t>> cells_before, cells_after;
        pc::screen_view view_before{}, view_after{};
        std::string pages;
        std::vector<int> help_colours;
        auto cells = [&] {
            std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col) out.emplace_back(p.ch(col, row), p.attr(col, row));
            return out;
        };
        u.at_prompt = [&](int q, int) {
            if (q != c.question) return false;
            switch (stage++) {
            case 0:
                if (*c.before) {
                    p.type(c.before);
                    return true;
                }
                ++stage;
                [[fallthrough]];
            case 1:
                cells_before = cells();
                view_before = p.last_view();
                f1();
                return true;
            case 2:
                cells_after = cells();
                view_after = p.last_view();
                p.type(c.after).enter();
                u.answered(true);
                return true;
            default: return false;
            }
        };
        u.at_other = [&] {
            if (showing("blz.")) {
                pages += p.text(68, 2, 5);
                if (pages.size() == 5) p.press(ext::pgdn);
                else if (pages.size() == 10) p.press(ext::up);
                else if (pages.size() == 15) p.press(ext::pgup);
                else p.esc();
                return true;
            }
            before = take();
            // Text black on cyan; the equation, the formulas (but "en") and a, b, c in blue.
            help_colours = {p.attr(14, 4), p.attr(45, 5), p.attr(14, 7), p.attr(14, 12),
                            p.attr(39, 12), p.attr(30, 17), p.attr(14, 15), p.attr(14, 11)};
            if (c.theory) f1();
            else p.esc();
            return true;
        };
        std::int16_t status = 1;
        run_exercise(u, status);
        ASSERT_EQ(stage, 3);

        // The help box with the equation and its coefficients.
        const equation_entry& eq = equation_row(equation_list::solve, c.row);
        EXPECT_TEXT(before, 14, 21, "      [Esc] = terug       [F1] = theorie ");
        EXPECT_EQ(before[2][9], '\xC9');
        EXPECT_EQ(before[19][69], '\xBC');
        EXPECT_TEXT(before, 14, 4, "Er wordt hier van je verwacht dat je de  oplossingen  ");
        EXPECT_TEXT(before, 14, 5, "berekent van de vergelijking   ");
        EXPECT_EQ(before[5].substr(44, eq.display.size()), eq.display);
        EXPECT_TEXT(before, 14, 7, "Dat doe je met de abc-formule. Als de discriminant");
        EXPECT_TEXT(before, 14, 8, "D = b² - 4ac groter is dan nul, dan heeft de");
        EXPECT_TEXT(before, 14, 9, "vergelijking twee oplossingen, namelijk:");
        EXPECT_TEXT(before, 14, 11, "     -b - √( b² - 4ac )           -b + √( b² - 4ac )  ");
        EXPECT_TEXT(before, 14, 12, "x1= ───────────────────  en  x2= ───────────────────    ");
        EXPECT_TEXT(before, 14, 13, "            2a                            2a         ");
        EXPECT_TEXT(before, 14, 15, "Voor de gegeven vergelijking geldt:    ");
        EXPECT_TEXT(before, 14, 17, "            a = " + eq.a_text + "     b = " + eq.b_text + "     c = " + eq.c_text);
        EXPECT_EQ(help_colours, (std::vector<int>{0x30, 0x31, 0x30, 0x31, 0x30, 0x31, 0x30, 0x31}));
        if (c.theory) {
            EXPECT_EQ(pages, "blz.5blz.6blz.5blz.4");
        } else {
            EXPECT_EQ(pages, "");
        }

        // The exercise screen as it was, the typed characters included; typing goes on.
        EXPECT_EQ(view_after.cursor_col, c.cursor_col);
        EXPECT_EQ(view_before.cursor_col, c.cursor_col);
        EXPECT_EQ(view_after.cursor_row, view_before.cursor_row);
        EXPECT_FALSE(view_after.cursor_visible);
        ASSERT_EQ(cells_after.size(), cells_before.size());
        const int answer_cell = (view_before.cursor_row - 1) * 80 + (view_before.cursor_col - 1);
        for (std::size_t i = 0; i < cells_after.size(); ++i) {
            const int from_cursor = static_cast<int>(i) - answer_cell;
            if (*c.before == '\0' && from_cursor >= 0 && from_cursor < 4) {
                // Nothing typed yet: the blinking "?   " comes back in plain yellow.
                EXPECT_EQ(cells_after[i], (std::pair<std::uint8_t, std::uint8_t>{cells_before[i].first, 0x1E}));
                EXPECT_EQ(cells_before[i].second, 0x9E);
                continue;
            }
            EXPECT_EQ(cells_after[i], cells_before[i]) << "cell " << i % 80 + 1 << "," << i / 80 + 1;
        }
        // The answer typed across the help was right, and so was every other.
        ASSERT_EQ(u.statistics.size(), 1u);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(solve_test, esc_at_each_kind_of_prompt_and_the_menu_entry) {
    // Esc at the prompt (or box) of one question.
    auto esc_at = [this](int question) {
        return [this, question](int q, int) { return q == question && (p.esc(), true); };
    };
    struct {
        const char* name;
        std::function<void(pupil&)> set_up;
        std::int16_t status;
        std::size_t summaries;
    } cases[] = {
        {"N after a faultless equation", [](pupil&) {}, 0, 1},
        {"a coefficient", [&](pupil& u) { u.at_prompt = esc_at(qb); }, 1, 0},
        {"a computed step, with a digit typed",
         [&](pupil& u) { u.at_prompt = [this](int q, int) { return q == q_4ac && (p.type("1").esc(), true); }; }, 1, 0},
        {"a quotient", [&](pupil& u) { u.at_prompt = esc_at(q_x1); }, 1, 0},
        {"a wrong-try box",
         [&](pupil& u) {
             u.wrong[{0, q_b2}] = 1;
             u.at_box = esc_at(q_b2);
         },
         1, 0},
        {"the last good box", [&](pupil& u) { u.at_box = esc_at(q_x2); }, 0, 1},
        {"the summary", [](pupil& u) { u.at_summary = "\x1b"; }, 1, 1},
        {"the J/N question", [](pupil& u) { u.at_end = {"\x1b"}; }, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        pupil u;
        c.set_up(u);
        run_from_menu(u);
        // Back at the exercise menu, which the pupil sees a second time.
        EXPECT_EQ(u.menus, 2);
        EXPECT_EQ(u.summaries.size(), c.summaries);
        EXPECT_EQ(exercise3_status, c.status);
        EXPECT_EQ(item3_colour(), c.status == 0 ? 7 : 14);
        EXPECT_EQ(p.fg(23, 15), c.status == 0 ? 7 : 14);  // "de abc-formule"
    }
}

TEST_F(solve_test, another_equation_keeps_the_status_and_the_draw_goes_on) {
    struct {
        int wrong_first, wrong_second;
        std::int16_t status;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wrong_first << " then " << c.wrong_second);
        restart();
        start_at_row(3);
        // The second equation comes from the same seeding: the generator's next draw.
        const int second_row = pick_row(equation_list::solve);
        pupil u;
        u.at_end = {"j", "n"};
        if (c.wrong_first) u.wrong[{0, q_n2}] = c.wrong_first;
        if (c.wrong_second) u.wrong[{1, qc}] = c.wrong_second;
        u.at_prompt = [&](int q, int) {
            if (q == qa) p.pass_ms(45'000);  // the J comes later than the first draw
            return false;
        };
        run_from_menu(u);
        ASSERT_EQ(u.displays.size(), 2u);
        EXPECT_EQ(u.displays[0], " -x² + 3x + 4 = 0 "_cp437);
        const std::string second = equation_row(equation_list::solve, second_row).display;
        EXPECT_EQ(pc::from_cp437(u.displays[1].substr(0, second.size())), pc::from_cp437(second)) << second_row;
        // Each equation counts its own faults.
        ASSERT_EQ(u.statistics.size(), 2u);
        const std::string none = pc::to_cp437("Je hebt geen enkele fout gemaakt!");
        EXPECT_EQ(u.statistics[1][9].substr(11, none.size()) == none, c.wrong_second == 0);
        EXPECT_EQ(u.statistics[0][9].substr(11, none.size()) == none, c.wrong_first == 0);
        EXPECT_EQ(exercise3_status, c.status);
        EXPECT_EQ(item3_colour(), c.status == 0 ? 7 : 14);
    }
}

}  // namespace
