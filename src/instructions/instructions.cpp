#include "instructions/instructions.hpp"

// Returns to the main menu at once until the instruction texts are written.
void run_instructions() {}
