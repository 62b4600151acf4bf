// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/equation_bank.hpp"

#include <algorithm>
#include <stdexcept>

#include "drill/numbers.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"

namespace {

// Rows 1-21 are shared by all three lists.
std::vector<equation_entry> shared_rows() {
    // The order carries meaning, because equation_group_rows picks rows by number. Rows 1-13 have
    // a positive square as discriminant (row 1: 4 + 12 = 16), so their roots are whole; in rows
    // 14-21 it is 0 (row 14: 4 - 4). The coefficients are spelled out even where the display hides
    // a 1.
    return {
        {" x² + 2x - 3 = 0 "_cp437, "1", "2", "-3"},     // 1
        {"-2x² - 3x + 2 = 0 "_cp437, "-2", "-3", "2"},   // 2
        {" -x² + 3x + 4 = 0 "_cp437, "-1", "3", "4"},    // 3
        {" x² + 5x + 4 = 0 "_cp437, "1", "5", "4"},      // 4
        {" x² + 2x - 8 = 0 "_cp437, "1", "2", "-8"},     // 5
        {" -x² - 3x + 4 = 0"_cp437, "-1", "-3", "4"},    // 6
        {" -x² - 3x + 4 = 0"_cp437, "-1", "-3", "4"},    // 7, the same as 6: drawn twice as often
        {"2x² +  x - 6 = 0"_cp437, "2", "1", "-6"},      // 8
        {" x² + 4x + 3 = 0"_cp437, "1", "4", "3"},       // 9
        {" x² - 6x - 7 = 0"_cp437, "1", "-6", "-7"},     // 10
        {" x² - 5x + 6 = 0"_cp437, "1", "-5", "6"},      // 11
        {" x² - 6x + 8 = 0"_cp437, "1", "-6", "8"},      // 12
        {"2x² + 6x + 4 = 0"_cp437, "2", "6", "4"},       // 13
        {" x² + 2x + 1 = 0"_cp437, "1", "2", "1"},       // 14
        {"2x² + 4x + 2 = 0"_cp437, "2", "4", "2"},       // 15
        {"-4x² - 8x - 4 = 0"_cp437, "-4", "-8", "-4"},   // 16
        {" -x² + 4x - 4 = 0"_cp437, "-1", "4", "-4"},    // 17
        {" -x² - 6x - 9 = 0"_cp437, "-1", "-6", "-9"},   // 18
        {" -x² - 2x - 1 = 0"_cp437, "-1", "-2", "-1"},   // 19
        {" -x² + 4x - 4 = 0"_cp437, "-1", "4", "-4"},    // 20, the same as 17
        {"-2x² + 8x - 8 = 0"_cp437, "-2", "8", "-8"},    // 21
    };
}

// Adds eight rows with a negative discriminant, such as 4 - 20 = -16 for row 22, which makes 29
// rows in all.
std::vector<equation_entry> discriminant_rows() {
    std::vector<equation_entry> rows = shared_rows();
    const std::vector<equation_entry> without_solutions = {
        {" x² + 2x + 5 = 0"_cp437, "1", "2", "5"},       // 22
        {" x² +  x + 4 = 0"_cp437, "1", "1", "4"},       // 23
        {"-2x² - 2x - 1 = 0"_cp437, "-2", "-2", "-1"},   // 24
        {" -x² + 3x - 4 = 0"_cp437, "-1", "3", "-4"},    // 25
        {" x² - 4x + 5 = 0"_cp437, "1", "-4", "5"},      // 26
        {" -x² - 2x - 2 = 0"_cp437, "-1", "-2", "-2"},   // 27
        {" -x² + 4x - 5 = 0"_cp437, "-1", "4", "-5"},    // 28
        {"-3x² + 2x - 2 = 0"_cp437, "-3", "2", "-2"},    // 29
    };
    rows.insert(rows.end(), without_solutions.begin(), without_solutions.end());
    return rows;
}

// Each row here has a solution; the added one has discriminant 25 - 24 = 1. Its row 22 is
// therefore a different equation from row 22 of the other two lists.
std::vector<equation_entry> solve_rows() {
    std::vector<equation_entry> rows = shared_rows();
    rows.push_back({" x² + 5x + 6 = 0"_cp437, "1", "5", "6"});  // 22
    return rows;
}

// Works on its own copy, so the discriminant list keeps its displays. Only display texts change;
// coefficients and row numbers stay equal in both lists.
std::vector<equation_entry> game_rows() {
    std::vector<equation_entry> rows = discriminant_rows();
    // The game writes these without the leading blank (and row 23 with a single blank before x).
    rows[17 - 1].display = "-x² + 4x - 4 = 0"_cp437;
    rows[18 - 1].display = "-x² - 6x - 9 = 0"_cp437;
    rows[19 - 1].display = "-x² - 2x - 1 = 0"_cp437;
    rows[20 - 1].display = "-x² + 4x - 4 = 0"_cp437;
    rows[23 - 1].display = " x² + x + 4 = 0"_cp437;
    rows[25 - 1].display = "-x² + 3x - 4 = 0"_cp437;
    rows[27 - 1].display = "-x² - 2x - 2 = 0"_cp437;
    rows[28 - 1].display = "-x² + 4x - 5 = 0"_cp437;
    return rows;
}

}  // namespace

const std::vector<equation_entry>& equation_rows(equation_list list) {
    // Built on first use: the CP437 conversion is ordinary code, not a constant expression.
    static const std::vector<equation_entry> discriminant = discriminant_rows();
    // Each list is built once and lives until the program ends, so the references handed out stay
    // valid.
    static const std::vector<equation_entry> solve = solve_rows();
    static const std::vector<equation_entry> game = game_rows();
    switch (list) {
    case equation_list::discriminant: return discriminant;
    case equation_list::solve: return solve;
    case equation_list::game: return game;
    }
    // Reached only when a value outside the three enumerators was cast to the type.
    throw std::invalid_argument("unknown equation list");
}

// Rows count from 1. Row 0 becomes -1 and then a huge unsigned index, so at() throws for it just
// as for a row past the end.
const equation_entry& equation_row(equation_list list, int row) {
    return equation_rows(list).at(static_cast<std::size_t>(row - 1));
}

// Gives first row and count. The groups join up without gaps: 1-6, 7-13, 14-21 and 22-29. That
// needs a list of 29 rows; the solve list stops at 22.
row_range equation_group_rows(equation_group group) {
    switch (group) {
    case 3: return {1, 6};
    case 2: return {7, 7};
    case 1: return {14, 8};
    case 0: return {22, 8};
    default: throw std::invalid_argument("equation group out of range");
    }
}

int pick_row(equation_list list) { return 1 + pc::random(static_cast<int>(equation_rows(list).size())); }

// For group 2 this is 7 plus 0 to 6, so rows 7 to 13.
int pick_row(equation_group group) {
    const row_range rows = equation_group_rows(group);
    return rows.first + pc::random(rows.count);
}

// Draws again until an unused group comes up, which leaves the free groups equally likely: with 3
// and 1 used, the result is 0 or 2. An empty list accepts the first draw.
equation_group draw_equation_group(std::span<const equation_group> used) {
    auto is_used = [&](equation_group g) { return std::find(used.begin(), used.end(), g) != used.end(); };
    bool any_free = false;
    // Without this check the loop below would never end once all groups are used; in that case the
    // first draw counts, repeat or not.
    for (equation_group g = 0; g < equation_group_count; ++g) any_free = any_free || !is_used(g);
    for (;;) {
        const equation_group g = pc::random(equation_group_count);
        if (!any_free || !is_used(g)) return g;
    }
}

equation_entry pick_equation(equation_list list) { return equation_row(list, pick_row(list)); }

// The group's row numbers are looked up in the game list, so the display comes in the game's
// spelling. The caller gets a copy.
equation_entry pick_equation(equation_group group) { return equation_row(equation_list::game, pick_row(group)); }

coefficients coefficients_of(const equation_entry& equation) {
    // The stored texts always convert; a failed conversion would read as 0.
    return {whole_value(equation.a_text).value_or(0), whole_value(equation.b_text).value_or(0),
            whole_value(equation.c_text).value_or(0)};
}
