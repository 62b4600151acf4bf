// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/pc.hpp"
#include "shell/page_viewer.hpp"

// Main-menu choice 1: the instruction submenu; returns on Esc.
void run_instructions();
// Draws the submenu and returns Esc, '1' or '2'.
std::uint8_t instructions_menu();

// Page routines of the two instruction texts (2 pages each) in the window (3, 2, 75, 24).
void show_working_page(std::uint16_t page, std::uint8_t& key);
void show_information_page(std::uint16_t page, std::uint8_t& key);

inline constexpr pc::rect instruction_page_window{3, 2, 75, 24};
inline constexpr paged_text working_text{show_working_page, 2};
inline constexpr paged_text information_text{show_information_page, 2};
