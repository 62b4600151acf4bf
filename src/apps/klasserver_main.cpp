// SPDX-License-Identifier: GPL-3.0-or-later
// The class server: one list of best players per class, games checked by replaying them.
#include "server/command.hpp"

int main(int argc, char** argv) { return server::run_command_line(argc, argv); }
