#include "exercises/discriminant.hpp"

// Returns to the exercise menu at once until the exercise is built.
void run_exercise_discriminant(std::int16_t& /*status*/) {}
