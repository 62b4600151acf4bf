#pragma once
#include <cstdint>

// Main-menu choice 4: one score game; writes the final score and its validity.
void run_score_game(std::int16_t& score, std::uint16_t& valid);
