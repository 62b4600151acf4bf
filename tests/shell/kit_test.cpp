// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

namespace {

using test::ext;

// Checks the key prompt, frame, cursor, screen copy and name entry helpers on the fixture's
// scripted machine. A test that needs keys queues them on m first and then hands the helper to
// run, which consumes them. Results are read from the returned key or name, the Esc flags, the
// recorded tones and bells, and the cells left on the screen.
class kit_test : public test::pc_test {};

// Both reads return 27 and only the flag tells them apart. The first Esc is in the allowed set and
// leaves escape_pressed at 0; the second is not, so it still ends the read but sets the flag to 1.
TEST_F(kit_test, esc_is_an_ordinary_key_only_where_the_prompt_allows_it) {
    std::uint8_t key = 0;
    m.esc().esc();
    run([&] { key = read_key(key_set{'1', '2', '3', keys::esc}); });
    EXPECT_EQ(key, 27);
    EXPECT_EQ(escape_pressed, 0);
    run([&] { key = read_key(key_set{keys::enter}); });
    EXPECT_EQ(key, 27);
    EXPECT_EQ(escape_pressed, 1);
}

TEST_F(kit_test, refused_keys_beep_only_with_sound_on) {
    for (std::uint8_t sound : {0, 1}) {
        SCOPED_TRACE(int(sound));
        m.clear_recordings();
        sound_on = sound;
        std::uint8_t key = 0;
        m.type("xy\r");
        run([&] { key = read_key(key_set{keys::enter}); });
        EXPECT_EQ(key, 13);
        // x and y are refused and Enter is accepted. A refusal sounds 500 Hz for 20 ms, so the
        // second tone starts at 20.
        const std::vector<test::tone_segment> expected =
            sound ? std::vector<test::tone_segment>{{500, 0, 20}, {500, 20, 20}} : std::vector<test::tone_segment>{};
        EXPECT_EQ(m.tones(), expected);
    }
}

TEST_F(kit_test, extended_keys_share_the_code_space_with_characters) {
    // An extended key arrives as a 0 and then its scan code. Down is 80 and Page Down 81, the
    // codes of 'P' and 'Q', so one set entry admits both the key and the letter.
    const key_set page_down{keys::esc, 'P', 'Q'};
    std::vector<std::uint8_t> got;
    m.press(ext::down).press(ext::pgdn).type("PQ");
    run([&] {
        for (int i = 0; i < 4; ++i) got.push_back(read_key(page_down));
    });
    EXPECT_EQ(got, (std::vector<std::uint8_t>{'P', 'Q', 'P', 'Q'}));
}

TEST_F(kit_test, an_arrow_at_a_prompt_without_extended_keys_is_refused_twice) {
    sound_on = 1;
    std::uint8_t key = 0;
    m.press(ext::left).enter();
    run([&] { key = read_key(key_set{keys::enter, '1'}); });
    EXPECT_EQ(key, 13);
    EXPECT_EQ(m.tones().size(), 2u);  // once for the 0, once for the pending scan code
    // Unless the scan code itself is allowed: Left is 'K', which makes the prompt read extended keys.
    m.clear_recordings();
    m.press(ext::left);
    run([&] { key = read_key(key_set{keys::enter, 'K'}); });
    EXPECT_EQ(key, 'K');
    EXPECT_TRUE(m.tones().empty());
}

TEST_F(kit_test, frames_write_characters_only) {
    pc::set_window(1, 1, 80, 25);
    // Had the frame used these colours, its border cells would read 0x1E instead of the 0x07 they
    // already had.
    pc::set_text_color(14);
    pc::set_background(1);
    pc::go_to(5, 6);
    draw_double_frame(8, 3, 72, 21);
    EXPECT_EQ(m.ch(8, 3), 201);
    EXPECT_EQ(m.ch(72, 21), 188);
    EXPECT_EQ(m.ch(72, 3), 187);
    EXPECT_EQ(m.ch(8, 21), 200);
    EXPECT_EQ(m.ch(40, 3), 205);
    EXPECT_EQ(m.ch(8, 10), 186);
    EXPECT_EQ(m.ch(72, 10), 186);
    for (int col = 8; col <= 72; ++col) {
        EXPECT_EQ(m.attr(col, 3), 0x07);
        EXPECT_EQ(m.attr(col, 21), 0x07);
    }
    EXPECT_EQ(pc::where_col(), 5);
    EXPECT_EQ(pc::where_row(), 6);
    draw_single_frame(40, 12, 58, 15);
    EXPECT_EQ(m.text(40, 12, 3), "┌──");
    EXPECT_EQ(m.text(56, 15, 3), "──┘");
    EXPECT_EQ(m.text(40, 13, 1), "│");
}

TEST_F(kit_test, cursor_hides_and_comes_back_in_its_saved_shape) {
    pc::set_cursor_shape({6, 7});
    save_cursor_shape();
    hide_cursor();
    m.type("a");
    run([] { pc::read_console_key(); });
    EXPECT_FALSE(m.last_view().cursor_visible);
    show_cursor();
    EXPECT_EQ(pc::get_cursor_shape().start, 6);
    EXPECT_EQ(pc::get_cursor_shape().end, 7);
}

TEST_F(kit_test, backdrop_is_blue_dots_on_black) {
    fill_background();
    int dots = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            EXPECT_EQ(m.attr(col, row), 0x01);
            const auto c = m.ch(col, row);
            EXPECT_TRUE(c == ' ' || c == 250 || c == '.');
            dots += c != ' ';
        }
    EXPECT_GT(dots, 250);
    EXPECT_LE(dots, 330);
}

TEST_F(kit_test, restore_rect_puts_back_saved_characters_in_the_cells_own_colours) {
    pc::go_to(1, 1);
    pc::put("abcdef");
    copy_screen_chars(1, 1, 6, 1);
    // Colour 8 reaches the cells with the blanks, after the copy was taken. Restoring columns 2 to
    // 4 brings back b, c and d but keeps that colour.
    pc::set_text_color(8);
    pc::go_to(1, 1);
    pc::put("      ");
    restore_rect(2, 1, 4, 1);
    EXPECT_EQ(m.text(1, 1, 6), " bcd  ");
    EXPECT_EQ(m.fg(2, 1), 8);
    EXPECT_EQ(cell_offset(1, 1), 0);
    // Two bytes a cell, 160 a row: 24 * 160 + 79 * 2 = 3998, and below it 160 + 2 * 2 = 164.
    EXPECT_EQ(cell_offset(80, 25), 3998);
    EXPECT_EQ(cell_offset(3, 2), 164);
}

TEST_F(kit_test, read_name_takes_up_to_23_characters) {
    std::string name = "old";
    save_cursor_shape();
    pc::go_to(10, 5);
    m.type(" 1234567890123456789012345").backspace().enter();
    run([&] { read_name(name); });
    // The leading blank is refused; a 24th and 25th key are ignored; Backspace removes the 23rd.
    EXPECT_EQ(name, "1234567890123456789012");
    EXPECT_EQ(m.text(10, 5, 24), "1234567890123456789012  ");
}

TEST_F(kit_test, read_name_arrows_type_letters_and_empty_enter_is_ignored) {
    std::string name;
    save_cursor_shape();
    // Once the a is erased, the first Enter meets an empty name and is ignored. The arrows then
    // count by their scan codes 75, 77, 72 and 80, the letters K, M, H and P.
    m.type("a").backspace().enter().press(ext::left).press(ext::right).press(ext::up).press(ext::down).enter();
    run([&] { read_name(name); });
    EXPECT_EQ(name, "KMHP");
}

TEST_F(kit_test, read_name_backspace_repaints_33_blanks) {
    std::string name;
    save_cursor_shape();
    pc::go_to(5, 3);
    pc::put(std::string(40, 'x'));
    pc::go_to(5, 3);
    m.type("Ann").backspace();
    run([&] { read_name(name); });
    // The 33 blanks cover columns 5 to 37 and An takes the first two, which leaves 31; the last 7
    // x's lie beyond. No Enter is queued, so the run ends with the name still being read.
    EXPECT_EQ(m.text(5, 3, 40), "An" + std::string(31, ' ') + "xxxxxxx");
}

TEST_F(kit_test, read_name_esc_leaves_the_name_and_a_pending_esc_skips_it) {
    std::string name = "Els";
    save_cursor_shape();
    m.type("Bob").esc();
    run([&] { read_name(name); });
    EXPECT_EQ(name, "Els");
    escape_pressed = 1;
    m.type("Bob\r");
    run([&] { read_name(name); });
    EXPECT_EQ(name, "Els");
    // With the flag already set nothing is read: B, o, b and Enter are all still queued.
    EXPECT_EQ(m.keys_left(), 4u);
}

TEST_F(kit_test, key_reader_variant_rings_the_bell_and_reports_esc_in_its_own_flag) {
    std::uint8_t own_esc = 0;
    key_reader reader;
    reader.extended = key_set{71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    reader.bell_on_reject = true;
    reader.esc_flag = &own_esc;
    sound_on = 1;
    std::uint8_t key = 0;
    m.type("x").press(ext::f1).esc();
    run([&] { key = read_key(key_set{'J', 'N', 'j', 'n'}, reader); });
    EXPECT_EQ(key, 27);
    EXPECT_EQ(own_esc, 1);
    EXPECT_EQ(escape_pressed, 0);
    EXPECT_EQ(m.bells().size(), 3u);  // x, the F1's 0 and its scan code
    EXPECT_TRUE(m.tones().empty());
}

}  // namespace
