#pragma once
#include <cstdint>

// Exercise 3 (solving an equation); writes its status through the reference.
void run_exercise_solve(std::int16_t& status);
