// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "drill/abc.hpp"
#include "drill/equation_bank.hpp"
#include "drill/numbers.hpp"
#include "drill/bank_parse.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "support/chi_square.hpp"
#include "support/fixture.hpp"

namespace {

using drill_test::parse_display;

// The bank as the pupil should meet it: display, discriminant and the solutions.
struct bank_row {
    // Counted from 1, so the list index is row - 1.
    int row;
    // Written here in UTF-8 and compared after conversion from code page 437. Spaces count, the
    // leading and trailing ones included.
    const char* display;
    int d;
    const char* solutions;  // smallest first
};

// The order carries meaning: rows 1-13 have two solutions, 14-21 one and 22-29 none, and the group
// and draw tests below rely on these limits. Some equations occur twice, such as rows 6 and 7, and
// still count as separate rows. Row 8 works out as D = 1 + 48 = 49, root 7, so (-1 - 7) / 4 = -2
// and (-1 + 7) / 4 = 1,5.
const bank_row discriminant_table[] = {
    {1, " x² + 2x - 3 = 0 ", 16, "-3 and 1"},
    {2, "-2x² - 3x + 2 = 0 ", 25, "-2 and 0,5"},
    {3, " -x² + 3x + 4 = 0 ", 25, "-1 and 4"},
    {4, " x² + 5x + 4 = 0 ", 9, "-4 and -1"},
    {5, " x² + 2x - 8 = 0 ", 36, "-4 and 2"},
    {6, " -x² - 3x + 4 = 0", 25, "-4 and 1"},
    {7, " -x² - 3x + 4 = 0", 25, "-4 and 1"},
    {8, "2x² +  x - 6 = 0", 49, "-2 and 1,5"},
    {9, " x² + 4x + 3 = 0", 4, "-3 and -1"},
    {10, " x² - 6x - 7 = 0", 64, "-1 and 7"},
    {11, " x² - 5x + 6 = 0", 1, "2 and 3"},
    {12, " x² - 6x + 8 = 0", 4, "2 and 4"},
    {13, "2x² + 6x + 4 = 0", 4, "-2 and -1"},
    {14, " x² + 2x + 1 = 0", 0, "-1"},
    {15, "2x² + 4x + 2 = 0", 0, "-1"},
    {16, "-4x² - 8x - 4 = 0", 0, "-1"},
    {17, " -x² + 4x - 4 = 0", 0, "2"},
    {18, " -x² - 6x - 9 = 0", 0, "-3"},
    {19, " -x² - 2x - 1 = 0", 0, "-1"},
    {20, " -x² + 4x - 4 = 0", 0, "2"},
    {21, "-2x² + 8x - 8 = 0", 0, "2"},
    {22, " x² + 2x + 5 = 0", -16, "none"},
    {23, " x² +  x + 4 = 0", -15, "none"},
    {24, "-2x² - 2x - 1 = 0", -4, "none"},
    {25, " -x² + 3x - 4 = 0", -7, "none"},
    {26, " x² - 4x + 5 = 0", -4, "none"},
    {27, " -x² - 2x - 2 = 0", -4, "none"},
    {28, " -x² + 4x - 5 = 0", -4, "none"},
    {29, "-3x² + 2x - 2 = 0", -20, "none"},
};

// Exercise 3: rows 1-21, then its own row.
const bank_row solve_row_22 = {22, " x² + 5x + 6 = 0", 1, "-3 and -2"};

// The game writes eight rows differently; the rest read as exercise 2's.
const std::map<int, const char*> game_displays = {
    {17, "-x² + 4x - 4 = 0"}, {18, "-x² - 6x - 9 = 0"}, {19, "-x² - 2x - 1 = 0"}, {20, "-x² + 4x - 4 = 0"},
    {23, " x² + x + 4 = 0"},  {25, "-x² + 3x - 4 = 0"}, {27, "-x² - 2x - 2 = 0"}, {28, "-x² + 4x - 5 = 0"},
};

// Turns the computed solutions into the wording of the table, so that one string comparison covers
// their number, values and format.
std::string solutions_of(const equation_entry& e) {
    const abc_values v = abc_of(e);
    if (!v.has_solutions) return "none";
    // Sorting is needed because x1 is the larger one when a is negative: row 2 gives 500 and
    // -2000, written as "-2 and 0,5". minmax returns references here, which stay valid because v
    // is a named local.
    const auto [lo, hi] = std::minmax(v.x1_thousandths, v.x2_thousandths);
    // With D = 0 both solutions are equal and are written once: -1000 twice becomes "-1".
    if (lo == hi) return format_thousandths(lo);
    return format_thousandths(lo) + " and " + format_thousandths(hi);
}

// Checks that the display, the numeric coefficients and the coefficient texts of one row all
// describe the same equation, then recomputes D and the solutions. The display is a separate
// parameter because the game writes some rows differently.
void expect_row(const equation_entry& e, const bank_row& want, const char* display) {
    SCOPED_TRACE(testing::Message() << "row " << want.row);
    EXPECT_EQ(pc::from_cp437(e.display), display);
    // Counted in code page 437 bytes, where ² takes one. "-2x² - 3x + 2 = 0 " fills the 18
    // exactly.
    EXPECT_LE(e.display.size(), 18u);
    const auto parsed = parse_display(e.display);
    // parsed is dereferenced below, so the checks of this row stop here; the caller goes on with
    // the next row.
    ASSERT_TRUE(parsed) << "display does not read as an equation";
    const coefficients k = coefficients_of(e);
    EXPECT_EQ(parsed->a, k.a) << "a_text " << e.a_text;
    EXPECT_EQ(parsed->b, k.b) << "b_text " << e.b_text;
    EXPECT_EQ(parsed->c, k.c) << "c_text " << e.c_text;
    // A text such as "+2" or "02" would have the right value but fails here.
    EXPECT_EQ(std::to_string(k.a), e.a_text);  // plain signed decimal texts
    EXPECT_EQ(std::to_string(k.b), e.b_text);
    EXPECT_EQ(std::to_string(k.c), e.c_text);
    EXPECT_EQ(abc_of(e).discriminant, want.d);
    EXPECT_EQ(solutions_of(e), want.solutions);
}

TEST(equation_bank, exercise_2_rows_match_their_discriminants_and_solutions) {
    const auto& rows = equation_rows(equation_list::discriminant);
    // A fatal check, because a shorter list would be indexed past its end in the loop.
    ASSERT_EQ(rows.size(), 29u);
    for (const bank_row& want : discriminant_table) expect_row(rows[want.row - 1], want, want.display);
}

TEST(equation_bank, exercise_3_has_rows_1_to_21_and_its_own_row_22_and_nothing_unsolvable) {
    const auto& rows = equation_rows(equation_list::solve);
    ASSERT_EQ(rows.size(), 22u);
    // The shared rows stop at 21, just before the equations without solutions start.
    for (int r = 1; r <= 21; ++r) expect_row(rows[r - 1], discriminant_table[r - 1], discriminant_table[r - 1].display);
    expect_row(rows[21], solve_row_22, solve_row_22.display);
}

TEST(equation_bank, game_rows_keep_the_coefficients_and_write_eight_displays_their_own_way) {
    const auto& rows = equation_rows(equation_list::game);
    ASSERT_EQ(rows.size(), 29u);
    for (const bank_row& want : discriminant_table) {
        const auto own = game_displays.find(want.row);
        // Only the display may differ in the game; coefficients, D and solutions are still held to
        // exercise 2's table.
        expect_row(rows[want.row - 1], want, own != game_displays.end() ? own->second : want.display);
    }
}

TEST(equation_bank, game_groups_hold_one_kind_of_equation_each) {
    const struct {
        equation_group group;
        // Both ends are included.
        int first, last;
        const char* kind;  // by the discriminant
    } groups[] = {{3, 1, 6, "two"}, {2, 7, 13, "two"}, {1, 14, 21, "one"}, {0, 22, 29, "none"}};
    for (const auto& g : groups) {
        const row_range r = equation_group_rows(g.group);
        EXPECT_EQ(r.first, g.first);
        // A range is stored as first and count: 7 rows from row 7 end at 7 + 7 - 1 = 13.
        EXPECT_EQ(r.first + r.count - 1, g.last);
        for (int row = g.first; row <= g.last; ++row) {
            const int d = abc_of(equation_row(equation_list::game, row)).discriminant;
            EXPECT_STREQ(d > 0 ? "two" : d == 0 ? "one" : "none", g.kind) << "row " << row;
        }
    }
}

// Drawing needs the fixture's machine, whose clock supplies the seed in some tests; the tests
// above only look rows up.
class equation_draws : public test::pc_test {};

TEST_F(equation_draws, each_list_draws_every_row_and_nothing_outside_it) {
    const struct {
        equation_list list;
        int rows;
    } lists[] = {{equation_list::solve, 22}, {equation_list::discriminant, 29}};
    for (const auto& l : lists) {
        // A fixed seed makes the 5000 draws the same in each run, so the frequency check cannot
        // fail by chance now and then.
        pc::seed_random(12345);
        std::map<int, int> seen;
        for (int i = 0; i < 5000; ++i) ++seen[pick_row(l.list)];
        EXPECT_EQ(seen.begin()->first, 1);
        EXPECT_EQ(seen.rbegin()->first, l.rows);
        // With 1 as the smallest key and l.rows as the largest, this count leaves no gap: every
        // row was drawn and nothing else.
        EXPECT_EQ(static_cast<int>(seen.size()), l.rows);
        if (l.list == equation_list::solve) {
            // D = 0 (rows 14-21) with probability 8/22.
            int zero = 0;
            for (int row = 14; row <= 21; ++row) zero += seen[row];
            // The margin of 0.03 is 150 draws around the expected 1818.
            EXPECT_NEAR(zero / 5000.0, 8.0 / 22.0, 0.03);
        }
        // The equation handed out is the drawn row's, by value.
        pc::seed_random(777);
        // Seeding alike before both calls makes them draw the same row. This holds only while
        // pick_equation uses the random numbers just as pick_row does.
        const int row = pick_row(l.list);
        pc::seed_random(777);
        EXPECT_EQ(pick_equation(l.list), equation_row(l.list, row));
    }
}

TEST_F(equation_draws, drills_entered_a_hundredth_apart_start_anywhere_in_their_list) {
    // Each drill seeds from the clock on entry: 1000 entries a hundredth of a second apart
    // give first (and second) equations over the whole list, as often as chance allows.
    const struct {
        equation_list list;
        int rows;
    } lists[] = {{equation_list::solve, 22}, {equation_list::discriminant, 29}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.rows);
        std::vector<int> first(static_cast<std::size_t>(l.rows)), second(first.size());
        for (int t = 0; t < 1000; ++t) {
            // Runs from 10:15:00.00 to 10:15:09.99 in steps of a hundredth.
            m.set_clock(10, 15, t / 100, t % 100);
            pc::seed_random_from_clock();
            ++first[static_cast<std::size_t>(pick_row(l.list) - 1)];
            // Drawn from the same seed as the first, without seeding again, so weak mixing just
            // after the seed would show up here too.
            ++second[static_cast<std::size_t>(pick_row(l.list) - 1)];
        }
        for (int row = 1; row <= l.rows; ++row) EXPECT_GT(first[static_cast<std::size_t>(row - 1)], 0) << row;
        // Reaching each row is not enough; the counts must also be even. With a fixed total,
        // l.rows counts leave l.rows - 1 degrees of freedom.
        EXPECT_LT(test::chi_square_uniform(first), test::chi_square_limit(l.rows - 1));
        EXPECT_LT(test::chi_square_uniform(second), test::chi_square_limit(l.rows - 1));
    }
}

TEST_F(equation_draws, a_game_draws_one_equation_of_each_group_in_random_order) {
    std::set<std::vector<int>> orders;
    std::map<int, int> rows_seen;
    for (int game = 0; game < 400; ++game) {
        // Hour and minute alone make each game's time unique: game 399 starts at 15:39:00.99.
        m.set_clock(9 + game / 60, game % 60, game % 7, game % 100);
        pc::seed_random_from_clock();
        std::vector<equation_group> used;
        for (int n = 0; n < 4; ++n) {
            // The groups already used are passed in so that the draw leaves them out; each result
            // has to be added before the next call.
            const equation_group g = draw_equation_group(used);
            ASSERT_GE(g, 0);
            ASSERT_LE(g, 3);
            ASSERT_EQ(std::count(used.begin(), used.end(), g), 0) << "group drawn twice in one game";
            used.push_back(g);
            const row_range r = equation_group_rows(g);
            // Drawing by group gives a row number of the whole game list, not a position within
            // the group: 14 to 21 for group 1.
            const int row = pick_row(g);
            ASSERT_GE(row, r.first);
            ASSERT_LT(row, r.first + r.count);
            ++rows_seen[row];
        }
        orders.insert(used);
    }
    // Four groups have 4 * 3 * 2 * 1 = 24 orders, about 17 games for each.
    EXPECT_EQ(orders.size(), 24u) << "every order of the four groups comes up";
    EXPECT_EQ(rows_seen.size(), 29u) << "every game row comes up";
    // The game's equation comes from the game's own list.
    pc::seed_random(99);
    const int row = pick_row(equation_group{1});
    pc::seed_random(99);
    EXPECT_EQ(pick_equation(equation_group{1}), equation_row(equation_list::game, row));
}

TEST_F(equation_draws, a_fifth_group_draw_still_returns) {
    // No group is left to draw, so a draw that simply repeats until it finds an unused one would
    // never end. A group from 0 to 3 must come back even so.
    const std::vector<equation_group> all = {3, 0, 2, 1};
    for (int i = 0; i < 20; ++i) {
        const equation_group g = draw_equation_group(all);
        EXPECT_GE(g, 0);
        EXPECT_LE(g, 3);
    }
}

}  // namespace
