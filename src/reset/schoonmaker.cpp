#include "reset/schoonmaker.hpp"

#include "platform/pc.hpp"

// Ends at once until the reset program is built.
void run_schoonmaker() { pc::exit_program(0); }
