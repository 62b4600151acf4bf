#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drill/equation_bank.hpp"
#include "game/default_list.hpp"
#include "game/score_game.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/main_loop.hpp"
#include "shell/state.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"
#include "support/pupil_machine.hpp"
#include "support/screen_asserts.hpp"

namespace {

using test::ext;
using test::file_bytes;
using test::put_file;
using test::record_bytes;
using test::shows;
using mode = test::scripted_machine::printer_mode;

std::string num(long n) { return std::to_string(n); }

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// n / d as a pupil types it: whole, or with a decimal comma (the bank gives halves).
std::string decimal_text(int n, int d) {
    const long tenths = std::lround(10.0 * n / d);
    std::string s = tenths < 0 ? "-" : "";
    s += num(std::labs(tenths) / 10);
    if (std::labs(tenths) % 10 != 0) s += "," + num(std::labs(tenths) % 10);
    return s;
}

// The answers to the questions of the equation shown after "Gegeven", worked out by hand.
std::vector<std::string> work_out(const std::string& utf8_display) {
    for (const equation_entry& e : equation_rows(equation_list::game)) {
        if (trimmed(pc::from_cp437(e.display)) != trimmed(utf8_display)) continue;
        const coefficients k = coefficients_of(e);
        const int a = k.a, b = k.b, c = k.c, d = b * b - 4 * a * c;
        std::vector<std::string> answers{num(-b), num(b * b), num(4 * a * c), num(d), d > 0 ? "2" : d == 0 ? "1" : "0"};
        if (d < 0) return answers;
        const int r = static_cast<int>(std::lround(std::sqrt(d)));
        for (const std::string& s : {num(r), num(2 * a), num(-b - r), num(-b + r), decimal_text(-b - r, 2 * a),
                                     decimal_text(-b + r, 2 * a)})
            answers.push_back(s);
        return answers;
    }
    ADD_FAILURE() << "equation not in the bank: " << utf8_display;
    return {};
}

// A screen as it stood, to be read after the run.
struct snapshot {
    std::vector<std::string> rows;  // CP437, rows 1-25
    bool taken() const { return !rows.empty(); }
    // UTF-8 text of `length` cells from (col, row), absolute.
    std::string at(int col, int row, int length) const {
        if (!taken()) return "(not seen)";
        return pc::from_cp437(rows[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(col - 1),
                                                                            static_cast<std::size_t>(length)));
    }
    bool has(const std::string& utf8) const {
        for (const std::string& row : rows)
            if (row.find(pc::to_cp437(utf8)) != std::string::npos) return true;
        return false;
    }
};

snapshot take(const test::scripted_machine& m) {
    snapshot s;
    for (int row = 1; row <= pc::screen_rows; ++row) s.rows.push_back(pc::to_cp437(m.row_text(row)));
    return s;
}

// How the pupil plays one game, and what it saw on the way.
struct plan {
    std::string name = "Annemarie van Oosterhou";
    int wrong_checks = 0;                            // wrong compositions before the right one
    std::map<std::pair<int, int>, int> wrong_tries;  // (equation 0-3, question 0-10) -> wrong attempts
    int wrong_everything_from = 99;                  // from this equation on every answer is wrong
    std::string esc_at;                              // "intro", "name", "compose", "equation", "result"
    std::deque<std::string> end_menu = {};           // keys at the end menu, then Esc
    std::function<void(test::pupil_machine&)> at_name;  // e.g. set the clock
    std::function<void(test::pupil_machine&)> before_success;
    std::function<void(test::pupil_machine&)> at_first_question;

    // seen
    int equation = -1, question = 0, attempt = 1;
    std::string display;
    std::string first_status;   // the status line at the first question
    std::vector<std::string> menus;  // each end menu, its option rows joined
    snapshot result_screen, high_scores, printing_box;
    bool game_over = false, done = false;
    int checks = 0;
};

constexpr int place_col[8] = {0, 25, 29, 33, 37, 41, 45, 34};
constexpr int place_row[8] = {0, 8, 8, 8, 8, 8, 8, 10};
constexpr int list_col = 61;

class score_game_test : public test::pupil_test {
protected:
    void SetUp() override {
        pupil_test::SetUp();
        put_file("toplijst.dat", test::default_list_bytes());
    }

    bool showing(const char* text) const { return p.find(text).first != 0; }

    std::string right_component(int k) const {
        const std::string root = root_sign == 'V' ? "V" : "√";
        const std::string c[8] = {"", "-b ", " ± ", " " + root + " ", "b² ", " - ", "4ac", "2a "};
        return c[k];
    }
    int marked_place() const {
        for (int k = 1; k <= 7; ++k) {
            const int col = place_col[k] + 1, row = place_row[k];
            if (p.ch(col, row) == '?' && p.blinking(col, row)) return k;
        }
        return 0;
    }
    void compose_step(plan& u) {
        const int k = marked_place();
        std::vector<std::string> lines;
        for (int n = 1; n <= 7 && p.text(list_col, 2 * n + 2, 3) != "   "; ++n) lines.push_back(p.text(list_col, 2 * n + 2, 3));
        const bool wrong = u.checks < u.wrong_checks;
        int line = 1;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if ((lines[i] == right_component(k)) != wrong) {
                line = static_cast<int>(i) + 1;
                break;
            }
        for (int i = 1; i < line; ++i) p.press(ext::down);
        p.enter();
    }

    std::string window_rows(int left, int top, int right, int bottom) const {
        std::string s;
        for (int row = top; row <= bottom; ++row) s += trimmed(p.text(left, row, right - left + 1)) + "|";
        return s;
    }

    // One look at the screen, one action; false when the pupil stops.
    bool follow(plan& u) {
        if (u.done) return false;
        if (showing("GAME OVER!!")) {
            u.game_over = true;
            p.enter();
            return true;
        }
        if (showing("HOOGSTE SCORES:")) {
            u.high_scores = take(p);
            p.enter();
            return true;
        }
        if (showing("Er is geen printer aangesloten")) {
            u.printing_box = take(p);
            p.type("x");
            return true;
        }
        if (showing("worden nu uitgeprint")) {
            u.printing_box = take(p);
            p.enter();
            return true;
        }
        if (showing("Kies uit het volgende:")) {
            u.menus.push_back(window_rows(15, 7, 63, 18));
            if (u.end_menu.empty()) {
                u.done = true;
                p.esc();
            } else {
                p.type(u.end_menu.front());
                u.end_menu.pop_front();
            }
            return true;
        }
        if (showing("eindscore:")) {
            u.result_screen = take(p);
            if (u.esc_at == "result") p.esc(); else p.enter();
            return true;
        }
        if (p.text(19, 22, 17) == "  Tik een getal i") {
            const std::string display = trimmed(p.text(28, 4, 18));
            if (display != u.display || u.equation < 0) {
                u.display = display;
                ++u.equation;
                u.question = 0;
                u.attempt = 1;
                if (u.equation == 0) {
                    u.first_status = window_rows(12, 17, 65, 17);
                    if (u.at_first_question) u.at_first_question(p);
                }
            }
            if (u.esc_at == "equation") {
                p.esc();
                return true;
            }
            const auto answers = work_out(display);
            if (u.question >= static_cast<int>(answers.size())) return false;
            const auto planned = u.wrong_tries.find({u.equation, u.question});
            const int wrong = u.equation >= u.wrong_everything_from ? 3 : planned == u.wrong_tries.end() ? 0 : planned->second;
            if (u.attempt <= wrong) {
                p.type(answers[static_cast<std::size_t>(u.question)] == "999" ? "998" : "999").enter();
                if (++u.attempt > 3) {
                    ++u.question;
                    u.attempt = 1;
                }
            } else {
                p.type(answers[static_cast<std::size_t>(u.question)]).enter();
                ++u.question;
                u.attempt = 1;
            }
            return true;
        }
        if (showing("Druk op [Enter]") && (showing("Gegeven") || showing("vergelijking") || showing("Fout"))) {
            p.enter();
            return true;
        }
        if (showing("Uitstekend!!")) {
            if (u.before_success) u.before_success(p);
            p.enter();
            return true;
        }
        if (showing("Nog niet goed!!")) {
            ++u.checks;
            p.enter();
            return true;
        }
        if (marked_place() != 0) {
            if (u.esc_at == "compose") {
                p.esc();
                return true;
            }
            compose_step(u);
            return true;
        }
        if (showing("Wat is je naam?")) {
            if (u.esc_at == "name") {
                p.esc();
                return true;
            }
            if (u.at_name) u.at_name(p);
            p.type(u.name).enter();
            return true;
        }
        if (showing("Veel succes!")) {
            if (u.esc_at == "intro") p.esc(); else p.enter();
            return true;
        }
        return false;
    }

    // Plays a game from choice 4; true when run_score_game returned (the pupil's script
    // did not run dry first). `code` gets the exit code when the program ended.
    bool play(plan& u, int* code = nullptr) {
        p.next = [&] { return follow(u); };
        bool returned = false;
        const int c = p.run([&] {
            run_score_game(last_score, last_score_valid);
            returned = true;
        });
        if (code) *code = c;
        return returned;
    }

    // The main menu as it stands after the game.
    std::string main_menu_score_row() {
        p.next = [] { return false; };
        p.run([] {
            std::uint8_t choice = 0;
            main_menu(choice);
        });
        return p.row_text(24);
    }

    std::string list_bytes(std::vector<std::pair<std::uint16_t, std::string>> entries) {
        std::string bytes;
        for (const auto& [score, name] : entries) bytes += record_bytes(score, name);
        return bytes;
    }
    std::string default_with(int position, std::uint16_t score, const std::string& name) {
        std::vector<std::pair<std::uint16_t, std::string>> entries;
        for (const auto& [s, n] : test::default_entries) entries.emplace_back(s, n);
        entries.insert(entries.begin() + position, {score, name});
        entries.pop_back();
        return list_bytes(entries);
    }
};

TEST_F(score_game_test, a_faultless_game_gives_the_bonus_enters_first_and_offers_one_printout) {
    p.printer_ready_state(mode::ready);
    plan u;
    u.end_menu = {"2", "2", "1"};
    ASSERT_TRUE(play(u)) << screen();
    EXPECT_FALSE(u.game_over);
    EXPECT_EQ(u.equation, 3);

    // The result: the score with the 70 bonus points counted on, in yellow again.
    EXPECT_EQ(u.result_screen.at(20, 13, 21), "  JE HAD ALLES GOED!!");
    EXPECT_EQ(u.result_screen.at(20, 15, 19), "  70 punten bonus! ");
    EXPECT_EQ(u.result_screen.at(20, 10, 25), "  eindscore: " + num(last_score) + "  punten");
    EXPECT_EQ(last_score_valid, 1);
    EXPECT_GT(last_score, 900);
    EXPECT_EQ(player_name, "Annemarie van Oosterhou");

    // Entry 1 in the file, the old tenth gone.
    EXPECT_EQ(file_bytes("toplijst.dat"), default_with(0, static_cast<std::uint16_t>(last_score), u.name));

    // The printout is offered, made once, then no longer offered: the second '2' is refused.
    ASSERT_EQ(u.menus.size(), 4u);  // before '2', after the printout, after the refused '2', after the list
    EXPECT_EQ(u.menus[0], "||Kies uit het volgende:|||1   =  Hoogste scores bekijken||2   =  Eindscore naar de printer||"
                          "[Esc] =  Terug naar hoofdmenu|||");
    EXPECT_EQ(u.menus[1], "||Kies uit het volgende:||||1   =  Hoogste scores bekijken||[Esc] =  Terug naar hoofdmenu||||");
    EXPECT_EQ(u.menus[2], u.menus[1]);
    EXPECT_EQ(u.menus[3], u.menus[1]);
    ASSERT_EQ(p.printer_jobs().size(), 1u);
    EXPECT_NE(p.printed().find("*** eindscore:  " + num(last_score) + "  punten\r\n"), std::string::npos);
    EXPECT_NE(p.printed().find("*** Annemarie van Oosterhou heeft alles goed beantwoord!  \r\n"), std::string::npos);

    // The high scores: the new entry first, the names of 1-9 and 10 in one column, the scores in another.
    EXPECT_EQ(u.high_scores.at(17, 7, 19), "    HOOGSTE SCORES:");
    EXPECT_EQ(u.high_scores.at(17, 11, 38), "1  Annemarie van Oosterhou     " + num(last_score) + "  p");
    EXPECT_EQ(u.high_scores.at(17, 12, 42), "2  Pythagoras                  900  punten");
    EXPECT_EQ(u.high_scores.at(17, 20, 42), "10 Gauss                       350  punten");
    EXPECT_EQ(u.high_scores.at(17, 22, 19), "    Druk op [Enter]");

    // Back on the main menu: the score line.
    EXPECT_NE(main_menu_score_row().find(" score van Annemarie van Oosterhou = " + num(last_score) + " punten"),
              std::string::npos);
}

}  // namespace
