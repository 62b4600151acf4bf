// SPDX-License-Identifier: GPL-3.0-or-later
// A game's answers question by question, as its replay played them (never as a client says):
// for the formula stage the check at which each place first stood right, for every equation
// each question's outcome and time. Kept with the game as JSON.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "game/game_events.hpp"
#include "game/game_record.hpp"

namespace server {

// The way a question ended: right at attempt 1, 2 or 3, or not right at all (three wrong
// attempts, or the game ended on it after a wrong one).
inline constexpr int answered_wrong = 0;

struct question_answer {
    question_kind kind = question_kind::minus_b;
    int outcome = answered_wrong;  // 1..3, or answered_wrong
    int seconds = 0;
};

struct equation_answers {
    std::string equation;  // UTF-8, as the game shows it without the blanks around it
    std::vector<question_answer> questions;  // in the order asked; fewer when the game ended in it
};

struct game_answers {
    int formula_checks = 0;                              // 0: the formula stage was not checked
    std::array<int, compose_place_count> formula_right{};  // per place the check (1..4) it stood right at; 0: never
    std::vector<equation_answers> equations;
};

// The version of the answers kept; those of an older version are worked out again.
inline constexpr int answers_version = 1;

// Listens to a game (or its replay) and writes down its answers.
class answer_collector final : public game_listener {
public:
    void formula_checked(int check, const compose_places& wrong) override;
    void equation_begun(int equation, const std::string& display_cp437) override;
    void answered(const answer_event& answer) override;
    const game_answers& answers() const { return answers_; }

private:
    game_answers answers_;
};

// Plays the record again, unseen, and collects its answers however far it goes.
game_answers answers_of(const game_record& record);

std::string answers_to_json(const game_answers& answers);
// nullopt for text that is not answers of this version.
std::optional<game_answers> answers_from_json(const std::string& json);

// For the teacher, in Dutch: "-b", "b²", "4ac", "D", "aantal oplossingen", "√D", "2a",
// "-b - √D", "-b + √D", "x1", "x2".
std::string question_name(question_kind kind);
// The formula's places: "-b", "±", "√", "b²", "-", "4ac", "2a".
std::string place_name(int place);
// "1e poging" .. "4e poging" (the formula has four checks), "fout"
std::string answer_outcome_name(int outcome);

}  // namespace server
