#pragma once
#include <cstdint>

// Exercise 2 (discriminant); writes its status through the reference.
void run_exercise_discriminant(std::int16_t& status);
