// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/judge.hpp"

#include "drill/numbers.hpp"

// Compares a typed answer with the expected one as text, as a whole number or in thousandths; in
// the numeric ways a conversion without a value counts as wrong.
bool judge_as_text(std::string_view typed, std::string_view expected) { return typed == expected; }

bool judge_as_whole(std::string_view typed, std::int16_t expected) {
    const auto value = whole_value(typed);
    return value && *value == expected;
}

bool judge_in_thousandths(std::string_view typed, std::int16_t expected_thousandths) {
    const auto value = thousandths_of(str_real(typed));
    return value && *value == expected_thousandths;
}
