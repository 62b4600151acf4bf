// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/page_viewer.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "theory/help_screen.hpp"

namespace {

using test::ext;

// One row of the table behind these tests. Footer position and box are absolute 1-based screen
// coordinates, because the tests hand them straight to m.text and m.ch, while help text inside the
// box is placed relative to the box.
struct exercise_help {
    const char* name;
    const char* footer;
    int footer_col, footer_row;
    pc::rect box;
    std::uint16_t first_page;
};
// The three exercises' help screens.
const exercise_help exercise_helps[] = {
    {"exercise 1", "    [Esc] = terug       [F1] = theorie", 14, 19, {12, 5, 70, 17}, 1},
    {"exercise 2", "    [Esc] = terug       [F1] = theorie ", 14, 19, {10, 5, 70, 17}, 3},
    {"exercise 3", "      [Esc] = terug       [F1] = theorie ", 14, 21, {10, 2, 70, 19}, 5},
};

// The callback captures nothing, so the text is the same for each exercise and its place follows
// the box: (5, 3) in a box that starts at (12, 5) lands on screen cell (16, 7), which is left + 4,
// top + 2.
help_screen make_help(const exercise_help& e) {
    return {e.box, e.footer, e.footer_col, e.footer_row, [] { put_at(5, 3, 0, "Hulptekst"); }, e.first_page};
}

class help_screen_test : public test::pc_test {
protected:
    // The result tells two endings apart. If the scripted keys run out, run ends at the pending
    // key read and the assignment after show_help_screen is not reached, so false means the screen
    // was still waiting.
    bool help(const help_screen& h) {
        bool returned = false;
        run([&] {
            show_help_screen(h);
            returned = true;
        });
        return returned;
    }
};

TEST_F(help_screen_test, shows_footer_box_and_text_and_esc_at_the_box_returns_at_once) {
    for (const exercise_help& e : exercise_helps) {
        SCOPED_TRACE(e.name);
        pc::install(&m);
        m.esc();
        EXPECT_TRUE(help(make_help(e)));
        EXPECT_EQ(escape_pressed, 0);
        // Byte length equals cell count here since the footers are plain ASCII; trailing blanks
        // count too, so they must be on the screen as well.
        EXPECT_EQ(m.text(e.footer_col, e.footer_row, static_cast<int>(std::string(e.footer).size())), e.footer);
        EXPECT_EQ(m.attr(e.footer_col, e.footer_row), 0x1E);
        // The bottom right area of the screen lies outside both footer and box, so this checks the
        // yellow on blue background itself.
        EXPECT_EQ(m.attr(1, 25), 0x1E);
        EXPECT_EQ(m.ch(e.box.left, e.box.top), 201);
        EXPECT_EQ(m.ch(e.box.right, e.box.bottom), 188);
        EXPECT_EQ(m.text(e.box.left + 4, e.box.top + 2, 9), "Hulptekst");
        EXPECT_EQ(m.attr(e.box.left + 4, e.box.top + 2), 0x30);  // black on cyan
        // Cells count from 1, so {0, 0} cannot be a real position and stands for text that was not
        // found.
        EXPECT_EQ(m.find("volgende pagina"), (std::pair<int, int>{0, 0}));  // no theory pages
    }
}

TEST_F(help_screen_test, f1_opens_the_theory_at_the_exercises_page) {
    for (const exercise_help& e : exercise_helps) {
        SCOPED_TRACE(e.name);
        pc::install(&m);
        // With F1 as the last scripted key, the run stops inside the theory viewer and its first
        // page can be inspected.
        m.press(ext::f1);
        EXPECT_FALSE(help(make_help(e)));
        EXPECT_EQ(m.text(68, 2, 5), "blz." + std::to_string(e.first_page));
        EXPECT_EQ(m.text(3, 25, 70), "   [Esc] terug   [Page Down] volgende pagina   [Page Up] vorige pagina");
        EXPECT_EQ(m.ch(4, 1), 201);
        EXPECT_EQ(m.ch(76, 24), 188);
        EXPECT_EQ(m.bg(10, 10), 3);
    }
}

TEST_F(help_screen_test, theory_pages_turn_both_ways_and_esc_there_returns_to_the_caller) {
    // Exercise 3 starts at page 5, so one Page Up must give 4 and one Page Down 6.
    const help_screen h = make_help(exercise_helps[2]);
    // Page 5 has a page on either side; the semicolon is F1's own code.
    m.type(";").press(ext::pgup);
    EXPECT_FALSE(help(h));
    EXPECT_EQ(m.text(68, 2, 5), "blz.4");
    pc::install(&m);
    m.press(ext::f1).press(ext::pgdn);
    EXPECT_FALSE(help(h));
    EXPECT_EQ(m.text(68, 2, 5), "blz.6");
    pc::install(&m);
    // The two Up keys must be read without closing the viewer; the final Esc then ends the viewer
    // and the help screen together.
    m.press(ext::f1).press(ext::pgdn).press(ext::up).press(ext::up).esc();
    EXPECT_TRUE(help(h));
    EXPECT_EQ(m.keys_left(), 0u);
    EXPECT_EQ(escape_pressed, 0);
}

TEST_F(help_screen_test, rebuild_puts_back_the_characters_the_windows_and_the_console) {
    // An exercise screen: black, a main window and a prompt bar yellow on blue,
    // a white answer being typed in the main window.
    auto open = [](pc::rect r) {
        // Order matters: the window limits what clear_window fills, and the colours must be set
        // before it so that blank cells get them too.
        pc::set_window(r.left, r.top, r.right, r.bottom);
        pc::set_background(1);
        pc::set_text_color(14);
        pc::clear_window();
        draw_double_frame(r.left, r.top, r.right, r.bottom);
    };
    // The main window is opened last and therefore stays the active one; the rebuild list below
    // names the windows in the same order.
    const pc::rect main_window{7, 2, 70, 19}, prompt_bar{13, 21, 62, 23};
    pc::set_window(1, 1, 80, 25);
    pc::set_background(0);
    pc::clear_window();
    pc::set_video_char(3, 24, '*');  // on the black part of the screen
    open(prompt_bar);
    pc::go_to(3, 2);
    pc::put("Tik een getal in en druk op [Enter] (F1=hulp)");
    open(main_window);
    pc::go_to(4, 13);
    pc::put("   Hoe groot is   ?");
    pc::set_text_color(15);
    pc::go_to(30, 13);
    pc::put("-1");
    // A copy is needed because the help and theory screens overwrite video memory.
    const std::vector<std::uint8_t> before_chars(pc::video_memory().begin(), pc::video_memory().end());

    m.press(ext::f1).press(ext::pgdn).esc();
    console_snapshot before{};
    run([&] {
        before = show_help_screen(make_help(exercise_helps[2]));
        rebuild_after_help(before, {prompt_bar, main_window});
    });
    EXPECT_EQ(m.keys_left(), 0u);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            // Characters are compared with the copy but colours with fixed values: the "-1" typed
            // in white is expected back in yellow, like the rest of its window.
            const std::size_t at = cell_offset(col, row);
            ASSERT_EQ(m.ch(col, row), before_chars[at]) << col << "," << row;
            const bool inside = (col >= 7 && col <= 70 && row >= 2 && row <= 19) ||
                                (col >= 13 && col <= 62 && row >= 21 && row <= 23);
            ASSERT_EQ(m.attr(col, row), inside ? 0x1E : 0x0E) << col << "," << row;
        }
    // Typing goes on where it stopped: main window, after "-1", in white, cursor hidden.
    EXPECT_EQ(before.col, 32);
    EXPECT_EQ(before.row, 13);
    EXPECT_EQ(pc::window().left, 7);
    EXPECT_EQ(pc::window().bottom, 19);
    EXPECT_EQ(pc::where_col(), 32);
    EXPECT_EQ(pc::where_row(), 13);
    EXPECT_EQ(pc::text_attr() & 0x0F, 15);
    EXPECT_EQ(pc::get_cursor_shape().start, 32);
}

}  // namespace
