// SPDX-License-Identifier: GPL-3.0-or-later
// What every printout shares: the ready check, line output with its I/O check, the
// closing line with date and time; and the score printout of the game.
#pragma once
#include <string_view>

#include "game/game_state.hpp"
#include "platform/pc.hpp"

// Writes one blank and a line end to the printer; false when that write failed.
// On a ready printer this is the first line of the printout.
bool printer_ready();

// Writes one line (CP437) and its CR LF; a failed write ends the program with the
// run-time error report and the I/O result as exit code.
void print_line(std::string_view cp437_text);

// The last line of every printout (three bytes of value 1, the date and the time
// in shortest form, "5-3-2026     9:7 h"), then hands the job over to the printer;
// a failure ends the program as print_line does. Without an argument the clock is read now.
void print_closing_line();
void print_closing_line(const pc::clock_moment& when);

// End-menu choice 2: prints name, score and play time, or shows the not-ready box.
// Sets game.print_closed when the printout was made.
void print_score(game_state& game, int play_minutes, int play_seconds);
