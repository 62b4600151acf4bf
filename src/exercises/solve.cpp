#include "exercises/solve.hpp"

// Returns to the exercise menu at once until the exercise is built.
void run_exercise_solve(std::int16_t& /*status*/) {}
