// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "game/score_file.hpp"
#include "game/score_game.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "support/game_pupil.hpp"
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

// Plays whole score games, from the intro to the menu at the end, with a simulated pupil that
// reads the screen and picks the next key. A plan says how the pupil plays and also collects what
// it saw; follow() recognises the screen by its text and takes one action, and play() runs the
// game with it. Afterwards the tests compare the plan's snapshots, globals such as last_score, the
// score file and the printer jobs. Smaller fixtures show the result and high-score screens
// directly. Loops over whole games call restart() first, then prepare file, globals and plan.
std::string num(long n) { return std::to_string(n); }

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// The answers to the questions of the equation shown after "Gegeven", worked out by hand.
std::vector<std::string> work_out(const std::string& utf8_display) {
    std::vector<std::string> answers = test::work_out(utf8_display);
    // The failure is recorded but the run goes on; with no answers follow() stops the pupil at its
    // next check, so the game does not loop.
    if (answers.empty()) ADD_FAILURE() << "equation not in the bank: " << utf8_display;
    return answers;
}

// Byte for byte, with the first difference rather than two dumps of 2580 bytes.
::testing::AssertionResult same_bytes(const std::string& seen, const std::string& expected) {
    if (seen == expected) return ::testing::AssertionSuccess();
    // Ends at the first byte that differs or at the end of the shorter string. Byte 516 is
    // reported as record 3, since 516 / 258 + 1 = 3.
    std::size_t at = 0;
    while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << seen.size() << " and " << expected.size()
                                         << ", first difference at byte " << at << " (record " << at / 258 + 1 << ")";
}

// A screen as it stood, to be read after the run.
struct snapshot {
    std::vector<std::string> rows;  // CP437, rows 1-25
    bool taken() const { return !rows.empty(); }
    // UTF-8 text of `length` cells from (col, row), absolute.
    std::string at(int col, int row, int length) const {
        // A screen that never appeared gives a text that matches no expectation, in place of an
        // access outside the empty rows.
        if (!taken()) return "(not seen)";
        // In CP437 one cell is one byte, so a column can be used as an offset. Cutting the UTF-8
        // text would go wrong at the first box character or accent.
        return pc::from_cp437(rows[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(col - 1),
                                                                            static_cast<std::size_t>(length)));
    }
    // Searches row by row, so a text that continues on the next row is not found. The answer is
    // also false for a screen that was never taken.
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
    // The equations count from 0 to 3, so the default of 99 is never reached.
    int wrong_everything_from = 99;                  // from this equation on every answer is wrong
    // follow() also acts on "high scores" and "printing".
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
    snapshot intro, name_screen, result_screen, high_scores, printing_box;
    std::pair<int, int> name_cursor;
    bool name_cursor_shown = false;
    // done makes follow() refuse the next action, after which the key script runs dry.
    // after_summary remembers that an equation has been closed, the only sign of a new one when
    // the same equation is drawn twice.
    bool game_over = false, done = false, after_summary = false;
    int checks = 0;
    std::uint64_t name_ms = 0, result_ms = 0;  // virtual time of the name's Enter and of the result screen
};

// Index 0 is unused, so that places run from 1 to 7 as in right_component(): six on row 8 and the
// last on row 10, below them. The marking '?' stands one column further to the right.
constexpr int place_col[8] = {0, 25, 29, 33, 37, 41, 45, 34};
constexpr int place_row[8] = {0, 8, 8, 8, 8, 8, 8, 10};
constexpr int list_col = 61;

// The pupil machine p asks follow() for the next action. The fixture keeps the texts and positions
// needed to recognise a screen, and builds the list files to compare with.
class score_game_test : public test::pupil_test {
protected:
    void SetUp() override {
        pupil_test::SetUp();
        // The list has to exist before a game starts, because the update after the result ends the
        // program when the file is missing.
        put_file("toplijst.dat", test::default_list_bytes());
    }

    // Columns count from 1, so a first coordinate of 0 means that the text is nowhere on the
    // screen.
    bool showing(const char* text) const { return p.find(text).first != 0; }

    std::string right_component(int k) const {
        // The root is shown either as a plain V or as the root sign, depending on a setting. The
        // pupil has to look for the same form that the list on the screen uses.
        const std::string root = root_sign == 'V' ? "V" : "√";
        const std::string c[8] = {"", "-b ", " ± ", " " + root + " ", "b² ", " - ", "4ac", "2a "};
        return c[k];
    }
    int marked_place() const {
        for (int k = 1; k <= 7; ++k) {
            const int col = place_col[k] + 1, row = place_row[k];
            // Both conditions are needed: a '?' that does not blink may belong to an ordinary
            // question such as the one for the name. The result 0 means that no place is waiting
            // for a component.
            if (p.ch(col, row) == '?' && p.blinking(col, row)) return k;
        }
        return 0;
    }
    void compose_step(plan& u) {
        const int k = marked_place();
        std::vector<std::string> lines;
        // The components stand on every other row, 4 to 16, and reading stops at the first blank
        // one. The list may therefore be shorter than seven.
        for (int n = 1; n <= 7 && p.text(list_col, 2 * n + 2, 3) != "   "; ++n) lines.push_back(p.text(list_col, 2 * n + 2, 3));
        // As long as fewer checks have failed than planned, a wrong component is picked at each
        // place.
        const bool wrong = u.checks < u.wrong_checks;
        // Remains the choice when no line fits, for example when a wrong component is wanted and
        // only the right one is left.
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
        // Blank rows stay visible as bars next to each other, so a comparison also notices an
        // option that moved to another row.
        for (int row = top; row <= bottom; ++row) s += trimmed(p.text(left, row, right - left + 1)) + "|";
        return s;
    }

    // One look at the screen, one action; false when the pupil stops.
    bool follow(plan& u) {
        if (u.done) return false;
        if (showing("Wat is je naam?")) {
            if (u.esc_at == "name") {
                p.esc();
                return true;
            }
            // The callback runs before the name is entered, so a clock set there already holds
            // when the time is noted and the game goes on.
            if (u.at_name) u.at_name(p);
            u.name_screen = take(p);
            u.name_cursor = {p.last_view().cursor_col, p.last_view().cursor_row};
            u.name_cursor_shown = p.last_view().cursor_visible;
            u.name_ms = p.now_ms();
            p.type(u.name).enter();
            return true;
        }
        if (showing("Veel succes!")) {
            u.intro = take(p);
            if (u.esc_at == "intro") p.esc(); else p.enter();
            return true;
        }
        if (showing("GAME OVER!!")) {
            u.game_over = true;
            p.enter();
            return true;
        }
        if (showing("HOOGSTE SCORES:")) {
            u.high_scores = take(p);
            if (u.esc_at == "high scores") p.esc(); else p.enter();
            return true;
        }
        if (showing("Er is geen printer aangesloten")) {
            u.printing_box = take(p);
            p.type("x");
            return true;
        }
        if (showing("worden nu uitgeprint")) {
            u.printing_box = take(p);
            if (u.esc_at == "printing") p.esc(); else p.enter();
            return true;
        }
        if (showing("Kies uit het volgende:")) {
            u.menus.push_back(window_rows(15, 7, 63, 18));
            // With the planned keys used up, Esc leaves the menu and run_score_game can return.
            // done is set as well, so no further screen is answered.
            if (u.end_menu.empty()) {
                u.done = true;
                p.esc();
            } else {
                p.type(u.end_menu.front());
                u.end_menu.pop_front();
            }
            return true;
        }
        // The colon matters: the printing screen and the end menu mention the final score too, but
        // without one.
        if (showing("eindscore:")) {
            u.result_screen = take(p);
            u.result_ms = p.now_ms();
            if (u.esc_at == "result") p.esc(); else p.enter();
            return true;
        }
        // The prompt is compared at its fixed place, as this is the screen on which a number is
        // expected.
        if (p.text(19, 22, 17) == "  Tik een getal i") {
            // A new equation after the last one's summary: the same one can come twice in a row.
            if (u.equation < 0 || u.after_summary) {
                // The text of the equation is noted once and used for all its questions, so the
                // answers keep belonging to the same one.
                u.display = trimmed(p.text(28, 4, 18));
                u.after_summary = false;
                ++u.equation;
                u.question = 0;
                u.attempt = 1;
                if (u.equation == 0) {
                    u.first_status = window_rows(12, 17, 65, 17);
                    if (u.at_first_question) u.at_first_question(p);
                }
            }
            // Tested after the bookkeeping above, so the equation is already counted when the
            // pupil leaves.
            if (u.esc_at == "equation") {
                p.esc();
                return true;
            }
            const auto answers = work_out(u.display);
            // More questions than answers, or an equation that is not in the bank: the pupil stops
            // and the test fails instead of typing something arbitrary.
            if (u.question >= static_cast<int>(answers.size())) return false;
            const auto planned = u.wrong_tries.find({u.equation, u.question});
            // Three wrong attempts use up a question, so 3 means that it is never answered
            // correctly. Without a plan for this question it is answered right at once.
            const int wrong = u.equation >= u.wrong_everything_from ? 3 : planned == u.wrong_tries.end() ? 0 : planned->second;
            // With one wrong try planned, attempt 1 types a wrong number and attempt 2 the right
            // one, after which question moves on and attempt returns to 1.
            if (u.attempt <= wrong) {
                // 999 serves as the wrong answer, unless it happens to be the right one; then 998
                // is typed.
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
        // The prompt for Enter alone says too little, since other screens show it as well. The
        // extra words limit this branch to the explanations around the equations.
        if (showing("Druk op [Enter]") && (showing("Gegeven") || showing("vergelijking") || showing("Fout"))) {
            // One of these two sentences closes an equation, so the next prompt for a number
            // belongs to a new one.
            if (showing("heeft als oplossing") || showing("heeft dus geen oplossing")) u.after_summary = true;
            p.enter();
            return true;
        }
        if (showing("Uitstekend!!")) {
            if (u.before_success) u.before_success(p);
            p.enter();
            return true;
        }
        if (showing("Nog niet goed!!")) {
            // Counts the refused compositions; compose_step() switches to the right components
            // when the planned number is reached.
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
        // A screen that is not recognised stops the pupil, and the test then fails with that
        // screen still standing.
        return false;
    }

    // Plays a game from choice 4; true when run_score_game returned (the pupil's script
    // did not run dry first). `code` gets the exit code when the program ended.
    bool play(plan& u, int* code = nullptr) {
        p.next = [&] { return follow(u); };
        // The run also ends when the keys run out or the program exits. Only this flag, set behind
        // the call, shows that the game came back to its caller.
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
        // The pupil does nothing, so the run stops as soon as the menu waits for a key, and row 24
        // can be read as it was drawn.
        p.next = [] { return false; };
        p.run([] {
            std::uint8_t choice = 0;
            main_menu(choice);
        });
        return p.row_text(24);
    }

    // A list of ten entries with these scores, best first.
    std::string list_with_scores(const std::vector<std::uint16_t>& scores) {
        std::vector<std::pair<std::uint16_t, std::string>> entries;
        for (std::size_t i = 0; i < scores.size(); ++i) entries.emplace_back(scores[i], "speler " + num(long(i) + 1));
        return list_bytes(entries);
    }
    std::string list_bytes(std::vector<std::pair<std::uint16_t, std::string>> entries) {
        std::string bytes;
        for (const auto& [score, name] : entries) bytes += record_bytes(score, name);
        return bytes;
    }
    std::string default_with(int position, std::uint16_t score, const std::string& name) {
        std::vector<std::pair<std::uint16_t, std::string>> entries;
        for (const auto& [s, n] : test::default_entries) entries.emplace_back(s, n);
        // Inserting gives eleven entries and pop_back removes the old tenth, the same change the
        // game should make. Position 0 puts the new entry at the top.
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
    // Counted from 0, so four equations were answered.
    EXPECT_EQ(u.equation, 3);

    // The result: the score with the 70 bonus points counted on, in yellow again.
    EXPECT_EQ(u.result_screen.at(20, 13, 21), "  JE HAD ALLES GOED!!");
    EXPECT_EQ(u.result_screen.at(20, 15, 19), "  70 punten bonus! ");
    // 25 cells are 13 of label, four digits of score and 8 for "  punten", so a score of another
    // length would fail here.
    EXPECT_EQ(u.result_screen.at(20, 10, 25), "  eindscore: " + num(last_score) + "  punten");
    EXPECT_EQ(last_score_valid, 1);
    // Above the best default score of 900; the file comparison below relies on the new entry being
    // first.
    EXPECT_GT(last_score, 900);
    EXPECT_EQ(player_name, "Annemarie van Oosterhou");

    // Entry 1 in the file, the old tenth gone.
    EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), default_with(0, static_cast<std::uint16_t>(last_score), u.name)));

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
    // Counted from column 17, rank and gap take 3 cells, the longest name 23 and the space behind
    // it 5, so the scores start at column 48. The 38 cells end after four digits and "  p".
    EXPECT_EQ(u.high_scores.at(17, 11, 38), "1  Annemarie van Oosterhou     " + num(last_score) + "  p");
    EXPECT_EQ(u.high_scores.at(17, 12, 42), "2  Pythagoras                  900  punten");
    EXPECT_EQ(u.high_scores.at(17, 20, 42), "10 Gauss                       350  punten");
    EXPECT_EQ(u.high_scores.at(17, 22, 19), "    Druk op [Enter]");

    // Back on the main menu: the score line.
    EXPECT_NE(main_menu_score_row().find(" score van Annemarie van Oosterhou = " + num(last_score) + " punten"),
              std::string::npos);
}

TEST_F(score_game_test, the_intro_and_the_name_entry) {
    plan u;
    // Stopping at the first question is enough for these screens, which is why play() returns
    // false here.
    u.at_first_question = [&](test::pupil_machine&) { u.done = true; };
    EXPECT_FALSE(play(u));
    const struct {
        int row;
        std::string text;
    } intro[] = {
        {9, "    Je gaat de abc-formule samenstellen en  een "}, {10, "    aantal vergelijkingen oplossen. "},
        {11, "    Probeer dit zo snel als mogelijk te doen en "}, {12, "    zo weinig mogelijk fouten te maken.  "},
        {13, "    Na afloop berekent de computer je eindscore."}, {15, "    Veel succes!  "},
        {17, "    Druk op [Enter] "},
    };
    for (const auto& line : intro)
        EXPECT_EQ(u.intro.at(16, line.row, static_cast<int>(line.text.size())), line.text) << line.row;
    EXPECT_EQ(u.intro.at(25, 2, 30), "║  Spelen voor een score     ║");
    EXPECT_EQ(u.intro.at(15, 6, 1), "╔");
    EXPECT_EQ(u.intro.at(68, 19, 1), "╝");
    EXPECT_EQ(u.name_screen.at(21, 9, 16), "Wat is je naam? ");
    EXPECT_EQ(u.name_screen.at(21, 15, 33), "Tik je naam in en druk op [Enter]");
    EXPECT_FALSE(u.name_screen.has("Veel succes!"));
    EXPECT_EQ(u.name_cursor, (std::pair<int, int>{21, 11}));
    EXPECT_TRUE(u.name_cursor_shown);
    EXPECT_EQ(player_name, u.name);
}

TEST_F(score_game_test, esc_on_the_printing_screen_returns_to_the_menu_and_on_the_high_scores_leaves_it) {
    p.printer_ready_state(mode::ready);
    plan u;
    u.esc_at = "printing";
    u.end_menu = {"2", "1"};
    ASSERT_TRUE(play(u));
    EXPECT_EQ(u.menus.size(), 3u);  // again after the printout, and after the list
    EXPECT_EQ(p.printer_jobs().size(), 1u);

    restart();
    put_file("toplijst.dat", test::default_list_bytes());
    plan v;
    v.esc_at = "high scores";
    v.end_menu = {"1"};
    ASSERT_TRUE(play(v));
    EXPECT_TRUE(v.high_scores.taken());
    EXPECT_EQ(v.menus.size(), 1u);  // Esc on the list ends the game
    EXPECT_EQ(last_score_valid, 1);
}

TEST_F(score_game_test, formula_stage_points_are_raised_to_the_floor_of_the_status) {
    const struct {
        // The values fit 40 points per step of progress less 10 per second, never below a floor
        // that belongs to the status: 60, 0, 25, 8 and 4 for status 0 to 4. For status 0, progress
        // 4 and 5 seconds that is 160 - 50 = 110.
        int status, progress, seconds, points;
    } cases[] = {
        {0, 4, 0, 160}, {0, 4, 5, 110}, {0, 4, 10, 60}, {0, 4, 200, 60},
        {2, 1, 0, 40},  {2, 1, 1, 30},  {2, 1, 2, 25},  {2, 1, 9000, 25},
        {3, 0, 0, 8},   {3, 0, 50, 8},  {4, 0, 0, 4},   {4, 0, 9000, 4},
        {1, 0, 0, 0},   {1, 0, 30, 0},
        // A clock set back within the hour: no time passed, so no more than at once.
        {0, 4, -60, 160}, {2, 1, -5, 40}, {3, 0, -50, 8}, {4, 0, -1, 4}, {1, 0, -30, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formula_stage_points(static_cast<std::int16_t>(c.status), static_cast<std::int16_t>(c.progress),
                                       c.seconds),
                  c.points)
            << c.status << " " << c.seconds;
}

// The status line of the first question: the points and faults the formula stage brought.
TEST_F(score_game_test, the_formula_stage_seeds_score_faults_and_bar) {
    const struct {
        // One, two and three refused checks give 25, 8 and 4 points, the floors of status 2, 3 and
        // 4 in the table above. Four give the 0 of status 1.
        int wrong_checks;
        std::string score_text;  // "" : 160 - 10 t, timed below
        std::string faults;      // the ten fault slots
        std::string bar;         // the first progress cells
    } cases[] = {
        {0, "", "▒▒▒▒▒▒▒▒▒▒", "██▒"},
        {1, "  score = 25 ", "██▒▒▒▒▒▒▒▒", "▒▒▒"},
        {2, "  score = 8 ", "███▒▒▒▒▒▒▒", "▒▒▒"},
        {3, "  score = 4 ", "████▒▒▒▒▒▒", "▒▒▒"},
        {4, "  score = 0 ", "█▒▒▒▒▒▒▒▒▒", "▒▒▒"},  // not right after four checks: one fault
    };
    for (const auto& c : cases) {
        restart();
        plan u;
        u.wrong_checks = c.wrong_checks;
        std::uint64_t start = 0, done = 0;
        u.at_name = [&](test::pupil_machine& m) { start = m.now_ms(); };
        // Five seconds more before the formula is handed in.
        u.before_success = [&](test::pupil_machine& m) {
            m.pass_ms(5000);
            done = m.now_ms() + 5000;
        };
        // A snapshot of its own is needed, because the run goes on drawing and the status line is
        // examined only afterwards.
        snapshot first;
        u.at_first_question = [&](test::pupil_machine& m) {
            first = take(m);
            u.done = true;
        };
        EXPECT_FALSE(play(u));
        ASSERT_TRUE(first.taken()) << c.wrong_checks << screen();
        std::string score = c.score_text;
        // Whole seconds count: 9.9 seconds give 160 - 90 = 70. The floor of 60 is left out here,
        // so the run has to stay below 11 seconds.
        if (score.empty()) score = "  score = " + num(160 - 10 * static_cast<long>((done - start) / 1000)) + " ";
        EXPECT_EQ(first.at(12, 17, static_cast<int>(score.size())), score) << c.wrong_checks;
        EXPECT_EQ(first.at(49, 17, 10), c.faults) << c.wrong_checks;
        EXPECT_EQ(first.at(26, 17, 3), c.bar) << c.wrong_checks;
        // The game has been stopped halfway: last_score is still 0 and in_score_game is still set.
        EXPECT_EQ(last_score, 0);
        EXPECT_EQ(in_score_game, 1);
    }
}

TEST_F(score_game_test, a_game_with_one_fault_has_no_bonus_and_no_printout) {
    p.printer_ready_state(mode::ready);
    plan u;
    // One wrong attempt at the fourth question of the third equation; the second attempt is right.
    // A single fault is enough to lose the bonus and the printout.
    u.wrong_tries = {{{2, 3}, 1}};
    u.end_menu = {"2", "1"};
    ASSERT_TRUE(play(u)) << screen();
    EXPECT_FALSE(u.result_screen.has("JE HAD ALLES GOED!!"));
    EXPECT_FALSE(u.result_screen.has("bonus"));
    // The length follows the number of digits: 13 cells of label, the score and one blank, which
    // shows that no further digit comes after it.
    EXPECT_EQ(u.result_screen.at(20, 10, 13 + static_cast<int>(num(last_score).size()) + 1),
              "  eindscore: " + num(last_score) + " ");
    ASSERT_EQ(u.menus.size(), 3u);
    EXPECT_EQ(u.menus[0], "||Kies uit het volgende:||||1   =  Hoogste scores bekijken||[Esc] =  Terug naar hoofdmenu||||");
    EXPECT_EQ(u.menus[1], u.menus[0]);  // '2' refused
    EXPECT_TRUE(p.printer_jobs().empty());
    EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), default_with(0, static_cast<std::uint16_t>(last_score), u.name)));
}

TEST_F(score_game_test, a_score_equal_to_the_tenth_stays_out_and_one_point_more_replaces_it) {
    plan first;
    // The first game is only there to learn the score. Its one fault keeps the bonus out of it.
    first.wrong_tries = {{{0, 0}, 1}};
    ASSERT_TRUE(play(first));
    const auto score = static_cast<std::uint16_t>(last_score);

    // The same game again (same clock, same draws) against lists built around that score.
    const std::vector<std::uint16_t> above{static_cast<std::uint16_t>(score + 900), static_cast<std::uint16_t>(score + 800),
                                           static_cast<std::uint16_t>(score + 700), static_cast<std::uint16_t>(score + 600),
                                           static_cast<std::uint16_t>(score + 500), static_cast<std::uint16_t>(score + 400),
                                           static_cast<std::uint16_t>(score + 300), static_cast<std::uint16_t>(score + 200),
                                           static_cast<std::uint16_t>(score + 100)};
    for (const int below : {0, 1}) {
        restart();
        std::vector<std::uint16_t> scores = above;
        // The tenth score is either equal to the pupil's or one lower; the nine above it are at
        // least 100 points better.
        scores.push_back(static_cast<std::uint16_t>(score - below));
        const std::string before = list_with_scores(scores);
        put_file("toplijst.dat", before);
        plan u;
        u.wrong_tries = first.wrong_tries;
        u.end_menu = {"1"};
        ASSERT_TRUE(play(u));
        // The list was built around the score of the first game, so the comparison makes sense
        // only if this game gives the same one.
        ASSERT_EQ(last_score, score);
        std::string expected = before;
        if (below) expected = before.substr(0, 9 * 258) + record_bytes(score, u.name);
        EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), expected)) << below;
        // One letter shows who is tenth: "A" for the pupil's name, "s" for the "speler" of the old
        // list.
        EXPECT_EQ(u.high_scores.at(17, 20, 4), below ? "10 A" : "10 s") << below;
    }
}

TEST_F(score_game_test, esc_on_the_result_screen_keeps_the_score_line_and_leaves_the_file) {
    plan u;
    u.esc_at = "result";
    ASSERT_TRUE(play(u));
    EXPECT_TRUE(u.menus.empty());
    EXPECT_EQ(last_score_valid, 1);
    EXPECT_GT(last_score, 0);
    // The score is entered in the list only after the result screen is left with Enter, so Esc
    // here leaves the file as it was.
    EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), test::default_list_bytes()));
    EXPECT_NE(main_menu_score_row().find(" score van Annemarie van Oosterhou = " + num(last_score) + " punten"),
              std::string::npos);
}

TEST_F(score_game_test, leaving_before_the_result_keeps_no_score) {
    const struct {
        std::string esc_at;
        bool wrong_everything;  // GAME OVER
        bool name_kept;         // player_name and last_score 0 once the name was entered
    } cases[] = {
        {"intro", false, false}, {"name", false, false},    {"compose", false, true},
        {"equation", false, true}, {"", true, true},
    };
    for (const auto& c : cases) {
        restart();
        put_file("toplijst.dat", test::default_list_bytes());
        // Values from an earlier game make it visible what is cleared and what is left alone.
        last_score = 77;
        last_score_valid = 1;
        player_name = "Vorige";
        plan u;
        u.name = "Bram";
        u.esc_at = c.esc_at;
        if (c.wrong_everything) u.wrong_everything_from = 0;
        ASSERT_TRUE(play(u)) << c.esc_at << screen();
        EXPECT_EQ(u.game_over, c.wrong_everything);
        EXPECT_FALSE(u.result_screen.taken()) << c.esc_at;
        // The old score line disappears in all these cases, even when the pupil leaves at the
        // intro and the old name and score are still stored.
        EXPECT_EQ(last_score_valid, 0) << c.esc_at;
        // The score goes to 0 when the name is entered, so leaving before that moment keeps the
        // 77.
        EXPECT_EQ(last_score, c.name_kept ? 0 : 77) << c.esc_at;
        EXPECT_EQ(player_name, c.name_kept ? "Bram" : "Vorige") << c.esc_at;
        EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), test::default_list_bytes())) << c.esc_at;
        const std::string row = main_menu_score_row();
        EXPECT_EQ(row.find("score van"), std::string::npos) << row;
    }
}

TEST_F(score_game_test, a_missing_or_short_score_file_ends_the_program_at_the_update) {
    const struct {
        std::string file;  // "-": none
        int code;
    } cases[] = {
        {"-", 2},
        {test::default_list_bytes().substr(0, 2579), 100},
        {test::default_list_bytes().substr(0, 258 * 9), 100},
    };
    for (const auto& c : cases) {
        restart();
        std::filesystem::remove("toplijst.dat");
        if (c.file != "-") put_file("toplijst.dat", c.file);
        plan u;
        int code = 0;
        std::string report;
        // The game is called directly and not through play(), because the report has to be taken
        // from the exception.
        p.next = [&] { return follow(u); };
        try {
            run_score_game(last_score, last_score_valid);
        } catch (const pc::program_exit& e) {
            code = e.code;
            report = e.report;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(report.find("Fout " + num(c.code)), std::string::npos) << report;
        EXPECT_NE(report.find("toplijst.dat"), std::string::npos) << report;
        // The program gets as far as the result and stops before the end menu, so the failure
        // comes from the update in between.
        EXPECT_TRUE(u.result_screen.taken());
        EXPECT_TRUE(u.menus.empty());
        // A missing list must not be created by the update; only the default list at a first run
        // does that.
        if (c.file == "-") EXPECT_FALSE(std::filesystem::exists("toplijst.dat"));
        else EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), c.file));
    }
}

TEST_F(score_game_test, a_longer_score_file_gives_its_first_ten_records_and_gets_ten_back) {
    const std::string longer = test::default_list_bytes() + record_bytes(250, "Elfde") + "rest";
    put_file("toplijst.dat", longer);
    plan u;
    u.end_menu = {"1"};
    ASSERT_TRUE(play(u));
    EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), default_with(0, static_cast<std::uint16_t>(last_score), u.name)));
    // The old ninth entry moves to ten. The eleventh record of the longer file does not move up.
    EXPECT_EQ(u.high_scores.at(17, 20, 8), "10 Gauss");
}

TEST_F(score_game_test, the_clock_guard_at_the_end_of_the_formula_stage) {
    const struct {
        int start_hour, start_minute, end_hour, end_minute;
        bool ends;
    } cases[] = {{10, 59, 13, 0, true}, {10, 0, 12, 59, false}};
    for (const auto& c : cases) {
        restart();
        put_file("toplijst.dat", test::default_list_bytes());
        // The tones counted below have to sound even though the sound is switched off.
        sound_on = 0;
        plan u;
        u.at_name = [&](test::pupil_machine& m) { m.set_clock(c.start_hour, c.start_minute, 0); };
        u.before_success = [&](test::pupil_machine& m) { m.set_clock(c.end_hour, c.end_minute, 0); };
        bool reached_equations = false;
        u.at_first_question = [&](test::pupil_machine&) {
            reached_equations = true;
            u.done = true;
        };
        // A value no run is expected to give, so the check for code 0 cannot pass on an untouched
        // variable.
        int code = 99;
        EXPECT_FALSE(play(u, &code));
        EXPECT_EQ(reached_equations, !c.ends);
        if (c.ends) {
            EXPECT_EQ(code, 0);
            std::size_t banner_tones = 0;
            for (const auto& t : p.tones()) banner_tones += (t.hz == 800 && t.duration_ms == 380) || (t.hz == 400 && t.duration_ms == 40);
            EXPECT_EQ(banner_tones, 20u);
            EXPECT_EQ(last_score_valid, 0);
            EXPECT_TRUE(same_bytes(file_bytes("toplijst.dat"), test::default_list_bytes()));
        }
    }
}

TEST_F(score_game_test, a_game_across_midnight_counts_its_play_time_on) {
    plan u;
    u.wrong_tries = {{{1, 1}, 1}};  // no bonus: the result screen stands at once
    u.at_name = [](test::pupil_machine& m) {
        m.set_date(2026, 3, 31);
        m.set_clock(23, 58, 0);
    };
    // Four and a half minutes after 23:58 it is past midnight, and with 31 March as the date the
    // month changes too. A calculation from the time of day alone would come out negative.
    u.at_first_question = [](test::pupil_machine& m) { m.pass_ms(4 * 60 * 1000 + 30 * 1000); };
    u.end_menu = {};
    ASSERT_TRUE(play(u));
    // The expected time comes from the machine's running milliseconds, which do not depend on the
    // date or clock that the game reads.
    const long total = static_cast<long>((u.result_ms - u.name_ms) / 1000);
    ASSERT_GE(total, 5 * 60 - 30);
    const std::string line = "  speeltijd: " + num(total / 60) + " min en " + num(total % 60) + " sec";
    EXPECT_EQ(u.result_screen.at(20, 8, static_cast<int>(line.size())), line);
    EXPECT_EQ(pc::clock_date().month, 4);
    EXPECT_EQ(last_score_valid, 1);
}

TEST_F(score_game_test, a_clock_set_back_during_the_game_shows_no_negative_play_time) {
    plan u;
    u.wrong_tries = {{{1, 1}, 1}};
    u.at_name = [](test::pupil_machine& m) { m.set_clock(10, 30, 0); };
    // Ten minutes earlier than the start, so the difference is negative and has to be shown as 0
    // min and 0 sec.
    u.at_first_question = [](test::pupil_machine& m) { m.set_clock(10, 20, 0); };
    ASSERT_TRUE(play(u));
    EXPECT_EQ(u.result_screen.at(20, 8, 26), "  speeltijd: 0 min en 0 se");
    EXPECT_EQ(last_score_valid, 1);
}

TEST_F(score_game_test, the_bonus_counts_on_with_its_tones_only_when_sound_is_on) {
    for (const int sound : {1, 0}) {
        restart();
        put_file("toplijst.dat", test::default_list_bytes());
        sound_on = static_cast<std::uint8_t>(sound);
        plan u;
        ASSERT_TRUE(play(u));
        // The 140 notes of the count: 600 and 500 Hz, 15 ms each, one after another.
        const auto tones = p.tones();
        std::size_t run = 0, longest = 0;
        for (const auto& t : tones) {
            // Within a run the even notes must be 600 Hz and the odd ones 500 Hz. Each of the 70
            // bonus points has one of both, which makes 140.
            const bool expected_hz = run % 2 == 0 ? t.hz == 600 : t.hz == 500;
            // A note that breaks the pattern may itself be the start of a new run, so a 600 Hz
            // note of 15 ms counts as 1 and not 0.
            run = expected_hz && t.duration_ms == 15 ? run + 1 : (t.hz == 600 && t.duration_ms == 15 ? 1 : 0);
            longest = std::max(longest, run);
        }
        EXPECT_EQ(longest, sound ? 140u : 0u) << sound;
    }
}

// Notes the score's place on the result screen, and its colour, whenever the program waits.
class bonus_machine : public test::scripted_machine {
public:
    struct glimpse {
        unsigned wait_ms;
        std::string score;
        int fg;
    };
    void sleep_ms(unsigned ms) override {
        // The screen is noted before the wait begins, so each entry holds what the pupil sees
        // during that wait. Column 33 is where the score starts, behind 13 cells of label from
        // column 20.
        seen.push_back({ms, text(33, 10, 3), fg(33, 10)});
        scripted_machine::sleep_ms(ms);
    }
    std::vector<glimpse> seen;
};

// Separate from the pupil's games, as its test installs a bonus_machine of its own and calls
// show_result() directly.
class bonus_test : public test::pc_test {};

TEST_F(bonus_test, the_bonus_counts_up_in_light_red_at_the_same_pace_with_or_without_sound) {
    for (const int sound : {1, 0}) {
        bonus_machine b;
        pc::install(&b);
        sound_on = static_cast<std::uint8_t>(sound);
        game_state game;
        game.game_score = 900;
        // The Enter is queued beforehand and must survive the counting; it is meant for the prompt
        // that comes after it.
        b.enter();
        ASSERT_EQ(b.run([&] { show_result(game, 0, 3, 4); }), -1);
        EXPECT_TRUE(b.script_empty());

        ASSERT_EQ(b.seen.size(), 140u) << sound;
        std::vector<test::tone_segment> tones;
        for (std::size_t i = 0; i < b.seen.size(); ++i) {
            EXPECT_EQ(b.seen[i].wait_ms, 15u) << i;
            // Two waits belong to each point: entries 0 and 1 show 901, entries 138 and 139 show
            // 970.
            EXPECT_EQ(b.seen[i].score, num(900 + static_cast<long>(i / 2) + 1)) << i;
            EXPECT_EQ(b.seen[i].fg, colour::light_red) << i;
            // The tones join without a gap, note i starting at 15 * i ms. Without sound the list
            // stays empty while the waits checked above are the same.
            if (sound) tones.push_back({i % 2 == 0 ? 600u : 500u, 15 * i, 15});
        }
        EXPECT_EQ(b.tones(), tones) << sound;
        EXPECT_EQ(game.game_score, 970);
        EXPECT_TRUE(shows(b, 33, 10, colour::yellow, colour::blue, "970")) << b.dump();
        EXPECT_TRUE(shows(b, 20, 8, colour::yellow, colour::blue, "  speeltijd: 3 min en 4 sec"));
        EXPECT_TRUE(shows(b, 20, 18, colour::yellow, colour::blue, "  Druk op [Enter]"));
    }
}

TEST_F(score_game_test, a_printer_that_is_not_ready_leaves_the_printout_offered) {
    plan u;
    u.end_menu = {"2"};
    ASSERT_TRUE(play(u));
    EXPECT_TRUE(u.printing_box.has("  Er is geen printer aangesloten, of"));
    ASSERT_EQ(u.menus.size(), 2u);
    // Nothing was printed, so the option to print is still there when the menu returns.
    EXPECT_EQ(u.menus[1], u.menus[0]);
    EXPECT_NE(u.menus[1].find("2   =  Eindscore naar de printer"), std::string::npos);
    EXPECT_TRUE(p.printed().empty());
}

// Compares the high-score screen cell by cell, characters and colours separately, for lists with
// unusual names.
class high_score_screen_test : public test::pc_test {
protected:
    struct cells {
        std::string chars, attrs;
    };
    // The high-score screen of a list file with these names, as it stands when Enter is awaited.
    cells screen_of(const std::vector<std::string>& names) {
        std::string file;
        // The scores run from 900 down in steps of 50, so ten names end at 450.
        for (std::size_t i = 0; i < names.size(); ++i) file += record_bytes(static_cast<std::uint16_t>(900 - 50 * i), names[i]);
        put_file("toplijst.dat", file);
        m.enter();
        // The same backdrop for both screens.
        run([] {
            pc::seed_random(7);
            show_high_scores(read_high_scores());
        });
        cells seen;
        // Cells are stored row after row, so column col of row row is found at (row - 1) *
        // screen_cols + col - 1.
        for (int row = 1; row <= pc::screen_rows; ++row)
            for (int col = 1; col <= pc::screen_cols; ++col) {
                seen.chars += static_cast<char>(m.ch(col, row));
                seen.attrs += static_cast<char>(m.attr(col, row));
            }
        EXPECT_EQ(file_bytes("toplijst.dat"), file) << "the list was changed";
        return seen;
    }
};

TEST_F(high_score_screen_test, control_bytes_in_names_show_as_their_glyphs_and_do_nothing) {
    // "\x7f" and "Del" are separate literals because D is a hexadecimal digit and would be read as
    // part of the escape. The last name needs its length of 4, as it contains a zero byte.
    const std::vector<std::string> names = {
        "Bel\a\a\a\aAn", "Terug\b\b\bX", "Ret\rour", "Regel\n\nNieuw", "Esc\x1b[2J", "\x7f" "Del",
        "\x01\x1f", "Euler     ", "Gauss     ", std::string("N\0ul", 4),
    };
    const cells seen = screen_of(names);
    // The same screen with a plain '?' for every control byte: only those cells may differ.
    std::vector<std::string> plain = names;
    // One character is replaced by one, so the names keep their length and both screens should
    // have the same layout.
    for (std::string& name : plain)
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    const cells reference = screen_of(plain);
    // An escape sequence that was carried out, or a name that moved the cursor, would also shift
    // or change colours.
    EXPECT_EQ(seen.attrs, reference.attrs);
    for (std::size_t i = 0; i < seen.chars.size(); ++i) {
        const auto byte = static_cast<unsigned char>(seen.chars[i]);
        // Where the reference shows '?', the raw control byte itself must be in the cell;
        // everywhere else the screens have to be equal.
        if (reference.chars[i] == '?') EXPECT_TRUE(byte < 32 || byte == 127) << "cell " << i;
        else EXPECT_EQ(seen.chars[i], reference.chars[i]) << "cell " << i;
    }
    // As the pupil sees them: every name in its own row, its glyphs in its place.
    const auto text_at = [&](int col, int row, std::size_t length) {
        return pc::from_cp437(seen.chars.substr(static_cast<std::size_t>((row - 1) * pc::screen_cols + col - 1), length));
    };
    const std::pair<int, std::string> rows[] = {
        {11, "1  Bel••••An"}, {12, "2  Terug◘◘◘X"}, {13, "3  Ret♪our"}, {14, "4  Regel◙◙Nieuw"},
        {15, "5  Esc←[2J"},   {16, "6  ⌂Del"},      {17, "7  ☺▼"},       {20, "10 N ul"},
    };
    for (const auto& [row, text] : rows)
        EXPECT_EQ(text_at(17, row, 15), text + std::string(15 - pc::to_cp437(text).size(), ' '));
    // The fourth score, 900 - 3 * 50, is still in its column although the name on this row
    // contains two line feeds.
    EXPECT_EQ(text_at(48, 14, 11), "750  punten");
    EXPECT_EQ(text_at(17, 22, 19), "    Druk op [Enter]");
    // The four bell characters in the first name are drawn as dots and make no sound.
    EXPECT_TRUE(m.bells().empty());
}

}  // namespace
