#include "platform/terminal/terminal_app.hpp"
#include "shell/main_loop.hpp"

int main() { return run_on_terminal(run_main_loop); }
