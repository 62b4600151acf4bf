// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/abc.hpp"

#include <cmath>

#include "drill/numbers.hpp"

namespace {
// 16-bit arithmetic: results wrap as the drills' integers do (the bank keeps them small).
std::int16_t i16(long v) { return static_cast<std::int16_t>(v); }
}  // namespace

abc_values abc_of(std::int16_t a, std::int16_t b, std::int16_t c) {
    abc_values v{};
    v.a = a;
    v.b = b;
    v.c = c;
    v.minus_b = i16(-b);
    v.b_squared = i16(b * b);
    // Wraps after each multiplication. For a = 2, b = 1, c = -6: 4a = 8, 4ac = -48, discriminant 1
    // + 48 = 49, root 7, numerators -8 and 6 over 4, so -2000 and 1500 thousandths.
    v.four_ac = i16(i16(4 * a) * c);
    v.discriminant = i16(v.b_squared - v.four_ac);
    v.two_a = i16(2 * a);
    v.has_solutions = v.discriminant >= 0;
    // Returns before a negative number reaches sqrt; the remaining fields keep the zeros from the
    // initialisation above.
    if (!v.has_solutions) return v;
    v.root = i16(std::lround(std::sqrt(static_cast<double>(v.discriminant))));
    v.numerator1 = i16(v.minus_b - v.root);
    v.numerator2 = i16(v.minus_b + v.root);
    v.x1_thousandths = quotient_thousandths(v.numerator1, v.two_a);
    v.x2_thousandths = quotient_thousandths(v.numerator2, v.two_a);
    return v;
}

abc_values abc_of(const equation_entry& equation) {
    const coefficients k = coefficients_of(equation);
    return abc_of(k.a, k.b, k.c);
}
