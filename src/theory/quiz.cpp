#include "theory/quiz.hpp"

// Returns to the theory menu at once until the quiz is written.
void run_theory_quiz(std::uint16_t& /*progress*/) {}
