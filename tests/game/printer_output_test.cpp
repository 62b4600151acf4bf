// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "game/game_state.hpp"
#include "game/printer_output.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/screen_asserts.hpp"

namespace {

using test::shows;
using mode = test::scripted_machine::printer_mode;

// Checks the score printout on a scripted machine: the bytes that reach the printer, the screens
// shown around them, and the way the program ends when the printer fails. The tests set the
// printer's state and queue the keys first, then call the printing code, and afterwards read
// screen, jobs and leftover keys from the same machine. Date and clock are fixed, so a printout
// can be compared as one string. Machine and game state both remember an earlier printout, which
// is why a second case within a test starts from a new pair.
const std::string name23 = "Annemarie van Oosterhou";  // 23 characters

// The score printout for this name and score, 65 min 7 s, printed on 5 March 2026 at 9:07.
std::string expected_printout(const std::string& name, const std::string& score) {
    // The top two lines are 81 stars wide, s80 plus one more; the other full rules are exactly 80.
    const std::string s80(80, '*');
    // These first three bytes are also what the ready check sends, so a failure limit of 2 is hit
    // during the check and a limit of 3 right after it.
    std::string out = " \r\n";
    for (const std::string& line : {s80 + "*", s80 + "*",
                                    std::string("******************    PARABOLARIS  "
                                                "*********************************************"),
                                    s80, s80, std::string("***"), "*** " + name + " heeft alles goed beantwoord!  ",
                                    std::string("***"), "*** eindscore:  " + score + "  punten", std::string("***"),
                                    std::string("*** speelduur:  65 min  en  7  seconden "), std::string("***"), s80,
                                    s80, s80, s80, s80, std::string("\x01\x01\x01   5-3-2026     9:7 h")})
        out += line + "\r\n";
    return out;
}

class printer_output_test : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        fresh();
    }
    // A new machine for the next case of a table; the game's print-closed flag clear again.
    void fresh() {
        // The assignment throws away the old machine's keys, jobs and clock, so date and time have
        // to be set after it.
        m = test::scripted_machine{};
        pc::install(&m);
        game = game_state{};
        game.player_name = name23;
        game.game_score = 1234;
        m.set_date(2026, 3, 5);
        // The 42 seconds must not turn up anywhere: the closing line shows the time as 9:7.
        m.set_clock(9, 7, 42);
    }
    // Runs the printout; returns the exit code (-1: back at the caller's next key) and keeps the report.
    int print() {
        try {
            return m.run([&] { print_score(game, 65, 7); });
        } catch (const pc::program_exit& e) {
            return e.code;
        }
    }
    // Calls print_score without m.run, so that the exception arrives here together with its
    // report. A key script that runs dry gives -1, just like a normal return, and leaves report
    // untouched.
    int print_reporting() {
        try {
            print_score(game, 65, 7);
        } catch (const pc::program_exit& e) {
            report = e.report;
            return e.code;
        } catch (const test::script_done&) {
        }
        return -1;
    }
    game_state game;
    std::string report;
};

TEST_F(printer_output_test, a_ready_printer_receives_the_score_printout_byte_for_byte_in_one_job) {
    m.printer_ready_state(mode::ready);
    EXPECT_EQ(print(), -1);  // waiting at "Druk op [Enter]"
    ASSERT_EQ(m.printer_jobs().size(), 1u);
    EXPECT_EQ(m.printer_jobs()[0].bytes, expected_printout(name23, "1234"));
    EXPECT_TRUE(m.printer_jobs()[0].ended);
    EXPECT_TRUE(game.print_closed);
    EXPECT_TRUE(shows(m, 16, 9, colour::yellow, colour::blue, " Je eindscore en je naam worden nu uitgeprint."));
    EXPECT_TRUE(shows(m, 16, 15, colour::yellow, colour::blue, "          Druk op [Enter]"));
    EXPECT_TRUE(shows(m, 28, 2, colour::yellow, colour::blue, "Spelen voor een score")) << screen();
    EXPECT_FALSE(m.last_view().cursor_visible);
}

TEST_F(printer_output_test, the_printing_screen_waits_for_enter_or_esc_and_nothing_else) {
    m.printer_ready_state(mode::ready);
    // Two characters and F1 have to be read and ignored before Enter ends the wait; the empty
    // script afterwards shows that all four keys were taken.
    m.type("x ").press(test::ext::f1).enter();
    EXPECT_EQ(print(), -1);
    EXPECT_TRUE(m.script_empty());
    fresh();
    m.printer_ready_state(mode::ready);
    m.esc().type("x");
    EXPECT_EQ(print(), -1);
    EXPECT_EQ(m.keys_left(), 1u);  // returned at Esc
    EXPECT_EQ(m.printer_jobs().size(), 1u);
}

TEST_F(printer_output_test, no_printer_shows_the_red_box_sends_nothing_and_any_key_returns) {
    for (const bool esc : {false, true}) {
        fresh();
        m.printer_ready_state(mode::not_ready);
        if (esc) m.esc(); else m.press(test::ext::down);
        // A second key that must still be in the queue once the first has closed the box.
        m.type("z");
        EXPECT_EQ(print(), -1);
        EXPECT_EQ(m.keys_left(), 1u) << "one key closes the box";
        EXPECT_TRUE(shows(m, 18, 11, colour::black, colour::red, "  Er is geen printer aangesloten, of")) << screen();
        EXPECT_TRUE(shows(m, 18, 12, colour::black, colour::red, "  de printer is niet aangezet!"));
        EXPECT_TRUE(shows(m, 18, 15, colour::black, colour::red, "  Druk op een toets."));
        // 0xC9 and 0xBC are the CP437 corners ╔ and ╝, so the box runs from (14, 6) to (64, 19).
        EXPECT_EQ(m.ch(14, 6), 0xC9);  // double frame on the box's edge
        EXPECT_EQ(m.ch(64, 19), 0xBC);
        EXPECT_TRUE(shows(m, 28, 2, colour::yellow, colour::blue, "Spelen voor een score"));
        EXPECT_EQ(m.printed(), "");
        // The flag stays clear because nothing was printed, so a later attempt is still possible.
        EXPECT_FALSE(game.print_closed);
    }
}

TEST_F(printer_output_test, a_printer_that_fails_while_printing_ends_the_program_with_the_error_number) {
    // The ready check's three bytes pass, so the failure comes while the printout is under way.
    const std::size_t whole = expected_printout(name23, "1234").size();
    // The limits cover the first byte after the ready check, a point in the middle and the very
    // last byte. The explicit size_t keeps the list of one type with whole.
    for (const std::size_t limit : {std::size_t{3}, std::size_t{100}, whole - 1}) {
        fresh();
        m.printer_fails_after(limit);
        // print_reporting writes report only when the program ends, so text from the previous
        // limit would otherwise satisfy the searches below.
        report.clear();
        EXPECT_EQ(print_reporting(), 160) << limit;
        EXPECT_NE(report.find("160"), std::string::npos) << report;
        EXPECT_NE(report.find("printer"), std::string::npos) << report;
        EXPECT_FALSE(m.printer_jobs().back().ended) << "a broken printout is never handed over";
        EXPECT_EQ(m.printer_jobs().back().bytes, expected_printout(name23, "1234").substr(0, limit));
    }
}

TEST_F(printer_output_test, a_printer_that_fails_at_the_ready_check_counts_as_not_ready) {
    // Two of the check's three bytes get through, so the failure leads to the red box instead of
    // exit code 160.
    m.printer_fails_after(2);
    m.type("a");
    EXPECT_EQ(print(), -1);
    EXPECT_TRUE(shows(m, 18, 15, colour::black, colour::red, "  Druk op een toets.")) << screen();
    EXPECT_FALSE(game.print_closed);
}

TEST_F(printer_output_test, the_closing_line_writes_date_and_time_in_shortest_form) {
    m.printer_ready_state(mode::ready);
    const struct {
        int year, month, day, hour, minute;
        std::string text;
    } cases[] = {
        {2026, 3, 5, 9, 7, "5-3-2026     9:7 h"},
        {2027, 12, 31, 23, 59, "31-12-2027     23:59 h"},
        {2026, 10, 1, 0, 0, "1-10-2026     0:0 h"},
    };
    // The machine is kept between these cases and its jobs pile up, which is why the checks look
    // at the last one.
    for (const auto& c : cases) {
        m.set_date(c.year, c.month, c.day);
        m.set_clock(c.hour, c.minute, 30);
        ASSERT_EQ(m.run([] { print_closing_line(); }), -1);
        EXPECT_EQ(m.printer_jobs().back().bytes, "\x01\x01\x01   " + c.text + "\r\n");
        EXPECT_TRUE(m.printer_jobs().back().ended);
    }
}

}  // namespace
