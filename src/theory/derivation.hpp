// SPDX-License-Identifier: GPL-3.0-or-later
// Theory-menu item 3: the abc formula derived by completing the square, in eleven steps
// where the pupil picks the missing piece; printable after a run without a wrong pick.
#pragma once
#include <string>
#include <vector>

// Resets derivation_progress and raises it on every right pick (11: all steps right).
// Returns on N at the start, Esc at any prompt, after GAME OVER (the fourth wrong pick,
// which leaves escape_pressed at 1) or after the closing screens.
void run_derivation();

// Asks the name into derivation_name (Esc keeps the old one) and prints the derivation.
// Called after a successful printer_ready, whose line starts the printout.
void print_derivation();

// The printout's lines (CP437) for derivation_name and the current root sign.
std::vector<std::string> derivation_printout_lines();

// Class mode's part in a run: told when a run starts and when a faultless one reaches its
// print offer, before the offer is shown. faultless() may ask the name into derivation_name.
class derivation_hand_in {
public:
    virtual ~derivation_hand_in() = default;
    virtual void started() = 0;
    virtual void faultless() = 0;
};

// Class mode's offer beside the printout, in the print offer's window: true for J.
bool offer_to_teacher();

// Returns the one installed before; nullptr: none (the runs are not handed in).
derivation_hand_in* install_derivation_hand_in(derivation_hand_in* hand_in);
