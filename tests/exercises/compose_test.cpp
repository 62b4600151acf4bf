// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exercises/compose.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/pupil_machine.hpp"

namespace {

using test::ext;

using test::pupil_machine;

// Absolute cells of the seven places, of the list lines and of the messages.
constexpr int place_col[8] = {0, 25, 29, 33, 37, 41, 45, 34};
// Index 0 is filler so that the index is the place number, 1 to 7. A place is three cells wide:
// place 3 covers columns 33 to 35, which leaves column 36 for the opening bracket and lets place 4
// start at 37. Place 7 stands alone under the fraction line.
constexpr int place_row[8] = {0, 8, 8, 8, 8, 8, 8, 10};
constexpr int list_col = 61;
int list_row(int line) { return 2 * line + 2; }

const std::string blocks = "███";

// Drives the exercise through a scripted pupil. A test sets p.next, which looks at the screen,
// queues the pupil's next keys and returns true, or returns false to stop the run there. The
// helpers read the screen back by position and colour, so they depend on the coordinates above and
// must change along with the layout.
class compose_test : public test::pupil_test {
protected:
    // The component that belongs on place k, padded to exactly three cells so that it can be
    // compared directly with place() and with the lines of offer(). The root follows root_sign at
    // the time of the call, so a test that changes the sign needs no other expectations.
    std::string right(int k) const {
        const std::string root = root_sign == 'V' ? "V" : "√";
        const std::string c[8] = {"", "-b ", " ± ", " " + root + " ", "b² ", " - ", "4ac", "2a "};
        return c[k];
    }
    // find() gives column 0 for text that is not on the screen; real columns start at 1.
    bool showing(const char* text) const { return p.find(text).first != 0; }
    std::string place(int k) const { return p.text(place_col[k], place_row[k], 3); }
    int place_fg(int k) const { return p.fg(place_col[k] + 1, place_row[k]); }
    // Asks for the character, the blinking and both colours (blue on cyan) together, so that a
    // question mark elsewhere in a text is not taken for the marker. The callbacks also use the
    // result 0 to tell that no selection is going on.
    int marked_place() const {
        for (int k = 1; k <= 7; ++k) {
            const int col = place_col[k] + 1, row = place_row[k];
            if (p.ch(col, row) == '?' && p.blinking(col, row) && p.fg(col, row) == 1 && p.bg(col, row) == 3) return k;
        }
        return 0;
    }
    std::vector<std::string> offer() const {
        std::vector<std::string> lines;
        for (int n = 1; n <= 7 && p.text(list_col, list_row(n), 3) != "   "; ++n)
            lines.push_back(p.text(list_col, list_row(n), 3));
        return lines;
    }
    // The one line in blue on light grey, 0 when none or more are.
    int highlighted_line() const {
        int found = 0;
        for (int n = 1; n <= 7; ++n) {
            const bool lit = p.fg(list_col, list_row(n)) == 1 && p.bg(list_col, list_row(n)) == 7;
            if (lit && found) return 0;
            if (lit) found = n;
        }
        return found;
    }
    void choose_line(int n) {
        for (int i = 1; i < n; ++i) p.press(ext::down);
        p.enter();
    }
    // Picks `component` off the list, or line 1 when it is not offered.
    void choose(const std::string& component) {
        const auto lines = offer();
        const auto at = std::find(lines.begin(), lines.end(), component);
        choose_line(at == lines.end() ? 1 : static_cast<int>(at - lines.begin()) + 1);
    }
    void choose_wrong(int k) {
        const auto lines = offer();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != right(k)) return choose_line(static_cast<int>(i) + 1);
        // Reached when the list is empty or holds nothing but the right component; no key is
        // queued then.
        ADD_FAILURE() << "no wrong component offered for place " << k;
    }

    // The pupil makes `wrong_checks` attempts with a wrong first pick, then composes the
    // formula right and answers the success prompt with `at_success`; then the run stops.
    struct course {
        explicit course(int wrong = 0) : wrong_checks(wrong) {}
        int wrong_checks;
        std::string at_success = "N";
        std::vector<std::string> chances;  // "Je kunt nog N keer" of each failure screen
        // Limits an attempt to one deliberate mistake; follow() clears it at the failure screen so
        // that the next attempt can make its own.
        bool wrong_this_attempt = false;
        bool succeeded = false;
    };
    // One step of the pupil, chosen from what the screen shows. The two result screens are looked
    // for before the marker, and false is returned when none of the three is there, which ends the
    // run instead of queueing keys for an unknown screen.
    bool follow(course& c) {
        if (showing("Nog niet goed!!")) {
            c.chances.push_back(p.text(52, 7, 20));
            c.wrong_this_attempt = false;
            p.enter();
            return true;
        }
        if (showing("Uitstekend!!")) {
            // The success prompt is answered once. If it is still there or comes back, the run
            // stops, which keeps a refused answer from being typed for ever.
            if (c.succeeded) return false;
            c.succeeded = true;
            p.type(c.at_success);
            return true;
        }
        const int k = marked_place();
        if (k == 0) return false;
        // The failure screens seen so far serve as the count of wrong checks. With wrong_checks 2,
        // the attempts begun after 0 and 1 screens go wrong and the third is right. With 4, the
        // attempt after the third screen goes wrong as well.
        if (static_cast<int>(c.chances.size()) < c.wrong_checks && !c.wrong_this_attempt) {
            c.wrong_this_attempt = true;
            choose_wrong(k);
        } else {
            choose(right(k));
        }
        return true;
    }

    // Runs the exercise to its end or to the pupil's stop; true when it returned.
    bool run_exercise(std::int16_t& status) {
        // Stays false when p.next stops the run, because the line after the exercise call is then
        // not reached. The status is passed by reference, so its value at that moment can still be
        // checked.
        bool returned = false;
        p.run([&] {
            run_exercise_compose(status);
            returned = true;
        });
        return returned;
    }

};

TEST_F(compose_test, base_screen_list_and_marker) {
    p.next = [] { return false; };
    // A value the exercise does not end with, so that the 1 below proves it was set at the start
    // of the run.
    std::int16_t status = 5;
    EXPECT_FALSE(run_exercise(status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(p.text(26, 4, 11), "ABC-FORMULE");
    EXPECT_EQ(p.text(16, 9, 34), "x1,2  =  ───────────────────────  ");
    EXPECT_EQ(p.text(14, 14, 38), "Welke component hoort op de aangegeven");
    EXPECT_EQ(p.text(14, 15, 25), "plaats in de abc-formule?");
    EXPECT_EQ(p.text(11, 21, 56), "Kies met de pijltjestoetsen en druk op [Enter] (F1=hulp)");
    EXPECT_EQ(p.text(36, 8, 1), "(");
    EXPECT_EQ(p.text(48, 8, 1), ")");
    // 201 and 188 are the top left and bottom right corners of a double frame in code page 437, so
    // these four lines pin down the frames of the formula, the list and the footer.
    EXPECT_EQ(p.ch(11, 2), 201);
    EXPECT_EQ(p.ch(58, 2), 201);
    EXPECT_EQ(p.ch(67, 18), 188);
    EXPECT_EQ(p.ch(9, 20), 201);
    // The high digit of an attribute is the background and the low one the foreground: 0x1E is
    // yellow (14) on blue (1).
    EXPECT_EQ(p.attr(30, 4), 0x1E);
    // The marker stands on place 1; the other places are grey blocks.
    EXPECT_EQ(marked_place(), 1);
    EXPECT_EQ(place(1), " ? ");
    for (int k = 2; k <= 7; ++k) {
        EXPECT_EQ(place(k), blocks) << k;
        EXPECT_EQ(place_fg(k), 7) << k;
        EXPECT_EQ(p.bg(place_col[k], place_row[k]), 1) << k;
    }
    // All seven components, each once, line 1 highlighted, the others yellow on blue.
    auto lines = offer();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(highlighted_line(), 1);
    EXPECT_EQ(p.attr(list_col, list_row(2)), 0x1E);
    // Both sides are sorted because the test must not depend on the order in which the list offers
    // the components.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> all;
    for (int k = 1; k <= 7; ++k) all.push_back(right(k));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(lines, all);
}

TEST_F(compose_test, status_by_check_number_and_the_menu_entry) {
    struct {
        int wrong_checks;
        std::int16_t status;
        int menu_colour;
    } cases[] = {{0, 0, 7}, {1, 2, 14}, {2, 3, 14}, {3, 4, 14}};
    // The status is 0 for success at the first check and otherwise one more than the number of
    // wrong checks, so two wrong checks give 3. The whole path runs through the menu, which shows
    // that exercise1_status is what it colours its entry by.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wrong_checks);
        restart();
        course pupil{c.wrong_checks};
        bool chose = false;
        p.next = [&] {
            if (showing("Kies uit de volgende 3 oefeningen")) {
                // The menu is seen twice: first to choose entry 1, then again after the exercise
                // has returned, where the run stops with the menu still on the screen.
                if (chose) return false;
                chose = true;
                p.type("1");
                return true;
            }
            return follow(pupil);
        };
        p.run(run_exercise_menu);
        EXPECT_TRUE(pupil.succeeded);
        EXPECT_EQ(static_cast<int>(pupil.chances.size()), c.wrong_checks);
        EXPECT_EQ(exercise1_status, c.status);
        // Back at the exercise menu after N: entry 1 is grey only after a first-check success.
        EXPECT_TRUE(showing("Kies uit de volgende 3 oefeningen"));
        EXPECT_EQ(p.fg(16, 9), c.menu_colour);
    }
}

TEST_F(compose_test, success_screen_with_shadow_and_tones) {
    sound_on = 1;
    course pupil;
    p.next = [&] { return showing("Uitstekend!!") ? false : follow(pupil); };
    std::int16_t status = 1;
    EXPECT_FALSE(run_exercise(status));  // stopped at the J/N prompt
    // The status is already 0 while the prompt is waiting, so it does not depend on the answer.
    EXPECT_EQ(status, 0);
    // The message box covers the formula from column 48 on.
    EXPECT_EQ(p.text(16, 8, 32), "          -b  ±  √( b² -4ac)    ");
    EXPECT_EQ(p.text(16, 9, 32), "x1,2  =  ─────────────────────  ");
    EXPECT_EQ(p.text(16, 10, 32), "                 2a             ");
    EXPECT_EQ(p.attr(20, 8), 0x1E);
    EXPECT_EQ(p.text(50, 5, 15), "   Uitstekend!!");
    EXPECT_EQ(p.text(50, 7, 25), "Dit is de juiste formule!");
    EXPECT_EQ(p.attr(55, 5), 0x1F);
    EXPECT_EQ(p.text(15, 18, 33), "Nog een keer deze oefening? (J/N)");
    // Dark grey shadow right of and below the message box; the formula frame shows through dimmed.
    EXPECT_EQ(p.attr(77, 6), 0x08);
    EXPECT_EQ(p.ch(51, 11), 186);
    EXPECT_EQ(p.attr(51, 11), 0x08);
    // One row lower the frame has its own colour again, so the shadow ends at row 11.
    EXPECT_EQ(p.attr(51, 12), 0x1E);
    const auto t = p.tones();
    // First the 10 ms tone of the check, then three rising notes of 300, 600 and 900 Hz.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].hz, 400u);
    EXPECT_EQ(t[0].duration_ms, 10u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(t[i].hz, 300u * i);
        EXPECT_EQ(t[i].duration_ms, 150u);
    }
}

TEST_F(compose_test, j_starts_a_new_run_and_n_returns) {
    course pupil;
    pupil.at_success = "j";
    // The marker after a success can only belong to the second run, so this stops at its first
    // selection.
    p.next = [&] { return pupil.succeeded && marked_place() ? false : follow(pupil); };
    std::int16_t status = 1;
    EXPECT_FALSE(run_exercise(status));
    // A fresh run: status open again, all places blocked, the whole list offered.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(marked_place(), 1);
    EXPECT_EQ(offer().size(), 7u);
    EXPECT_EQ(place(7), blocks);
}

TEST_F(compose_test, failure_screens_count_down_and_the_fourth_wrong_check_returns_at_once) {
    for (std::uint8_t game : {0, 1}) {
        SCOPED_TRACE(int(game));
        restart();
        sound_on = 1;
        in_score_game = game;
        course pupil{4};
        int screens = 0;
        std::vector<std::uint64_t> prompt_times;
        p.next = [&] {
            if (showing("Nog niet goed!!")) {
                ++screens;
                // The time is noted on arrival at the prompt, when the failure tone has just
                // ended; the expected tones below are counted back from it.
                prompt_times.push_back(p.now_ms());
                EXPECT_EQ(p.text(52, 5, 17), "  Nog niet goed!!");
                EXPECT_EQ(p.text(52, 8, 11), "  proberen!");
                EXPECT_EQ(p.attr(55, 5), 0x40);
                EXPECT_EQ(p.attr(79, 6), 0x08);
                EXPECT_EQ(p.text(17, 21, 24), "      Druk op [Enter]   ");
                // No question, marker or list on the failure screen.
                EXPECT_FALSE(showing("Welke component"));
                EXPECT_EQ(marked_place(), 0);
                // The corner of the list frame must be gone too, not just its lines.
                EXPECT_EQ(p.ch(58, 2), ' ');
            }
            return follow(pupil);
        };
        std::int16_t status = 0;
        EXPECT_TRUE(run_exercise(status));
        // A run with all four checks wrong leaves the status open at 1, whereas success after
        // three wrong checks gives 4.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(screens, 3);
        EXPECT_EQ(pupil.chances, (std::vector<std::string>{"  Je kunt nog 3 keer", "  Je kunt nog 2 keer",
                                                           "  Je kunt nog 1 keer"}));
        // Returned straight after the fourth check: the exercise screen, no failure screen.
        EXPECT_FALSE(showing("Nog niet goed!!"));
        EXPECT_TRUE(showing("Welke component"));
        EXPECT_TRUE(p.script_empty());
        const unsigned pause = game ? 1000 : 500;
        std::vector<test::tone_segment> expected;
        // Each tone fills the whole pause before its prompt. With a first prompt at 500 ms in the
        // exercise menu, that is 700 Hz from 0 for 500 ms. Three entries for four checks also mean
        // that the last check makes no sound.
        for (std::uint64_t at : prompt_times) expected.push_back({700, at - pause, pause});
        EXPECT_EQ(p.tones(), expected);
    }
}

TEST_F(compose_test, waits_are_made_with_sound_off) {
    // Time on the virtual clock when the pupil first sees the prompt: the failure pause
    // (longer in the score game), and the short wait of a right check; no tone at all.
    struct {
        const char* name;
        std::uint8_t game;
        int wrong_checks;
        const char* prompt;
        std::uint64_t at_ms;
    } cases[] = {{"failure, exercise menu", 0, 1, "Nog niet goed!!", 500},
                 {"failure, score game", 1, 1, "Nog niet goed!!", 1000},
                 {"success", 0, 0, "Uitstekend!!", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        in_score_game = c.game;
        course pupil{c.wrong_checks};
        // Stays 0 if the prompt never appears, which matches none of the expected times.
        std::uint64_t at_prompt = 0;
        p.next = [&] {
            if (showing(c.prompt)) {
                at_prompt = p.now_ms();
                return false;
            }
            return follow(pupil);
        };
        std::int16_t status = 0;
        run_exercise(status);
        // The exact match works because choosing components takes no time on the virtual clock;
        // just the wait of the check moves it.
        EXPECT_EQ(at_prompt, c.at_ms);
        EXPECT_TRUE(p.tones().empty());
    }
}

TEST_F(compose_test, after_a_wrong_check_only_the_wrong_places_are_offered_again) {
    course pupil{1};
    std::vector<std::string> shown(8);
    std::vector<int> colour(8);
    p.next = [&] {
        // The places are copied before follow() presses Enter and records the screen in chances.
        // From then on chances is no longer empty, so the next selection stops the run.
        if (showing("Nog niet goed!!")) {
            for (int k = 1; k <= 7; ++k) {
                shown[k] = place(k);
                colour[k] = place_fg(k);
            }
        } else if (!pupil.chances.empty()) {
            return false;  // the second attempt's first selection
        }
        return follow(pupil);
    };
    std::int16_t status = 0;
    EXPECT_FALSE(run_exercise(status));
    // On the failure screen wrong places are red, right ones yellow.
    std::vector<std::string> expected;
    int first_wrong = 0;
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        // Which places went wrong depends on the order of the list, so the test works it out from
        // the failure screen instead of assuming it.
        if (shown[k] == right(k)) {
            EXPECT_EQ(colour[k], 14);
            EXPECT_EQ(place(k), right(k));
            EXPECT_EQ(place_fg(k), 14);
        } else {
            EXPECT_EQ(colour[k], 4);
            expected.push_back(right(k));
            // The first wrong place carries the marker in the new attempt, so only the later ones
            // are expected as grey blocks.
            if (!first_wrong) first_wrong = k;
            else {
                EXPECT_EQ(place(k), blocks);
                EXPECT_EQ(place_fg(k), 7);
            }
        }
    }
    // One mistake spoils at least two places: the component put on place 1 belongs somewhere else,
    // and that place has to make do without it.
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(marked_place(), first_wrong);
    auto lines = offer();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(highlighted_line(), 1);
}

TEST_F(compose_test, up_and_down_wrap_around_the_list) {
    // Keys pressed at the first place, and the line highlighted after each.
    const ext presses[] = {ext::up, ext::down, ext::down, ext::down, ext::down,
                           ext::down, ext::down, ext::down, ext::down, ext::up};
    const int lit[] = {7, 1, 2, 3, 4, 5, 6, 7, 1, 7};
    std::vector<int> seen;
    std::size_t i = 0;
    p.next = [&] {
        // Each call sees the effect of the key queued by the call before it, so the first has
        // nothing to record and the last records without pressing.
        if (i > 0) seen.push_back(highlighted_line());
        if (i == std::size(presses)) return false;
        p.press(presses[i++]);
        return true;
    };
    std::int16_t status = 0;
    EXPECT_FALSE(run_exercise(status));
    EXPECT_EQ(seen, std::vector<int>(std::begin(lit), std::end(lit)));
    EXPECT_EQ(p.attr(list_col, list_row(1)), 0x1E);
}

TEST_F(compose_test, the_last_open_place_still_waits_for_enter) {
    bool at_last = false;
    std::string last_line;
    p.next = [&] {
        const int k = marked_place();
        if (k == 7 && !at_last) {
            at_last = true;
            // A list of any other length leaves "?" here, which fails the comparison with "2a "
            // after the run.
            last_line = offer().size() == 1 ? offer()[0] : "?";
            // Arrows on a one-line list keep that line.
            p.press(ext::down).press(ext::up);
            return true;
        }
        // Second visit to place 7, after the arrows: the marker is still there, so neither the
        // arrows nor the lack of a choice has filled the place.
        if (k == 7) {
            EXPECT_EQ(highlighted_line(), 1);
            EXPECT_EQ(place(7), " ? ");
            EXPECT_FALSE(showing("Uitstekend!!"));
            p.enter();
            return true;
        }
        if (k) {
            choose(right(k));
            return true;
        }
        return false;
    };
    std::int16_t status = 1;
    EXPECT_FALSE(run_exercise(status));
    EXPECT_TRUE(at_last);
    EXPECT_EQ(last_line, "2a ");
    EXPECT_TRUE(showing("Uitstekend!!"));
    EXPECT_EQ(status, 0);
}

TEST_F(compose_test, score_game_variant_refuses_f1_and_returns_after_enter) {
    sound_on = 1;
    in_score_game = 1;
    course pupil;
    pupil.at_success = "J";
    bool tried_f1 = false;
    std::string footer;
    p.next = [&] {
        if (!tried_f1 && marked_place() == 1) {
            tried_f1 = true;
            footer = p.text(11, 21, 55);
            // Clearing here makes the reject beep the first tone in the record, which the check of
            // t[0] relies on.
            p.clear_recordings();
            p.press(ext::f1);
            return true;
        }
        // follow() has typed J by now, and seeing the same prompt again shows that it did not
        // start a new run.
        if (pupil.succeeded) {
            // J was refused; the prompt stays and only Enter ends the stage.
            EXPECT_EQ(p.text(15, 18, 33), "      Druk op [Enter]            ");
            p.enter();
            return true;
        }
        return follow(pupil);
    };
    std::int16_t status = 0;
    EXPECT_TRUE(run_exercise(status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(footer, "    Kies met de pijltjestoetsen en druk op [Enter]     ");
    const auto t = p.tones();
    ASSERT_GE(t.size(), 2u);
    // F1 gave the reject beep and nothing else: the next sound is the 400 Hz of the check.
    EXPECT_EQ(t[0], (test::tone_segment{500, t[0].start_ms, 20}));
    EXPECT_EQ(t[1].hz, 400u);
    // J at the success prompt was refused too.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](auto& s) { return s.hz == 500; }), 2);
    EXPECT_EQ(escape_pressed, 0);
}

TEST_F(compose_test, root_sign_v_is_a_component_and_shows_in_the_formula) {
    // Must be set before the run; the pupil's right() reads the same variable and so looks for " V
    // " in the list.
    root_sign = 'V';
    course pupil;
    bool offered = false;
    p.next = [&] {
        if (marked_place() == 1) {
            const auto lines = offer();
            offered = std::find(lines.begin(), lines.end(), " V ") != lines.end();
        }
        return pupil.succeeded ? false : follow(pupil);
    };
    std::int16_t status = 1;
    run_exercise(status);
    EXPECT_TRUE(offered);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.text(16, 8, 32), "          -b  ±  V( b² -4ac)    ");
}

TEST_F(compose_test, esc_returns_at_once_keeping_the_status) {
    struct {
        const char* name;
        bool after_success;
        std::int16_t status;
    } cases[] = {{"during the selection", false, 1}, {"at the success prompt", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        course pupil;
        bool pressed = false;
        p.next = [&] {
            if (pressed) return false;
            // Place 3 is in the middle of an attempt, with two places filled and the status still
            // 1; at the success prompt it is already 0. Esc must leave either value alone.
            if ((c.after_success && showing("Uitstekend!!")) || (!c.after_success && marked_place() == 3)) {
                pressed = true;
                p.esc();
                return true;
            }
            return follow(pupil);
        };
        std::int16_t status = 7;
        EXPECT_TRUE(run_exercise(status));
        EXPECT_EQ(status, c.status);
        // The flag tells the code that called the exercise that Esc ended it and not a normal
        // finish.
        EXPECT_EQ(escape_pressed, 1);
    }
}

TEST_F(compose_test, help_shows_the_theory_and_the_screen_is_rebuilt) {
    // Esc at the help box, and Esc on the first theory page: both come back to the same screen.
    // A typed ';' shares F1's code and does the same.
    for (const auto& opening : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        const bool theory = opening.first, semicolon = opening.second;
        SCOPED_TRACE(testing::Message() << "theory " << theory << ", semicolon " << semicolon);
        restart();
        // The character ';' has code 59, the same number that follows the 0 of the extended key
        // F1.
        const auto f1 = [&] { semicolon ? p.type(";") : p.press(ext::f1); };
        using screen_copy = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
        // Copies the character and attribute of all 2000 cells, so that a change anywhere on the
        // screen is noticed.
        auto snapshot = [&] {
            screen_copy cells;
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col) cells.emplace_back(p.ch(col, row), p.attr(col, row));
            return cells;
        };
        screen_copy before, after;
        std::string help_footer, help_first, help_arrows, page_label, dump, line2, placed;
        int marker = 0, lit = 0;
        bool help_frame = false;
        std::vector<int> grey;
        int stage = 0;
        p.next = [&] {
            switch (stage++) {
            case 0: choose(right(1)); return true;
            case 1: p.press(ext::down); return true;
            case 2:
                before = snapshot();
                f1();
                return true;
            case 3:
                help_footer = p.text(14, 19, 38);
                help_first = p.text(16, 7, 50);
                help_arrows = p.text(16, 11, 52);
                help_frame = p.ch(12, 5) == 201 && p.ch(70, 17) == 188 && p.attr(40, 10) == 0x30;
                if (theory) {
                    f1();
                } else {
                    // Without the theory page there is no case 4 to visit, so it is skipped; both
                    // routes then end with stage 7.
                    ++stage;
                    p.esc();
                }
                return true;
            case 4:
                page_label = p.text(68, 2, 5);
                p.esc();
                return true;
            case 5:
                after = snapshot();
                // Taken now because the Enter below changes the screen before the comparison is
                // made.
                dump = p.dump();
                marker = marked_place();
                lit = highlighted_line();
                for (int k = 3; k <= 7; ++k) grey.push_back(place_fg(k));
                line2 = offer()[1];
                p.enter();
                return true;
            case 6: placed = place(2); return false;
            default: return false;
            }
        };
        std::int16_t status = 1;
        EXPECT_FALSE(run_exercise(status));
        EXPECT_EQ(stage, 7);
        EXPECT_EQ(help_footer, "    [Esc] = terug       [F1] = theorie");
        EXPECT_EQ(help_first, "De bedoeling van deze oefening is dat je  de  abc-");
        EXPECT_EQ(help_arrows, "Kies een component met de pijltjestoetsen [↑] en [↓]");
        EXPECT_TRUE(help_frame);
        if (theory) {
            EXPECT_EQ(page_label, "blz.1");
        }
        // Esc inside help or theory only closes those screens and must not count as leaving the
        // exercise.
        EXPECT_EQ(escape_pressed, 0);
        // Every character and colour as before F1: the marker blinking on place 2, the open
        // places grey, place 1 yellow, line 2 still highlighted, the key footer back.
        EXPECT_TRUE(after == before) << dump;
        EXPECT_EQ(marker, 2);
        EXPECT_EQ(grey, std::vector<int>(5, 7));
        EXPECT_EQ(lit, 2);
        // The selection goes on where it was: Enter puts line 2 on place 2.
        EXPECT_EQ(placed, line2);
    }
}

}  // namespace
