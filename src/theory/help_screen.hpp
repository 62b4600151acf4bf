// SPDX-License-Identifier: GPL-3.0-or-later
// The exercises' help screen: a help box with "[F1] = theorie", from which F1 opens
// the theory study pages at the exercise's own page. The exercise rebuilds its screen
// afterwards from screen_chars, most simply with rebuild_after_help.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/pc.hpp"

struct help_screen {
    pc::rect box;                    // absolute; cleared black on cyan and double framed
    std::string footer;              // CP437, written yellow on blue
    int footer_col, footer_row;      // absolute
    std::function<void()> write_text;  // writes the help text into the open box window
    std::uint16_t first_theory_page;
};

// The console as the exercise left it: where typing goes on after the help.
struct console_snapshot {
    pc::rect window;
    int col, row;  // cursor, relative to window
    std::uint8_t attr;
};

console_snapshot save_console();
// Puts window, colours and cursor position back and keeps the cursor hidden.
void restore_console(const console_snapshot& before);

// Saves the console and the characters of the whole screen (screen_chars), shows the
// help, and on F1 the theory pages; returns after Esc in either, with the console as it
// was before. The screen is then the help's: the caller rebuilds its own.
console_snapshot show_help_screen(const help_screen& help);

// The common rebuild: whole screen yellow on black, `windows` cleared yellow on blue in the
// order given, the saved characters written back everywhere, the console restored.
// Re-colouring special cells and redrawing footers is left to the exercise.
void rebuild_after_help(const console_snapshot& before, std::initializer_list<pc::rect> windows);
