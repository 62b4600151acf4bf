// SPDX-License-Identifier: GPL-3.0-or-later
// Exercise 3: one equation solved completely with the abc formula, one small computation
// at a time, while the formula on the screen turns into numbers.
#pragma once
#include <cstdint>

#include "drill/equation_bank.hpp"

// Item 3 of the exercise menu; writes its status through the reference: 0 when every
// equation of the visit was solved without a wrong try and the pupil stopped at the
// J/N question, else 1.
void run_exercise_solve(std::int16_t& status);

// F1 in an answer field: the help box about `equation`, from which F1 opens the study
// pages at page 5; afterwards the exercise screen is rebuilt and typing goes on where it was.
void solve_help(const equation_entry& equation);
