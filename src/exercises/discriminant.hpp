// SPDX-License-Identifier: GPL-3.0-or-later
// Exercise 2: the pupil reads off a, b and c of a drawn equation, picks the formula of the
// discriminant, works out b², 4ac and D in guided sums and says how many solutions there are.
#pragma once
#include <cstdint>

// Runs equation after equation until the pupil answers N at the end of one, or presses Esc.
// `status` is set to 0 on entry and to 1 by every wrong answer and by Esc during the exercise,
// so 0 afterwards means a visit without a single wrong answer. Esc at the end-of-equation
// question leaves it as it is.
void run_exercise_discriminant(std::int16_t& status);
