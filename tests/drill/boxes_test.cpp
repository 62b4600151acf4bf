// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "drill/bank_parse.hpp"
#include "drill/boxes.hpp"
#include "drill/entry.hpp"
#include "drill/equation_bank.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

namespace {

// Tests the feedback boxes that open over an exercise's screen, by running them on a scripted
// machine and reading back characters, colours, tones, elapsed time and cursor. The fixture's show
// draws a known screen, copies it into before and then opens a box. With no key in the script the
// run stops at the Enter wait, so the open box can be examined; with Enter or Esc the tests look
// at what closing leaves behind. exercise_3_boxes supplies the expected values for the two tests
// that go through all its cases, and fresh resets machine and counters between cases.
struct at {
    int col, row;  // absolute
    const char* text;
};

// Exercise 3's given screen: black, prompt bar, main window with the equation on row 5 from
// column 18 and the general form on row 10, and a blinking "?" where the boxes come.
void draw_given_screen(const equation_entry& equation) {
    pc::set_window(1, 1, 80, 25);
    pc::set_background(0);
    pc::set_text_color(14);
    pc::clear_window();
    pc::set_window(13, 21, 62, 23);
    pc::set_background(1);
    pc::clear_window();
    draw_double_frame(13, 21, 62, 23);
    pc::go_to(3, 2);
    pc::put("Tik een getal in en druk op [Enter] (F1=hulp)");
    pc::set_window(7, 2, 70, 19);
    pc::clear_window();
    draw_double_frame(7, 2, 70, 19);
    pc::go_to(4, 3);
    pc::put("   Gegeven de tweedegraadsvergelijking  ");
    pc::go_to(4, 5);
    // Window column 4 plus 14 blanks puts the equation at window column 18. The window starts at
    // (7, 2), so that is absolute (24, 6), the position the highlight expectations build on.
    pc::put(std::string(14, ' ') + equation.display);
    pc::go_to(4, 10);
    pc::put("              ax² + bx + c = 0"_cp437);
    pc::go_to(4, 13);
    pc::put("Hoe groot is   ?  and some text running far to the right.");
    // 142 is yellow, 14, plus 128 for blinking. The close test checks that the blinking is gone
    // afterwards.
    pc::set_text_color(142);
    pc::go_to(55, 5);  // absolute (61, 6): under every box
    pc::put("?");
    pc::set_text_color(14);
}

// Indexed [column][row] with screen coordinates that start at 1, hence the sizes 81 and 26; index
// 0 stays unused.
struct screen_copy {
    std::array<std::array<std::uint8_t, 26>, 81> ch{}, attr{};
    void take() {
        for (int c = 1; c <= 80; ++c)
            for (int r = 1; r <= 25; ++r) {
                ch[c][r] = pc::video_char(c, r);
                attr[c][r] = pc::video_attr(c, r);
            }
    }
};

// The edges of the rectangle count as inside.
bool inside(const pc::rect& r, int c, int row) { return c >= r.left && c <= r.right && row >= r.top && row <= r.bottom; }

class feedback_boxes : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        // The expected tones can only be compared with sound switched on.
        sound_on = 1;
    }
    // Needed before each case of a loop: escape_pressed is global, and the two counters are
    // written through place, so values from one case would otherwise show up in the next.
    void fresh() {
        m = test::scripted_machine();
        pc::install(&m);
        escape_pressed = 0;
        error_count = 0;
        status = 0;
    }
    // Draws the screen, remembers it and shows the box; the run stops at the Enter wait unless
    // the script holds a key.
    void show(const equation_entry& eq, const std::function<void(const box_place&)>& box) {
        run([&] {
            draw_given_screen(eq);
            // The copy and the start time are taken between drawing and opening, so before holds
            // the screen without the box and the drawing does not count in the measured wait.
            before.take();
            start_ms = m.now_ms();
            box(place);
        });
    }

    std::uint16_t error_count = 0;
    std::int16_t status = 0;
    // Holds pointers to the two members above, which is why fresh sets their values and place can
    // stay const. The windows keep their defaults, which the tests expect to be exercise 3's.
    const box_place place{.books = {&error_count, &status}};
    screen_copy before;
    std::uint64_t start_ms = 0;
};

// What one box should look and sound like. Positions are absolute. attr holds the background in
// its high digit and the text colour in its low one: 0x1F is white on blue, 0x40 black on red.
struct box_case {
    const char* name;
    int row;  // of exercise 3's list
    std::function<void(const box_place&)> show;
    pc::rect window;
    std::uint8_t attr;  // of the box
    std::vector<at> texts;
    std::vector<std::pair<unsigned, unsigned>> notes;  // Hz, ms
    // Tones and pause together: the five falling notes of 200 ms make 1000, and the coefficient
    // boxes stay another 1000 after their tone, which gives 2000.
    unsigned wait_ms;                                  // from opening to the Enter wait
    // Also decides the expected status: 1 when this is above 0, otherwise 0.
    int wrong_tries;
    // Covered cells outside this rectangle come back as blanks. With {49, 5, 70, 10} and a box
    // reaching column 80, columns 71 to 80 are blank after closing.
    std::optional<pc::rect> restored;  // none: the whole screen
    std::vector<at> highlight;
};

const std::vector<std::pair<unsigned, unsigned>> falling = {{520, 200}, {440, 200}, {360, 200}, {280, 200}, {200, 200}};

std::vector<box_case> exercise_3_boxes() {
    // Captured by copy in the cases that use it, because their functions run after this one has
    // returned.
    const auto eq = [](int row) { return equation_row(equation_list::solve, row); };
    // In the two fraction cases the digits line up: "-2" starts at column 68 and "2" at 69, so the
    // digit is in column 69 both times.
    return {
        {"show_good", 1, [](const box_place& p) { show_good(p); }, {60, 3, 75, 7}, 0x1F,
         {{62, 5, "  Goed!"}}, {{300, 30}, {600, 30}, {900, 30}}, 90, 0, std::nullopt, {}},
        {"show_wrong", 1, [](const box_place& p) { show_wrong(p); }, {60, 3, 75, 7}, 0x40,
         {{62, 5, "  Fout!"}}, {{300, 1000}}, 1000, 1, std::nullopt, {}},
        {"show_wrong_value", 1, [](const box_place& p) { show_wrong_value("4ac = 4x1x-3", -12, p); },
         {57, 5, 80, 9}, 0x40, {{60, 6, "Fout!"}, {60, 8, "4ac = 4x1x-3 = -12"}}, falling, 1000, 1,
         pc::rect{49, 5, 70, 10}, {}},
        {"show_wrong_value with a CP437 label", 1, [](const box_place& p) { show_wrong_value("b²"_cp437, 4, p); },
         {57, 5, 80, 9}, 0x40, {{60, 6, "Fout!"}, {60, 8, "b² = 4"}}, falling, 1000, 1, pc::rect{49, 5, 70, 10}, {}},
        {"show_wrong_fraction, negative parts", 2,
         [](const box_place& p) { show_wrong_fraction("x1", -2, -4, "0,5", p); }, {58, 2, 80, 9}, 0x40,
         {{62, 3, "Fout!"}, {68, 5, "-2"}, {62, 6, "x1 = ───── = 0,5"}, {68, 7, "-4"}}, falling, 1000, 1,
         pc::rect{49, 2, 70, 10}, {}},
        {"show_wrong_fraction, positive parts", 1,
         [](const box_place& p) { show_wrong_fraction("x2", 2, 2, "1", p); }, {58, 2, 80, 9}, 0x40,
         {{62, 3, "Fout!"}, {69, 5, "2"}, {62, 6, "x2 = ───── = 1"}, {69, 7, "2"}}, falling, 1000, 1,
         pc::rect{49, 2, 70, 10}, {}},
        {"show_wrong_coefficient b=-3, a=-2", 2, [eq](const box_place& p) { show_wrong_coefficient(2, eq(2), p); },
         {60, 3, 75, 7}, 0x40, {{62, 5, "   Fout!"}}, {{300, 1000}}, 2000, 1, std::nullopt,
         {{30, 11, "b"}, {29, 6, "- 3"}}},
        {"show_right_coefficient c=-3", 1, [eq](const box_place& p) { show_right_coefficient(3, eq(1), p); },
         {55, 3, 80, 9}, 0x40, {{57, 4, " Fout!"}, {57, 6, " Het juiste antwoord "}, {57, 7, " is  c = -3"}},
         falling, 2000, 1, std::nullopt, {{35, 11, "c"}, {33, 6, "- 3"}}},
        {"show_right_coefficient a=-1", 3, [eq](const box_place& p) { show_right_coefficient(1, eq(3), p); },
         {55, 3, 80, 9}, 0x40, {{57, 4, " Fout!"}, {57, 6, " Het juiste antwoord "}, {57, 7, " is  a = -1"}},
         falling, 2000, 1, std::nullopt, {{24, 11, "a"}, {24, 6, "-1"}}},
    };
}

// No key is scripted, so each run ends with the box still open and its final state can be read
// from the machine.
TEST_F(feedback_boxes, each_box_while_it_waits_for_enter) {
    for (const box_case& c : exercise_3_boxes()) {
        SCOPED_TRACE(c.name);
        fresh();
        show(equation_row(equation_list::solve, c.row), c.show);
        const pc::rect& w = c.window;
        // the box: frame, colours, lines
        EXPECT_EQ(m.ch(w.left, w.top), 201);
        // 201 and 187 are CP437's upper double-line corners, 200 and 188 the lower ones.
        EXPECT_EQ(m.ch(w.right, w.top), 187);
        EXPECT_EQ(m.ch(w.left, w.bottom), 200);
        EXPECT_EQ(m.ch(w.right, w.bottom), 188);
        for (int col = w.left; col <= w.right; ++col)
            for (int row = w.top; row <= w.bottom; ++row) ASSERT_EQ(m.attr(col, row), c.attr) << col << "," << row;
        // The length is counted after conversion to CP437, where each character is one cell. "b² =
        // 4" takes 7 bytes in UTF-8 but 6 cells on the screen.
        for (const at& t : c.texts) EXPECT_EQ(m.text(t.col, t.row, static_cast<int>(pc::to_cp437(t.text).size())), t.text);
        // the shadow: the old characters in dark grey on black, clipped at column 80
        const pc::rect shadow{w.left + 1, w.top + 1, std::min(w.right + 1, 80), w.bottom + 1};
        int shadow_cells = 0;
        for (int col = shadow.left; col <= shadow.right; ++col)
            for (int row = shadow.top; row <= shadow.bottom; ++row) {
                if (inside(w, col, row)) continue;
                ++shadow_cells;
                EXPECT_EQ(m.attr(col, row), 0x08) << col << "," << row;
                EXPECT_EQ(m.ch(col, row), before.ch[col][row]) << col << "," << row;
            }
        const int width = w.right - w.left + 1, height = w.bottom - w.top + 1;
        // The shadow is the box moved one cell right and down, less the part the box covers: a
        // column of height cells and a row of width cells that share a corner. {60, 3, 75, 7}
        // gives 16 + 5 - 1 = 20. At column 80 the right-hand column falls off and {57, 5, 80, 9}
        // keeps 24 - 1 = 23.
        EXPECT_EQ(shadow_cells, w.right < 80 ? width + height - 1 : width - 1);
        // the prompt bar
        EXPECT_EQ(m.text(18, 22, 23), "        Druk op [Enter]");
        // Screen positions start at 1, so (0, 0) stands for not found: the old prompt must be
        // gone.
        EXPECT_EQ(m.find("Tik een getal"), std::make_pair(0, 0));
        EXPECT_EQ(m.attr(14, 22), 0x1E);
        EXPECT_EQ(m.ch(13, 21), 201);
        // the highlight, steady white by now
        for (const at& h : c.highlight) {
            EXPECT_EQ(m.text(h.col, h.row, static_cast<int>(std::string_view(h.text).size())), h.text);
            for (int i = 0; i < static_cast<int>(std::string_view(h.text).size()); ++i)
                EXPECT_EQ(m.attr(h.col + i, h.row), 0x1F) << h.text;
        }
        // the tone, then the wait: cursor hidden at (3,2) of the main window
        std::vector<std::pair<unsigned, unsigned>> heard;
        for (const auto& t : m.tones()) heard.emplace_back(t.hz, static_cast<unsigned>(t.duration_ms));
        EXPECT_EQ(heard, c.notes);
        EXPECT_EQ(m.now_ms() - start_ms, c.wait_ms);
        EXPECT_FALSE(m.last_view().cursor_visible);
        // Column 3, row 2 of a window starting at (7, 2) is absolute (9, 3).
        EXPECT_EQ(m.last_view().cursor_col, 9);
        EXPECT_EQ(m.last_view().cursor_row, 3);
        EXPECT_EQ(error_count, c.wrong_tries);
        EXPECT_EQ(status, c.wrong_tries > 0 ? 1 : 0);
    }
}

// One Enter is scripted and must be used up. After that every screen cell is compared, so a box
// that writes back too much or too little fails here.
TEST_F(feedback_boxes, each_box_closes_on_enter_and_writes_the_characters_back) {
    for (const box_case& c : exercise_3_boxes()) {
        SCOPED_TRACE(c.name);
        fresh();
        m.enter();
        show(equation_row(equation_list::solve, c.row), c.show);
        EXPECT_EQ(m.keys_left(), 0u);
        const pc::rect& w = c.window;
        // The box with its shadow as one rectangle, cut off at column 80. It includes two corner
        // cells that neither of them touches, which closing recolours all the same.
        const pc::rect area{w.left, w.top, std::min(w.right + 1, 80), w.bottom + 1};
        const pc::rect restored = c.restored.value_or(pc::rect{1, 1, 80, 25});
        const pc::rect bar{13, 21, 62, 23};
        for (int col = 1; col <= 80; ++col)
            for (int row = 1; row <= 25; ++row) {
                const bool covered = inside(area, col, row);
                if (c.restored && inside(bar, col, row)) continue;  // still asks for Enter, below
                if (inside(restored, col, row) || !covered)
                    ASSERT_EQ(m.ch(col, row), before.ch[col][row]) << col << "," << row << "\n" << m.dump();
                else
                    ASSERT_EQ(m.ch(col, row), ' ') << col << "," << row;  // right of the main window
                // The expected colours are plain fills and not the old ones: yellow on blue up to
                // column 70, where the main window ends, and yellow on black to the right of it.
                if (covered)
                    ASSERT_EQ(m.attr(col, row), col <= 70 ? 0x1E : 0x0E) << col << "," << row;
                else
                    ASSERT_EQ(m.attr(col, row), before.attr[col][row]) << col << "," << row;
            }
        // the blinking "?" under the box comes back in plain yellow
        EXPECT_EQ(m.ch(61, 6), '?');
        EXPECT_FALSE(m.blinking(61, 6));
        // the last-try boxes leave "Druk op [Enter]" in the prompt bar
        if (c.restored) {
            EXPECT_EQ(m.text(18, 22, 23), "        Druk op [Enter]");
        }
        EXPECT_EQ(pc::window().left, 7);
        EXPECT_EQ(pc::window().bottom, 19);
        EXPECT_EQ(pc::text_attr(), 0x1E);
        EXPECT_EQ(pc::where_col(), 3);
        EXPECT_EQ(pc::where_row(), 2);
        // A start line of 32 sets the bit that hides the PC's text cursor.
        EXPECT_EQ(pc::get_cursor_shape().start, 32);
        EXPECT_EQ(escape_pressed, 0);
    }
}

TEST_F(feedback_boxes, coefficient_highlight_blinks_while_the_tone_plays) {
    const equation_entry eq = equation_row(equation_list::solve, 2);
    std::uint8_t letter_attr = 0, value_attr = 0;
    show(eq, [&](const box_place& p) {
        feedback_box box = wrong_coefficient_box(2, eq, p);
        // The box's own tone is copied before box.tone is replaced. The new one reads the colours
        // at the moment the sound starts and then plays the copy; calling box.tone from inside it
        // would recurse without end.
        const auto tone = box.tone;
        box.tone = [&, tone] {
            letter_attr = pc::video_attr(30, 11);
            value_attr = pc::video_attr(29, 6);
            tone();
        };
        show_box(box);
    });
    EXPECT_EQ(letter_attr, 0x9F);  // blinking white on blue
    EXPECT_EQ(value_attr, 0x9F);
    EXPECT_EQ(m.attr(30, 11), 0x1F);
}

TEST_F(feedback_boxes, esc_closes_the_box_and_the_next_field_reads_nothing) {
    const equation_entry eq = equation_row(equation_list::solve, 1);
    for (const bool last_try : {false, true}) {
        SCOPED_TRACE(last_try ? "show_wrong_value" : "show_wrong");
        fresh();
        m.esc();
        // These two keys are for the field that follows the box. They must still be waiting at the
        // end, which shows that read_integer gave up without reading.
        m.type("5").enter();
        // Both start with values a working read would change, so an untouched typed and a false
        // answered can be told from a normal entry.
        bool answered = true;
        std::string typed = "old";
        run([&] {
            draw_given_screen(eq);
            before.take();
            feedback_box box = last_try ? wrong_value_box("b²"_cp437, 4, place) : wrong_box(place);
            box.tone = {};  // so only the Esc can set the status
            show_box(box);
            pc::go_to(50, 11);
            answered = read_integer(typed, {.length = 4});
        });
        EXPECT_EQ(escape_pressed, 1);
        EXPECT_EQ(m.ch(61, 6), '?') << "closed";
        EXPECT_EQ(m.attr(61, 6), 0x1E);
        EXPECT_EQ(status, last_try ? 1 : 0) << "the last-try boxes set the status on Esc";
        EXPECT_FALSE(answered);
        EXPECT_EQ(typed, "old");
        EXPECT_EQ(m.keys_left(), 2u);
    }
}

TEST_F(feedback_boxes, the_highlight_lands_on_each_equations_own_coefficient) {
    // Written over the display, the value must leave an equation with the same coefficients and
    // end right before its x (a, b) or before the blank that follows c.
    for (const equation_list list : {equation_list::solve, equation_list::discriminant}) {
        for (const equation_entry& e : equation_rows(list)) {
            for (int q = 1; q <= 3; ++q) {
                SCOPED_TRACE(testing::Message() << pc::from_cp437(e.display) << " q=" << q);
                const std::vector<box_line> h = coefficient_highlight(q, e);
                ASSERT_EQ(h.size(), 2u);
                EXPECT_EQ(h[0].row, 10);
                EXPECT_EQ(h[0].text, std::string(1, "abc"[q - 1]));
                // The letters of "ax² + bx + c" are at offsets 0, 6 and 11, and the general form
                // starts at window column 18.
                EXPECT_EQ(h[0].col, q == 1 ? 18 : q == 2 ? 24 : 29);
                ASSERT_EQ(h[1].row, 5);
                // The display starts at window column 18 too, so the distance is an index into the
                // string: a "- 3" at column 23 starts at index 5.
                const std::size_t pos = static_cast<std::size_t>(h[1].col - 18);
                std::string overlaid = e.display;
                overlaid.replace(pos, h[1].text.size(), h[1].text);
                // A value placed one cell off either breaks the equation, so that parsing returns
                // nothing, or changes a coefficient, which the comparisons below catch.
                const auto parsed = drill_test::parse_display(overlaid);
                ASSERT_TRUE(parsed) << pc::from_cp437(overlaid);
                const coefficients k = coefficients_of(e);
                EXPECT_EQ(parsed->a, k.a);
                EXPECT_EQ(parsed->b, k.b);
                EXPECT_EQ(parsed->c, k.c);
                EXPECT_EQ(overlaid[pos + h[1].text.size()], q == 3 ? ' ' : 'x') << pc::from_cp437(overlaid);
            }
        }
    }
}

TEST_F(feedback_boxes, other_drills_place_their_boxes_through_data) {
    // Exercise 2's calculation screen: its own main window and bar; its tones set only the status.
    fresh();
    m.enter();
    // The error counter is null here, so the box has to leave counting out and set just the
    // status.
    const box_place calc{.main_window = {7, 2, 70, 20},
                         .bar = {.window = {13, 22, 62, 24}, .text = "         Druk op [Enter]"},
                         .books = {nullptr, &status}};
    std::string bar_seen;
    show(equation_row(equation_list::discriminant, 1), [&](const box_place&) {
        feedback_box box = wrong_box(calc);
        // Reads the bar while the box is open, since by the end of the run it is already closed.
        box.after_bar = [&] { bar_seen = m.text(18, 23, 24); };
        show_box(box);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error_count, 0);
    EXPECT_EQ(pc::window().bottom, 20);
    EXPECT_EQ(m.attr(60, 21), 0x1E) << "the shadow row inside this taller main window turns blue";
    EXPECT_EQ(bar_seen, "         Druk op [Enter]") << "at (6,2) of the bar (13,22)-(62,24)";

    // The game's show_wrong: saves and writes back only columns 59-80 of rows 3-8, its own tone
    // and a pause before the wait with the cursor at (5,14) of the working window.
    fresh();
    m.enter();
    bool bar_first = false;
    show(equation_row(equation_list::game, 1), [&](const box_place&) {
        // A known filler in the buffer shows which cells the box saves: column 58, just left of
        // the save rectangle, must still hold 'Z', while (61, 6) must have become '?'.
        for (auto& column : screen_chars)
            for (auto& cell : column) cell = 'Z';
        feedback_box box = wrong_box({.main_window = {11, 2, 66, 19},
                                      .bar = {.window = {17, 21, 58, 23}, .text = "     Druk op [Enter]             "}});
        box.save = pc::rect{59, 3, 80, 8};
        // The order matters, as the second fill lies over the first: black on columns 59 to 75,
        // then blue on 59 to 66, the part inside the working window. Column 76 is in neither and
        // keeps its shadow colour.
        box.close_fills = {{{59, 3, 75, 8}, 0}, {{59, 3, 66, 8}, 1}};
        box.close_restore = pc::rect{59, 3, 80, 8};
        box.tone = [] { play_tone(300, 500); };
        // 500 ms of tone and this pause make the 1500 ms checked below.
        box.pause_ms = 1000;
        box.cursor_col = 5;
        box.cursor_row = 14;
        // True only if the bar is written after the tone has been played, as one tone must be on
        // record by then.
        box.after_bar = [&] { bar_first = m.text(22, 22, 20) == "     Druk op [Enter]" && m.tones().size() == 1; };
        show_box(box);
        EXPECT_EQ(screen_chars[58][3], 'Z') << "nothing saved outside its rectangle";
        EXPECT_EQ(screen_chars[61][6], '?');
    });
    EXPECT_TRUE(bar_first);
    ASSERT_EQ(m.tones().size(), 1u);
    EXPECT_EQ(m.tones()[0].duration_ms, 500u);
    EXPECT_EQ(m.now_ms() - start_ms, 1500u);
    EXPECT_EQ(m.ch(61, 6), '?');
    EXPECT_EQ(m.attr(61, 6), 0x1E);
    EXPECT_EQ(m.attr(70, 5), 0x0E) << "black right of the working window";
    EXPECT_EQ(m.attr(76, 5), 0x08) << "its close leaves column 76 as the shadow made it";
    EXPECT_EQ(pc::where_col(), 5);
    EXPECT_EQ(pc::where_row(), 14);
    EXPECT_EQ(error_count, 0);
}

TEST_F(feedback_boxes, boxes_that_stay_up) {
    const equation_entry eq = equation_row(equation_list::discriminant, 1);
    // close_on_escape matters only when close is set and the key is Esc. The first case leaves it
    // on to show that close = false wins even so.
    const struct {
        const char* name;
        bool close, close_on_escape;
        bool esc;
        bool stays;
    } cases[] = {
        {"not closed at all (the next screen clears it)", false, true, false, true},
        {"left up on Esc", true, false, true, true},
        {"closed on Enter", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.esc) m.esc();
        else m.enter();
        int closes = 0;
        show(eq, [&](const box_place& p) {
            feedback_box box = good_box(p);
            box.close = c.close;
            box.close_on_escape = c.close_on_escape;
            box.after_close = [&] { ++closes; };
            show_box(box);
        });
        EXPECT_EQ(m.text(62, 5, 7) == "  Goed!", c.stays);
        // after_close must run just for a box that was really closed.
        EXPECT_EQ(closes, c.stays ? 0 : 1);
    }
    // A box that saves nothing takes its shadow from the characters saved before.
    fresh();
    show(eq, [&](const box_place& p) {
        // 'Q' is nowhere on the drawn screen at these cells, so finding it in the shadow proves
        // the characters came from screen_chars and not from the screen. The cells checked are in
        // the shadow's right column and bottom row.
        for (auto& column : screen_chars)
            for (auto& cell : column) cell = 'Q';
        feedback_box box = good_box(p);
        box.save.reset();
        show_box(box);
    });
    EXPECT_EQ(m.ch(76, 5), 'Q');
    EXPECT_EQ(m.ch(65, 8), 'Q');
}

}  // namespace
