#pragma once
#include <cstdint>

// Exercise 1 (composing the formula); writes its status through the reference.
void run_exercise_compose(std::int16_t& status);
