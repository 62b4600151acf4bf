// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// Theory-menu item 2: eight two-choice questions with SCORE gauges and a closing rating.
// Leaves the number of right answers in progress (so far, when left with Esc).
void run_theory_quiz(std::uint16_t& progress);
