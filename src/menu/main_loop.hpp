// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// The body of the teaching program: start-up, main menu until 9, program end (exit code 0).
void run_main_loop();

void choose_root_sign();
void welcome_screen(std::uint8_t& sound);
void main_menu(std::uint8_t& choice);
void exercise_menu(std::uint8_t& choice);
void run_exercise_menu();
