// SPDX-License-Identifier: GPL-3.0-or-later
// Number conversions of the drills: typed text to numbers, values in thousandths to text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Ordinary decimal conversion to a 16-bit signed integer: an optional sign and at least one
// digit, leading zeros allowed ("04" is 4). Anything else, or a value outside -32768..32767,
// gives no value.
std::optional<std::int16_t> whole_value(std::string_view text);

// Typed decimal text to a real. Commas become decimal points, plus signs and blanks are dropped;
// then an optional sign, digits, an optional point with digits and an optional exponent
// (E or e, optional sign, digits) must use up the text. Either run of digits may be empty when
// the point is there ("-," reads as 0). Text that does not read (or a number too large for a
// real) writes "Fout opgetreden in function str_real" and a line break at the cursor and gives 0.
double str_real(std::string_view text);

// round(1000 * x), halves away from zero, when it fits in 16 bits.
std::optional<std::int16_t> thousandths_of(double x);

// round(1000 * numerator / denominator) in real arithmetic, halves away from zero; a result
// outside 16 bits (or a zero denominator) is held at the nearest end of the range.
std::int16_t quotient_thousandths(std::int16_t numerator, std::int16_t denominator);

// A value in thousandths as decimal-comma text: no trailing zeros, no comma for whole values,
// "0" before the comma below one, a leading minus for negatives (2000 -> "2", -500 -> "-0,5",
// -5 -> "-0,005"). Values 11 to 99 keep only their hundredths ("0,0" and the first digit).
// Every other value is written exactly, with up to three decimals (1234 -> "1,234").
std::string format_thousandths(std::int16_t value);
