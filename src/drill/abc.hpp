// SPDX-License-Identifier: GPL-3.0-or-later
// The abc formula worked out for one equation, every step in 16-bit integers as the drills ask
// them; the square root and the two quotients come from real arithmetic, rounded.
#pragma once
#include <cstdint>

#include "drill/equation_bank.hpp"

struct abc_values {
    std::int16_t a, b, c;
    std::int16_t minus_b;       // -b
    std::int16_t b_squared;     // b*b
    std::int16_t four_ac;       // 4*a*c
    std::int16_t discriminant;  // b*b - 4*a*c
    std::int16_t two_a;         // 2*a
    bool has_solutions;         // discriminant >= 0; the values below are 0 otherwise
    std::int16_t root;          // sqrt(discriminant) rounded to the nearest integer
    std::int16_t numerator1;    // -b - root
    std::int16_t numerator2;    // -b + root
    std::int16_t x1_thousandths;  // round(1000 * numerator1 / two_a)
    std::int16_t x2_thousandths;  // round(1000 * numerator2 / two_a)
};

abc_values abc_of(std::int16_t a, std::int16_t b, std::int16_t c);
abc_values abc_of(const equation_entry& equation);
