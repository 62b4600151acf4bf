// SPDX-License-Identifier: GPL-3.0-or-later
// The theory: its menu and the six study pages, which the exercises' help screens
// open too (exercise 1 at page 1, exercise 2 at page 3, exercise 3 at page 5).
#pragma once
#include <cstdint>

#include "platform/pc.hpp"
#include "shell/page_viewer.hpp"

// Main-menu choice 2: the theory menu; returns on Esc.
void run_theory();
// Draws the theory menu and returns Esc, '1', '2' or '3'.
std::uint8_t theory_menu();
// The study pages from page 1 until Esc.
void run_study_pages();
// Page routine of the study pages (1 to 6) in the window (4, 1, 76, 24).
void show_study_page(std::uint16_t page, std::uint8_t& key);

inline constexpr std::uint16_t study_page_count = 6;
inline constexpr pc::rect study_page_window{4, 1, 76, 24};
inline constexpr paged_text study_pages{show_study_page, study_page_count};
