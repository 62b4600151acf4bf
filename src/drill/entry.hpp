// SPDX-License-Identifier: GPL-3.0-or-later
// The two entry fields every typed number of the drills goes through. The field starts at the
// console cursor (its origin) and echoes in the current colours. Only a minus sign in front and
// digits (and, for decimals, one comma that is never the first character) can be typed.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct entry_field {
    int length = 4;                   // characters the field takes (L)
    std::size_t text_cap = 0;         // characters handed back at most; 0: the whole text
    bool full_field_beep = true;      // a key beyond the field beeps (sound on); else it is ignored
    std::function<void()> help{};     // opened on F1 (or ';'), then typing goes on; empty: F1 is no key here
    std::optional<bool> cursor_on{};  // show the cursor at the start; unset: integers yes, decimals no
    std::function<void()> on_escape{};  // called when the field returns because of Esc
};

// A whole number: "-" or a digit first, then digits; Enter on "-" alone is ignored, on an empty
// field refused. Backspace repaints the field (4 blanks, 2 when the field is 2 or less long).
// Returns true with the text, or false (text unchanged) when escape_pressed was already set or
// Esc was pressed; escape_pressed is then 1 and on_escape has run.
bool read_integer(std::string& text, const entry_field& field);

// A decimal number: as read_integer, plus one comma once a character is typed; deleting the comma
// allows a new one. Backspace repaints 7 blanks.
bool read_decimal(std::string& text, const entry_field& field);
