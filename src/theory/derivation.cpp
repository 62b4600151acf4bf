#include "theory/derivation.hpp"

// Returns to the theory menu at once until the derivation is written.
void run_derivation() {}
