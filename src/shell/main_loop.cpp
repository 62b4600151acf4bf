/*
 * Ends the program through the platform layer, passing it 0.
 */
#include "shell/main_loop.hpp"

#include "platform/pc.hpp"

void run_main_loop() { pc::exit_program(0); }
