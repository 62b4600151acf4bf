// SPDX-License-Identifier: GPL-3.0-or-later
// klasserver's command line: global options, then one command with its own.
#pragma once

namespace server {

// The whole program after main(): returns the exit code (0 done, 1 failed, 2 a wrong command line).
int run_command_line(int argc, char** argv);

}  // namespace server
