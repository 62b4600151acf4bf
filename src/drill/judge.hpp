// SPDX-License-Identifier: GPL-3.0-or-later
// The three ways a drill judges a typed answer.
#pragma once
#include <cstdint>
#include <string_view>

// Character for character: "1" is right for a = 1, "01" is not.
bool judge_as_text(std::string_view typed, std::string_view expected);

// As a 16-bit whole number ("04" is 4); a text that does not convert, or does not fit in
// 16 bits, is wrong.
bool judge_as_whole(std::string_view typed, std::int16_t expected);

// In thousandths: round(1000 * str_real(typed)) must equal the expected value, so "0,5",
// "0,50" and "0,500" are all right for 500. A value beyond 16 bits is wrong. A text that
// str_real cannot read gets its message on the screen and counts as 0.
bool judge_in_thousandths(std::string_view typed, std::int16_t expected_thousandths);
