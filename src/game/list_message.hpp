// SPDX-License-Identifier: GPL-3.0-or-later
// The red box a list store shows when the class's list cannot be reached or refuses a
// game: the game's title, the paragraphs wrapped to the box, "Druk op een toets.".
#pragma once
#include <string>
#include <vector>

// Paragraphs in UTF-8; waits for any key. What does not fit in eight rows is left out.
void show_list_message(const std::vector<std::string>& paragraphs);
