#pragma once
#include <cstdint>

// Theory-menu item 2: the multiple-choice quiz; leaves the number of right answers in `progress`.
void run_theory_quiz(std::uint16_t& progress);
