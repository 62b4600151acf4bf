// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program on the real terminal: sets up screen, keys, sound and signal
// handling, installs the machine, runs the body, and restores the terminal on every way out.
#pragma once
#include <functional>

// Returns the process exit code: the body's exit_program code, 0 when it returns,
// 1 without a terminal. A run-time error report is printed on stderr after the restore.
int run_on_terminal(const std::function<void()>& program);
