#include "platform/terminal/terminal_app.hpp"
#include "reset/schoonmaker.hpp"

int main() { return run_on_terminal(run_schoonmaker); }
