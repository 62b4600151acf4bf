#include "exercises/compose.hpp"

// Returns to the exercise menu at once until the exercise is built.
void run_exercise_compose(std::int16_t& /*status*/) {}
