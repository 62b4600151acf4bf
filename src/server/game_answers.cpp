// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/game_answers.hpp"

#include <nlohmann/json.hpp>

#include "platform/cp437.hpp"

namespace server {

// Collects the answers of a game while its replay runs, and converts them to and from the JSON
// that is kept. answers_of passes an answer_collector to the replay, whose calls fill one
// game_answers: equation_begun opens an equation, and answered adds to the one opened last, so
// their order decides where an answer lands. The naming functions at the end turn the stored
// numbers into words for the teacher.
void answer_collector::formula_checked(int check, const compose_places& wrong) {
    answers_.formula_checks = check;
    // Only the first check at which a place is right is kept: wrong at check 1 and right at 2
    // gives 2, whatever check 3 says.
    for (std::size_t k = 0; k < wrong.size(); ++k)
        if (!wrong[k] && answers_.formula_right[k] == 0) answers_.formula_right[k] = check;
}

void answer_collector::equation_begun(int, const std::string& display_cp437) {
    std::string shown = pc::from_cp437(display_cp437);
    const std::size_t first = shown.find_first_not_of(' ');
    // Blanks inside the text stay; a text of blanks alone becomes empty.
    shown = first == std::string::npos ? std::string() : shown.substr(first, shown.find_last_not_of(' ') - first + 1);
    answers_.equations.push_back({shown, {}});
}

// Attempts at one question arrive in succession and share an entry as long as the kind stays the
// same. Wrong at attempt 1 and right at attempt 2 leaves the outcome 2 and the seconds of the
// second event.
void answer_collector::answered(const answer_event& a) {
    if (answers_.equations.empty()) return;
    auto& asked = answers_.equations.back().questions;
    // Each attempt overwrites the question's line: its last attempt is how it ended.
    if (asked.empty() || asked.back().kind != a.question) asked.push_back({a.question, answered_wrong, 0});
    asked.back().outcome = a.right ? a.attempt : answered_wrong;
    asked.back().seconds = a.seconds;
}

game_answers answers_of(const game_record& record) {
    answer_collector collector;
    replay_score_game(record, &collector);
    return collector.answers();
}

// A question is written as an array in the fixed order kind, outcome, seconds, which
// answers_from_json reads by position. A change to this layout needs a new answers_version.
std::string answers_to_json(const game_answers& a) {
    using json = nlohmann::json;
    json equations = json::array();
    for (const equation_answers& e : a.equations) {
        json questions = json::array();
        for (const question_answer& q : e.questions)
            questions.push_back({static_cast<int>(q.kind), q.outcome, q.seconds});
        equations.push_back({{"vergelijking", e.equation}, {"vragen", questions}});
    }
    return json{{"versie", answers_version},
                {"formule", {{"controles", a.formula_checks}, {"goed_bij", a.formula_right}}},
                {"vergelijkingen", equations}}
        .dump();
}

std::optional<game_answers> answers_from_json(const std::string& text) {
    // With exceptions turned off, broken text gives a discarded value, which fails the is_object
    // test. Missing keys and wrong types do throw, and end in the handler below.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    try {
        if (!j.is_object() || j.value("versie", 0) != answers_version) return std::nullopt;
        game_answers a;
        a.formula_checks = j.at("formule").at("controles").get<int>();
        a.formula_right = j.at("formule").at("goed_bij").get<std::array<int, compose_place_count>>();
        for (const auto& e : j.at("vergelijkingen")) {
            equation_answers eq{e.at("vergelijking").get<std::string>(), {}};
            for (const auto& q : e.at("vragen")) {
                const int kind = q.at(0).get<int>();
                // Checked before the cast, so no number outside the known kinds becomes a
                // question_kind.
                if (kind < 0 || kind >= question_kind_count) return std::nullopt;
                eq.questions.push_back({static_cast<question_kind>(kind), q.at(1).get<int>(), q.at(2).get<int>()});
            }
            a.equations.push_back(std::move(eq));
        }
        return a;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string question_name(question_kind kind) {
    // Indexed by the enum's number, so the order here must follow question_kind.
    static const char* const names[question_kind_count] = {
        "-b", "b²", "4ac", "D", "aantal oplossingen", "√D", "2a", "-b - √D", "-b + √D", "x1", "x2",
    };
    const int i = static_cast<int>(kind);
    return i >= 0 && i < question_kind_count ? names[i] : "?";
}

std::string place_name(int place) {
    static const char* const names[compose_place_count] = {"-b", "±", "√", "b²", "-", "4ac", "2a"};
    return place >= 0 && place < compose_place_count ? names[place] : "?";
}

std::string answer_outcome_name(int outcome) {
    // 2 gives "2e poging"; 0, which is answered_wrong, gives "fout".
    return outcome > 0 ? std::to_string(outcome) + "e poging" : "fout";
}

}  // namespace server
