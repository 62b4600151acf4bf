#include "theory/theory.hpp"

// Returns to the main menu at once until the theory pages are written.
void run_theory() {}
