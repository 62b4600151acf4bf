// SPDX-License-Identifier: GPL-3.0-or-later
// Theory-menu item 3: the abc formula derived by completing the square, in eleven steps
// where the pupil picks the missing piece; printable after a run without a wrong pick.
#pragma once

// Resets derivation_progress and raises it on every right pick (11: all steps right).
// Returns on N at the start, Esc at any prompt, after GAME OVER (the fourth wrong pick,
// which leaves escape_pressed at 1) or after the closing screens.
void run_derivation();

// Asks the name into derivation_name (Esc keeps the old one) and prints the derivation.
// Called after a successful printer_ready, whose line starts the printout.
void print_derivation();
