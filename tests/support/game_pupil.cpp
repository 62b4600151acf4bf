// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/game_pupil.hpp"

#include <cmath>
#include <cstdlib>

#include "drill/equation_bank.hpp"
#include "platform/cp437.hpp"
#include "shell/state.hpp"

namespace test {
namespace {

// Plays the equation game by recognising the screen that is showing and queueing the keys for it.
// Each call of next handles one screen, and returns false once the end has been recorded or when
// it has no keys to give. Answers come from work_out, which looks the displayed equation up in the
// bank, and formula parts from compose_step. The counters question_, attempt_ and checks_ carry
// progress between calls, while plan_ says where to go wrong.
std::string num(long n) { return std::to_string(n); }

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// n / d as a pupil types it: whole, or with a decimal comma (the bank gives halves).
std::string decimal_text(int n, int d) {
    const long tenths = std::lround(10.0 * n / d);
    // The sign is written apart because -1 / 2 gives -5 tenths, whose whole part 0 would lose it;
    // the result is "-0,5".
    std::string s = tenths < 0 ? "-" : "";
    s += num(std::labs(tenths) / 10);
    if (std::labs(tenths) % 10 != 0) s += "," + num(std::labs(tenths) % 10);
    return s;
}

// The seven places of the formula and the column of the list of components.
constexpr int place_col[8] = {0, 25, 29, 33, 37, 41, 45, 34};
constexpr int place_row[8] = {0, 8, 8, 8, 8, 8, 8, 10};
constexpr int list_col = 61;

}  // namespace

std::vector<std::string> work_out(const std::string& utf8_display) {
    for (const equation_entry& e : equation_rows(equation_list::game)) {
        if (trimmed(pc::from_cp437(e.display)) != trimmed(utf8_display)) continue;
        const coefficients k = coefficients_of(e);
        const int a = k.a, b = k.b, c = k.c, d = b * b - 4 * a * c;
        // The order must be that of the game's questions, as next indexes this list by question_.
        // For a = 1, b = -5, c = 6 it is 5, 25, 24, 1, 2 and then 1, 2, 4, 6, 2, 3. A negative d
        // ends it after these five.
        std::vector<std::string> answers{num(-b), num(b * b), num(4 * a * c), num(d), d > 0 ? "2" : d == 0 ? "1" : "0"};
        if (d < 0) return answers;
        const int r = static_cast<int>(std::lround(std::sqrt(d)));
        for (const std::string& s : {num(r), num(2 * a), num(-b - r), num(-b + r), decimal_text(-b - r, 2 * a),
                                     decimal_text(-b + r, 2 * a)})
            answers.push_back(s);
        return answers;
    }
    return {};
}

int game_pupil::marked_place() const {
    for (int k = 1; k <= 7; ++k)
        if (p_.ch(place_col[k] + 1, place_row[k]) == '?' && p_.blinking(place_col[k] + 1, place_row[k])) return k;
    return 0;
}

void game_pupil::compose_step() {
    const int place = marked_place();
    const std::string root = root_sign == 'V' ? "V" : "√";
    const std::string right[8] = {"", "-b ", " ± ", " " + root + " ", "b² ", " - ", "4ac", "2a "};
    // checks_ rises only when a finished formula is rejected, so with wrong_compositions at 1
    // every place is filled wrongly the first time and correctly after that.
    const bool wrong = checks_ < plan_.wrong_compositions;
    int line = 1;
    // Components stand on every second row from 4, and a blank entry ends the list. The first
    // match is taken, or the first mismatch when wrong is set; if there is none, line stays 1.
    for (int n = 1; n <= 7 && p_.text(list_col, 2 * n + 2, 3) != "   "; ++n)
        if ((p_.text(list_col, 2 * n + 2, 3) == right[place]) != wrong) {
            line = n;
            break;
        }
    for (int i = 1; i < line; ++i) p_.press(ext::down);
    p_.enter();
}

bool game_pupil::next() {
    if (seen.at_end_menu || seen.game_over) return false;
    if (showing("Wat is je naam?")) {
        p_.type(plan_.name).enter();
    } else if (showing("Veel succes!")) {
        p_.enter();
    } else if (showing("GAME OVER!!")) {
        seen.game_over = true;
        p_.enter();
    } else if (showing("Kies uit het volgende:")) {
        seen.at_end_menu = true;
        p_.esc();
    } else if (showing("eindscore:")) {
        const auto [col, row] = p_.find("eindscore:");
        seen.result_score = std::atoi(p_.text(col + 10, row, 6).c_str());
        const auto [time_col, time_row] = p_.find("speeltijd:");
        const std::string time = p_.text(time_col + 11, time_row, 30);
        seen.result_play_time = time.substr(0, time.find(" sec") + 4);
        if (plan_.esc_at_result) p_.esc(); else p_.enter();
    } else if (p_.text(19, 22, 17) == "  Tik een getal i") {
        // A new equation only after the last one's summary: two groups hold the same equation, so
        // it can come twice in a row and its display alone does not tell.
        if (seen.equations.empty() || after_summary_) {
            seen.equations.push_back(trimmed(p_.text(28, 4, 18)));
            after_summary_ = false;
            question_ = 0;
            attempt_ = 1;
        }
        const std::string& display = seen.equations.back();
        const auto answers = work_out(display);
        // Also stops here when the equation is not in the bank, since the list is then empty.
        if (question_ >= static_cast<int>(answers.size())) return false;
        const int equation = static_cast<int>(seen.equations.size()) - 1;
        const auto planned = plan_.wrong_tries.find({equation, question_});
        const int wrong = planned == plan_.wrong_tries.end() ? 0 : planned->second;
        const std::string& answer = answers[static_cast<std::size_t>(question_)];
        p_.pass_ms(plan_.think_ms);
        if (attempt_ <= wrong) {
            p_.type(answer == "999" ? "998" : "999").enter();
            // A third wrong try uses up the question. With 2 planned, tries 1 and 2 are wrong and
            // the third is right; with 3, the pupil moves on without a right answer.
            if (++attempt_ > 3) {
                ++question_;
                attempt_ = 1;
            }
        } else {
            p_.type(answer).enter();
            ++question_;
            attempt_ = 1;
        }
    } else if (showing("Druk op [Enter]") && (showing("Gegeven") || showing("vergelijking") || showing("Fout"))) {
        // Only these summaries close an equation; the next question screen then starts a new one
        // and resets the counters.
        if (showing("heeft als oplossing") || showing("heeft dus geen oplossing")) after_summary_ = true;
        p_.enter();
    } else if (showing("Uitstekend!!")) {
        p_.enter();
    } else if (showing("Nog niet goed!!")) {
        ++checks_;
        p_.enter();
    } else if (marked_place() != 0) {
        p_.pass_ms(plan_.think_ms);
        compose_step();
    } else {
        return false;
    }
    return true;
}

}  // namespace test
