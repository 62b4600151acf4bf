// SPDX-License-Identifier: GPL-3.0-or-later
#include "reset/schoonmaker.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/default_list.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;

// The program's window on the screen: columns 12..67, rows 3..22.
constexpr int win_left = 12, win_top = 3, win_right = 67, win_bottom = 22;

// Both edges count as inside, so the window is 56 columns by 20 rows, 1120 of the screen's 2000
// cells, and 880 cells lie outside it.
bool inside_window(int col, int row) {
    return col >= win_left && col <= win_right && row >= win_top && row <= win_bottom;
}

// Each test scripts its keys on the machine m, runs the program and then reads screen, bells and
// files. Tests that expect a run-time error, or need another user or a file size limit, go through
// run_reset_in_child instead, so that the process settings and the exit stay out of the test
// process.
class schoonmaker_test : public test::pc_test {
protected:
    // A result of -1 means that the script ran out while the program still waited for a key, which
    // leaves the screen as it stood at that moment. Any other result is the program's own exit
    // code.
    int run_reset() { return run(run_schoonmaker); }

    // The characters outside the window.
    std::vector<std::uint8_t> backdrop() const {
        std::vector<std::uint8_t> chars;
        // Cells are taken row by row, so two backdrops are equal only when each of the 880 cells
        // holds the same character. Colours are not part of the comparison.
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                if (!inside_window(col, row)) chars.push_back(m.ch(col, row));
        return chars;
    }

    // The frame drawn at window cells (1, 1) to (55, 20), the window's last column blank.
    void expect_frame() const {
        // The count is in screen cells: 1 corner, 53 bars, 1 corner and 1 blank make the 56
        // columns 12 to 67. The right border therefore stands in column 66.
        EXPECT_EQ(m.text(12, 3, 56), "╔" + repeat("═", 53) + "╗ ") << screen();
        EXPECT_EQ(m.text(12, 22, 56), "╚" + repeat("═", 53) + "╝ ") << screen();
        for (int row = 4; row <= 21; ++row) {
            EXPECT_EQ(m.text(12, row, 1), "║") << row;
            EXPECT_EQ(m.text(66, row, 2), "║ ") << row;
        }
        // 0x1E is background 1 and foreground 14, the same colours that the question screen is
        // checked for. Column 67 has them too, although it holds no border.
        for (int row = win_top; row <= win_bottom; ++row) {
            EXPECT_EQ(m.attr(12, row), 0x1E) << row;
            EXPECT_EQ(m.attr(67, row), 0x1E) << row;
        }
    }

    // A box-drawing character takes several bytes in a string, so it cannot be repeated with the
    // fill constructor of std::string.
    static std::string repeat(const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    }

    // Everything blank in light grey on black, the whole screen as the window.
    void expect_cleared_screen() const {
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them. It
                // leaves only this helper; the calling test goes on.
                ASSERT_EQ(m.ch(col, row), ' ') << col << "," << row << "\n" << screen();
                ASSERT_EQ(m.attr(col, row), 0x07) << col << "," << row;
            }
        // Blank cells alone would not show that the smaller window was undone, so the window's own
        // limits are checked as well.
        EXPECT_EQ(pc::window().left, 1);
        EXPECT_EQ(pc::window().bottom, 25);
    }

    // Runs the program in a child (see child_options) from the directory where;
    // hands back the exit code and the run-time error report.
    test::child_outcome run_reset_in_child(const test::child_options& options, const fs::path& where) {
        // The path is captured by value and the directory is changed inside the child, so the
        // test's own working directory stays put. A relative path counts from that directory.
        return test::run_in_child(options, [where](std::string& report) {
            if (chdir(where.c_str()) != 0) {
                report = "chdir failed";
                // 251 and 252 differ from the codes the tests expect (0, 5 and 101), so a failed
                // set-up cannot pass for an outcome of the program.
                return 251;
            }
            try {
                // The program is expected to end by throwing program_exit, whose code and report
                // become the child's. A plain return falls through to 252, just as running out of
                // keys does.
                run_schoonmaker();
            } catch (const pc::program_exit& stop) {
                report = stop.report;
                return stop.code;
            } catch (const test::script_done&) {
                report = "the program asked for a key after the script";
            }
            return 252;
        });
    }
};

TEST_F(schoonmaker_test, the_question_screen) {
    // No key is scripted, so the run halts at the question.
    EXPECT_EQ(run_reset(), -1);
    expect_frame();
    const struct {
        int row;
        const char* text;
    } lines[] = {
        {7, "Met dit programma kunt u het bestand"},
        {8, "toplijst.dat \"schoonmaken\"."},
        {10, "Dit bestand bevat de lijst van beste "},
        {11, "spelers van het programma Parabolaris. "},
        {13, "Weet u zeker dat u dit bestand"},
        {14, "wilt  schoonmaken?  (J/N)"},
    };
    for (const auto& line : lines) {
        const std::string text = line.text;
        // The texts are plain ASCII, so their size in bytes equals the number of cells to read.
        // Trailing blanks are compared too.
        EXPECT_EQ(m.text(19, line.row, static_cast<int>(text.size())), text) << screen();
        EXPECT_EQ(m.fg(19, line.row), 14);
        EXPECT_EQ(m.bg(19, line.row), 1);
    }
    // The cursor stays visible behind the question.
    EXPECT_TRUE(m.last_view().cursor_visible);
    // The last line has 25 characters from column 19, so it ends in column 43 and the cursor waits
    // in column 44.
    EXPECT_EQ(m.last_view().cursor_col, 44);
    EXPECT_EQ(m.last_view().cursor_row, 14);
    // Asking the question must not create the list yet.
    EXPECT_EQ(test::directory_listing(dir), "");
}

TEST_F(schoonmaker_test, the_backdrop_has_the_same_dots_on_every_run) {
    m.set_clock(8, 0, 0);
    run_reset();
    const std::vector<std::uint8_t> first = backdrop();
    int dots = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            if (inside_window(col, row)) continue;
            const std::uint8_t c = m.ch(col, row);
            ASSERT_TRUE(c == ' ' || c == 250 || c == '.') << col << "," << row;
            EXPECT_EQ(m.fg(col, row), 1);
            EXPECT_EQ(m.bg(col, row), 0);
            dots += c != ' ';
        }
    // 330 dots on 2000 cells, some on the same cell; those under the window are gone.
    EXPECT_GT(dots, 80);
    // If the dots are spread evenly, about 330 * 880 / 2000 = 145 of them fall outside the window,
    // fewer after overlaps. The bounds leave room on both sides of that.
    EXPECT_LT(dots, 200);

    pc::install(&m);
    // A different time of day from the first run: a backdrop drawn from a clock-seeded random
    // generator would now differ.
    m.set_clock(17, 43, 21, 57);
    run_reset();
    EXPECT_EQ(backdrop(), first);
}

TEST_F(schoonmaker_test, yes_writes_the_ten_defaults_and_lists_them_from_the_file) {
    // The old list is put back in each round, so the lower-case answer cannot pass on the file
    // that the upper-case one wrote.
    for (const char* yes : {"J", "j"}) {
        SCOPED_TRACE(yes);
        pc::install(&m);
        put_file("toplijst.dat", "een oude lijst");
        m.type(yes);
        EXPECT_EQ(run_reset(), -1);  // waits for the last key
        EXPECT_EQ(file_bytes("toplijst.dat"), test::default_list_bytes());
        // The listing gives each name followed by a blank, so this also shows that no temporary
        // file stayed behind.
        EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");

        expect_frame();
        // Screen cells count from 1, so (0, 0) can only mean that the question is no longer found.
        EXPECT_EQ(m.find("Weet u zeker"), std::make_pair(0, 0));
        for (int i = 1; i <= 10; ++i) {
            const auto& [score, name] = test::default_entries[i - 1];
            const std::string line = "        " + std::to_string(i) + " : " + name + "   " + std::to_string(score);
            // Entry i stands in row i + 5. The line is padded to 50 cells, columns 16 to 65, so
            // leftovers up to the right border would show. It must not be longer than 50
            // characters, because the unsigned subtraction would wrap.
            EXPECT_EQ(m.text(16, i + 5, 50), line + std::string(50 - line.size(), ' ')) << screen();
        }
        // "10" moves the tenth line one column to the right and its shorter name
        // brings the score back under the others.
        EXPECT_EQ(m.text(24, 14, 1), "9");
        EXPECT_EQ(m.text(24, 15, 2), "10");
        EXPECT_EQ(m.text(28, 14, 5), "Gauss");
        EXPECT_EQ(m.text(29, 15, 7), "Leibniz");
        EXPECT_EQ(m.text(41, 6, 3), "900");
        EXPECT_EQ(m.text(41, 15, 3), "300");
        // The tenth name starts in column 29 and fills nine cells, so columns 38 to 40 are the
        // three blanks before its score in column 41.
        EXPECT_EQ(m.text(38, 15, 3), "   ");

        EXPECT_EQ(m.text(16, 17, 44), "Het bestand  toplijst.dat  met de lijst van ");
        EXPECT_EQ(m.text(16, 18, 39), "beste spelers  is  nu  schoongemaakt.  ");
        EXPECT_EQ(m.text(16, 20, 18), "Druk op een toets.");
    }
}

TEST_F(schoonmaker_test, any_key_ends_with_a_cleared_screen_and_exit_code_0) {
    const std::function<void(test::scripted_machine&)> last_keys[] = {
        [](test::scripted_machine& s) { s.type("q"); },
        [](test::scripted_machine& s) { s.press(test::ext::f1); },
        [](test::scripted_machine& s) { s.esc(); },
    };
    for (const auto& last_key : last_keys) {
        pc::install(&m);
        // The script is played in order: J answers the question, and the key added next ends the
        // listing.
        m.type("J");
        last_key(m);
        EXPECT_EQ(run_reset(), 0);
        expect_cleared_screen();
        EXPECT_EQ(file_bytes("toplijst.dat"), test::default_list_bytes());
    }
}

TEST_F(schoonmaker_test, no_or_esc_leaves_the_file_alone_and_creates_none) {
    const std::function<void(test::scripted_machine&)> answers[] = {
        [](test::scripted_machine& s) { s.type("N"); },
        [](test::scripted_machine& s) { s.type("n"); },
        [](test::scripted_machine& s) { s.esc(); },
    };
    for (const bool file_exists : {true, false}) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(file_exists ? "with a list" : "without a list");
            pc::install(&m);
            // Removing a file that does not exist is no error, so this also works in the rounds
            // that start without one.
            fs::remove("toplijst.dat");
            if (file_exists) put_file("toplijst.dat", "een oude lijst");
            answer(m);
            EXPECT_EQ(run_reset(), 0);
            expect_cleared_screen();
            if (file_exists) {
                EXPECT_EQ(file_bytes("toplijst.dat"), "een oude lijst");
            }
            EXPECT_EQ(test::directory_listing(dir), file_exists ? "toplijst.dat " : "");
        }
    }
}

TEST_F(schoonmaker_test, refused_keys_ring_the_bell_whatever_the_sound_setting) {
    for (const std::uint8_t sound : {0, 1}) {
        SCOPED_TRACE(int(sound));
        pc::install(&m);
        // Empties the recordings, so that the bells counted below belong to this round.
        m.clear_recordings();
        sound_on = sound;
        // Extended keys arrive as 0 and a scan code: both are refused.
        m.type("x5 ").enter().press(test::ext::f1).press(test::ext::up);
        EXPECT_EQ(run_reset(), -1);
        // Three typed characters and Enter give four bells, F1 and Up two each: 4 + 2 + 2 = 8.
        EXPECT_EQ(m.bells().size(), 8u);
        EXPECT_TRUE(m.tones().empty());
        EXPECT_EQ(m.text(19, 14, 25), "wilt  schoonmaken?  (J/N)");
        m.type("N");
        EXPECT_EQ(run_reset(), 0);
        EXPECT_EQ(test::directory_listing(dir), "");
    }
}

TEST_F(schoonmaker_test, a_directory_named_like_the_list_is_access_denied) {
    fs::create_directory("toplijst.dat");
    m.type("J");
    const test::child_outcome outcome = run_reset_in_child({}, dir);
    EXPECT_EQ(outcome.exit_code, 5) << outcome.report;
    EXPECT_EQ(outcome.report,
              "Fout 5: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (toegang geweigerd).");
    // The directory must survive: the program may not clear it away to make room for its file.
    EXPECT_TRUE(fs::is_directory("toplijst.dat"));
    EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");
}

TEST_F(schoonmaker_test, write_protection_stops_the_program_with_5_and_the_old_list_stays) {
    // As an ordinary user, for whom the protection bites even when the tests run as root.
    fs::permissions(dir, fs::perms(0755));
    // Two separate obstacles: a folder in which no file can be created, and a list that cannot be
    // overwritten.
    fs::create_directory("leeg_beschermd");
    fs::permissions("leeg_beschermd", fs::perms(0555));
    fs::create_directory("alleen_lezen");
    put_file("alleen_lezen/toplijst.dat", "een oude lijst");
    fs::permissions("alleen_lezen/toplijst.dat", fs::perms(0444));
    // The folder is handed over as well, so its user may create and rename files there and only
    // the list's own 0444 forbids the change. Renaming a new file over the list would get round
    // that, since a rename needs write permission on the folder, not on the file.
    test::hand_to_unprivileged("alleen_lezen");
    test::hand_to_unprivileged("alleen_lezen/toplijst.dat");

    // One J serves both children: each uses it up in its own process, so it is still in the script
    // for the second.
    m.type("J");
    const test::child_outcome protected_directory = run_reset_in_child({.unprivileged = true}, "leeg_beschermd");
    EXPECT_EQ(protected_directory.exit_code, 5) << protected_directory.report;
    EXPECT_NE(protected_directory.report.find("toegang geweigerd"), std::string::npos) << protected_directory.report;
    EXPECT_EQ(test::directory_listing("leeg_beschermd"), "");

    const test::child_outcome read_only_file = run_reset_in_child({.unprivileged = true}, "alleen_lezen");
    EXPECT_EQ(read_only_file.exit_code, 5) << read_only_file.report;
    EXPECT_EQ(file_bytes("alleen_lezen/toplijst.dat"), "een oude lijst");
    EXPECT_EQ(test::directory_listing("alleen_lezen"), "toplijst.dat ");
}

TEST_F(schoonmaker_test, a_writable_list_in_a_protected_folder_is_reset_in_place) {
    // The classroom set-up: the program's folder closed to pupils, only the list writable.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory("klas");
    // With 3000 bytes of old content, anything left behind after the new list would break the byte
    // comparison below.
    put_file("klas/toplijst.dat", std::string(3000, 'o'));
    fs::permissions("klas/toplijst.dat", fs::perms(0666));
    fs::permissions("klas", fs::perms(0555));
    // J confirms and the blank ends the listing, so the child reaches the normal exit.
    m.type("J ");
    const test::child_outcome outcome = run_reset_in_child({.unprivileged = true}, "klas");
    // The program ends normally after the listing (exit 0 through the process exit).
    EXPECT_EQ(outcome.exit_code, 0) << outcome.report;
    EXPECT_TRUE(file_bytes("klas/toplijst.dat") == test::default_list_bytes());
    EXPECT_EQ(test::directory_listing("klas"), "toplijst.dat ");
    // Deleting the list needs write permission on its folder, so the folder is opened again for
    // cleaning up.
    fs::permissions("klas", fs::perms(0755));
}

TEST_F(schoonmaker_test, a_full_disk_stops_the_program_with_101_and_the_old_list_stays) {
    put_file("toplijst.dat", "een oude lijst");
    m.type("J");
    // Room for a few records only: a later write of the new list fails.
    const test::child_outcome outcome = run_reset_in_child({.max_file_bytes = 1000}, dir);
    EXPECT_EQ(outcome.exit_code, 101) << outcome.report;
    EXPECT_EQ(outcome.report,
              "Fout 101: het bestand toplijst.dat kon niet worden geschreven (schrijffout, bijvoorbeeld een volle "
              "schijf).");
    // The error comes after writing has begun, hence 101 and not 5, so the old list must not be
    // given up before the new one is complete.
    EXPECT_EQ(file_bytes("toplijst.dat"), "een oude lijst");
    EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");
}

}  // namespace
