// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed bank of quadratic equations the drills work on, and the draws from it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One row of a drill's list: the equation as shown and its coefficients as signed decimal text.
struct equation_entry {
    std::string display;  // CP437, leading and trailing blanks included (at most 18 characters)
    std::string a_text;
    std::string b_text;
    std::string c_text;
    bool operator==(const equation_entry&) const = default;
};

// Each consumer owns its own list; rows are numbered from 1.
enum class equation_list {
    discriminant,  // exercise 2: 29 rows, eight of them without solutions
    solve,         // exercise 3: 22 rows, every one solvable
    game,          // score game: the 29 rows of exercise 2 with eight displays written differently
};

const std::vector<equation_entry>& equation_rows(equation_list list);
// Row n (1-based) of a list.
const equation_entry& equation_row(equation_list list, int row);

// The score game's rows fall into four groups, one kind of equation each:
// 3 rows 1-6 and 2 rows 7-13 (two solutions), 1 rows 14-21 (one), 0 rows 22-29 (none).
using equation_group = int;
inline constexpr int equation_group_count = 4;
struct row_range {
    int first;
    int count;
};
row_range equation_group_rows(equation_group group);

// The draws use pc::random; each drill seeds it from the clock (pc::seed_random_from_clock)
// when it starts, the game at the start of every game.
//
// A row drawn uniformly from the whole list: 1 + random(size).
int pick_row(equation_list list);
// A game row drawn uniformly within the group.
int pick_row(equation_group group);
// A game group drawn until it differs from every group already used in this game.
// Once all four are used the draw is unrestricted, so it can never loop forever.
equation_group draw_equation_group(std::span<const equation_group> used);

// The drawn row, copied for the consumer's working variables.
equation_entry pick_equation(equation_list list);
equation_entry pick_equation(equation_group group);

// The coefficients by ordinary decimal conversion of the row's texts.
struct coefficients {
    std::int16_t a, b, c;
};
coefficients coefficients_of(const equation_entry& equation);
