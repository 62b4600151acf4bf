// SPDX-License-Identifier: GPL-3.0-or-later
// What happens in a score game, told as it happens to whoever listens: each check of the
// formula, each equation as it begins, each judged answer. The game only tells; a listener
// (the server's replay, for the teacher's results per question) keeps what it needs. With
// none installed nothing is told and the game plays exactly as without.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "exercises/compose.hpp"

// The equation stage's questions, in the order they are asked; an equation without
// solutions ends after solution_count.
enum class question_kind : int {
    minus_b, b_squared, four_ac, discriminant, solution_count, root, two_a, numerator1, numerator2, x1, x2,
};
inline constexpr int question_kind_count = 11;

struct answer_event {
    int equation = 0;  // 0..3
    question_kind question = question_kind::minus_b;
    int attempt = 1;   // 1..3
    bool right = false;
    std::int32_t seconds = 0;  // from the end of the previous question (the equation's start: the last timed answer)
};

class game_listener {
public:
    virtual ~game_listener() = default;
    // Each check of the formula stage: which of its places stood wrong.
    virtual void formula_checked(int check, const compose_places& wrong) = 0;
    virtual void equation_begun(int equation, const std::string& display_cp437) = 0;
    virtual void answered(const answer_event& answer) = 0;
};

// The listener told from now on (none: nullptr); returns the one before.
game_listener* install_game_listener(game_listener* listener);
game_listener* active_game_listener();
