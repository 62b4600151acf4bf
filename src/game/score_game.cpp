#include "game/score_game.hpp"

// Returns to the main menu at once until the score game is built.
void run_score_game(std::int16_t& /*score*/, std::uint16_t& /*valid*/) {}
