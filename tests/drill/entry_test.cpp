// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "drill/entry.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

namespace {

// The field starts at (50, 11) of the main window (7,2)-(70,19): absolute (56, 12).
constexpr int origin_col = 56;
// Window positions count from 1, so 7 + 50 - 1 = 56 and 2 + 11 - 1 = 12. The checks read absolute
// screen cells; if the window or the field moves in draw_field_row, both constants have to follow.
constexpr int origin_row = 12;

// Runs one entry field at a time against a scripted machine. The keys are queued before the field
// starts, so a script has to carry the Enter or Esc that ends it; afterwards the tests look at the
// text, the screen cells, the tones and the keys still waiting.
class entry_fields : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        // The tables count refused keys by their tones, so sound has to be on. fresh() does not
        // touch this flag, and a test that sets it to 0 keeps it so.
        sound_on = 1;
        save_cursor_shape();
    }

    // A new machine and PC for the next case of a table.
    void fresh() {
        // Replacing the machine drops the screen, tones and unread keys of the previous case,
        // which would otherwise be counted in the next one.
        m = test::scripted_machine();
        pc::install(&m);
        // This flag lives outside the machine. Left at 1 by an Esc case, it would make the next
        // field return without reading a key.
        escape_pressed = 0;
        save_cursor_shape();
    }

    // Keys: '<' Backspace, '\n' Enter, '#' F1, '~' Esc; anything else is typed.
    void script(std::string_view keys) {
        // Keys queue in order, and a second call adds behind the first. The four mapped characters
        // cannot be typed as themselves; ';' and ',' go through the last branch as ordinary keys.
        for (char c : keys) {
            if (c == '<') m.backspace();
            else if (c == '\n') m.enter();
            else if (c == '#') m.press(test::ext::f1);
            else if (c == '~') m.esc();
            else m.type(std::string(1, c));
        }
    }

    // Main window yellow on blue, a row of dots where the field goes, the cursor at its origin.
    void draw_field_row() {
        pc::set_window(7, 2, 70, 19);
        // Colour 14 on background 1 is attribute 1 * 16 + 14 = 0x1E, the value the typing test
        // expects at the origin.
        pc::set_text_color(14);
        pc::set_background(1);
        pc::clear_window();
        pc::go_to(50, 11);
        // Dots instead of blanks show which cells the field has wiped: a wiped cell reads as a
        // space, an untouched one as a dot.
        pc::put("........");
        pc::go_to(50, 11);
        // The cursor starts hidden, so a visible one afterwards was switched on by the field.
        hide_cursor();
    }

    // Returns false when the field ends by Esc or never starts because of an earlier one; text
    // then keeps what it held. The result leaves the lambda through the captured local.
    bool run_field(bool decimal, const entry_field& field, std::string& text) {
        bool answered = false;
        run([&] {
            draw_field_row();
            answered = decimal ? read_decimal(text, field) : read_integer(text, field);
        });
        return answered;
    }

    // A tone of the wrong pitch or length fails here but is still counted, so the total stays
    // meaningful.
    int beeps() const {
        int n = 0;
        for (const auto& t : m.tones()) {
            EXPECT_EQ(t.hz, 500u);
            EXPECT_EQ(t.duration_ms, 20u);
            ++n;
        }
        return n;
    }
};

struct field_case {
    const char* name;
    bool decimal;
    // The minus counts as a character: with length 3, "-123" stops at "-12".
    int length;
    const char* keys;
    const char* text;    // handed back
    const char* screen;  // the 8 cells from the origin afterwards
    int beeps;           // 500 Hz, 20 ms each: refused keys and the full field
    // False silences only the beep for a key that no longer fits; the key is refused all the same.
    bool full_field_beep = true;
    // 0 means no cap. With 3, "1234" stays whole on the screen while "123" is handed back.
    std::size_t text_cap = 0;
};

TEST_F(entry_fields, typing_editing_and_enter_as_the_pupil_sees_and_hears_it) {
    // Spaces in the screen column show how far Backspace wipes: 2 cells in the 2-field, 4 in the
    // integer fields of 3 and 4, 7 in the decimal field of 5. In "-123<" the 3 is refused,
    // Backspace takes the 2, and "-1" is written over 4 wiped cells.
    const field_case cases[] = {
        {"a 4th key in a 3-field beeps and is not taken", false, 3, "-123\n", "-12", "-12.....", 1},
        {"backspace erases 4 cells and rewrites the text", false, 3, "-123<\n", "-1", "-1  ....", 1},
        {"a 2-field repaints 2 cells", false, 2, "-8<5\n", "-5", "-5......", 0},
        {"a 2-field takes -8 but not -10", false, 2, "-10\n", "-1", "-1......", 1},
        {"exercise 2 ignores the key without a beep", false, 2, "-10\n", "-1", "-1......", 0, false},
        {"exercise 2 takes -28 in a 3-field", false, 3, "-28\n", "-28", "-28.....", 0, false},
        {"Enter on '-' alone is ignored silently", false, 4, "-\n7\n", "-7", "-7......", 0},
        {"Enter on an empty field is refused with a beep; '-' may come again", false, 4, "5<\n-7\n", "-7",
         "-7  ....", 1},
        {"a minus after a digit and a letter are refused", false, 4, "5-a3\n", "53", "53......", 2},
        {"leading zeros are typed as they come", false, 4, "0004\n", "0004", "0004....", 0},
        {"the text handed back keeps its cap", false, 4, "1234\n", "123", "1234....", 0, true, 3},
        {"decimal: a second comma is refused", true, 5, "1,5,\n", "1,5", "1,5.....", 1},
        {"decimal: a comma again after deleting it", true, 5, "1,<,5\n", "1,5", "1,5    .", 0},
        {"decimal: no comma first, but after a lone minus", true, 5, ",-,\n", "-,", "-,......", 1},
        {"decimal: a comma beyond five characters beeps", true, 5, "12345,\n", "12345", "12345...", 1},
        {"decimal: a digit beyond a full field with a comma beeps", true, 5, "1234,6\n", "1234,", "1234,...", 1},
        {"decimal: '-' alone, then empty again", true, 5, "-\n<,5\n", "5", "5      .", 1},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        script(c.keys);
        // A non-empty start shows that the answer replaces the old text and is not appended to it.
        std::string text = "old";
        const bool answered = run_field(c.decimal, {.length = c.length, .text_cap = c.text_cap,
                                                    .full_field_beep = c.full_field_beep}, text);
        EXPECT_TRUE(answered);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(m.text(origin_col, origin_row, 8), c.screen);
        EXPECT_EQ(m.attr(origin_col, origin_row), 0x1E) << "echo in the current colours";
        EXPECT_EQ(beeps(), c.beeps);
        EXPECT_EQ(m.keys_left(), 0u);
    }
}

TEST_F(entry_fields, a_full_field_is_silent_with_sound_off) {
    // The refused 3 would beep once with sound on; here it must still be refused, but without a
    // tone.
    sound_on = 0;
    script("-123\n");
    std::string text;
    run_field(false, {.length = 3}, text);
    EXPECT_EQ(text, "-12");
    EXPECT_TRUE(m.tones().empty());
}

TEST_F(entry_fields, f1_and_semicolon_open_the_help_and_typing_goes_on) {
    for (const bool decimal : {false, true}) {
        SCOPED_TRACE(decimal ? "decimal" : "integer");
        fresh();
        int helps = 0;
        // A help screen that writes elsewhere, hides the cursor and puts it back where it was.
        const auto help = [&] {
            ++helps;
            const int col = pc::where_col(), row = pc::where_row();
            const pc::rect w = pc::window();
            pc::set_window(1, 1, 80, 25);
            pc::go_to(1, 25);
            pc::put("HELP");
            hide_cursor();
            // The window comes back before the cursor, because col and row were read relative to
            // it.
            pc::set_window(w.left, w.top, w.right, w.bottom);
            pc::go_to(col, row);
        };
        // F1 has scan code 59, which is also the code of ';', so both keys reach the help. The
        // script asks for it three times, and the digits typed in between must still end up side
        // by side.
        script("#1;2#3\n");
        std::string text;
        EXPECT_TRUE(run_field(decimal, {.length = 4, .help = help}, text));
        EXPECT_EQ(helps, 3);
        EXPECT_EQ(text, "123");
        EXPECT_EQ(m.text(origin_col, origin_row, 8), "123.....");
        EXPECT_EQ(m.text(1, 25, 4), "HELP");
        EXPECT_TRUE(m.tones().empty()) << "F1 is a key of the field";
        // An integer field shows the cursor when it starts, so this also proves that it does not
        // switch it on again after a help.
        EXPECT_FALSE(m.last_view().cursor_visible) << "the cursor stays hidden after the help";
    }
}

TEST_F(entry_fields, without_help_f1_and_semicolon_are_refused) {
    // F1 arrives as 0 and its scan code, each refused; ';' once more.
    script("#;7\n");
    std::string text;
    run_field(false, {.length = 4}, text);
    EXPECT_EQ(text, "7");
    EXPECT_EQ(beeps(), 3);
}

TEST_F(entry_fields, cursor_shown_by_integers_not_by_decimals_unless_asked) {
    const struct {
        bool decimal;
        // nullopt leaves the choice to the kind of field; a value overrides it either way.
        std::optional<bool> cursor_on;
        bool visible;
    } cases[] = {{false, std::nullopt, true}, {true, std::nullopt, false}, {true, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        fresh();
        script("5\n");
        std::string text;
        run_field(c.decimal, {.length = 4, .cursor_on = c.cursor_on}, text);
        EXPECT_EQ(m.last_view().cursor_visible, c.visible) << c.decimal;
        EXPECT_EQ(m.last_view().cursor_col, origin_col + 1);
        EXPECT_EQ(m.last_view().cursor_row, origin_row);
    }
}

TEST_F(entry_fields, esc_returns_at_once_and_leaves_the_text) {
    for (const bool decimal : {false, true}) {
        for (const char* keys : {"~", "12~", "1,~"}) {
            if (!decimal && std::string_view(keys) == "1,~") continue;
            SCOPED_TRACE(keys);
            fresh();
            script(keys);
            script("9\n");  // never read
            int escapes = 0;
            std::string text = "old";
            EXPECT_FALSE(run_field(decimal, {.length = 4, .on_escape = [&] { ++escapes; }}, text));
            EXPECT_EQ(text, "old");
            EXPECT_EQ(escape_pressed, 1);
            EXPECT_EQ(escapes, 1);
            // The '9' and the Enter are both still queued: nothing is read past the Esc.
            EXPECT_EQ(m.keys_left(), 2u);
            EXPECT_TRUE(m.tones().empty());
        }
    }
}

TEST_F(entry_fields, a_field_after_an_escape_reads_nothing) {
    for (const bool decimal : {false, true}) {
        fresh();
        // Has to come after fresh(), which clears the flag.
        escape_pressed = 1;
        script("5\n");
        int escapes = 0;
        std::string text = "old";
        EXPECT_FALSE(run_field(decimal, {.length = 4, .on_escape = [&] { ++escapes; }}, text));
        EXPECT_EQ(text, "old");
        // The handler runs even though this field read no Esc itself, so each field in a sequence
        // reports the escape to its caller.
        EXPECT_EQ(escapes, 1);
        EXPECT_EQ(m.keys_left(), 2u);
        EXPECT_EQ(m.text(origin_col, origin_row, 8), "........");
    }
}

}  // namespace
