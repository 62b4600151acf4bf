// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "drill/abc.hpp"
#include "drill/equation_bank.hpp"
#include "drill/judge.hpp"
#include "drill/numbers.hpp"
#include "platform/pc.hpp"
#include "support/fixture.hpp"

namespace {

// Checks the number handling behind the drills: reading and writing decimal comma text, judging
// answers, rounding to thousandths and the steps of the abc formula. Most of it is plain
// calculation, but str_real reports unreadable text on the screen, so these tests need the fixture
// and a known cursor position.
class drill_numbers : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        // With the full screen as window, window positions and absolute cells are the same, so (5,
        // 3) serves both for placing the cursor and for reading the screen.
        pc::set_window(1, 1, 80, 25);
        pc::go_to(5, 3);
    }
    bool message_shown() const { return m.text(5, 3, 36) == "Fout opgetreden in function str_real"; }
};

// The text is 36 characters long, the width that the tests read back from (5, 3).
const char* const error_line = "Fout opgetreden in function str_real";

TEST_F(drill_numbers, str_real_reads_decimal_comma_text) {
    // Spaces are skipped and so is a plus between digits: "1+2" reads as 12. Comma and point both
    // work as the decimal sign, digits may be missing on either side of it, and an exponent too
    // small for a double gives 0 without a message.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1,5", 1.5},     {"1,50", 1.5},   {"1,500", 1.5},  {"-0,5", -0.5},   {"0,05", 0.05},
        {",5", 0.5},      {"5,", 5},       {"-,", 0},       {",", 0},        {"-,25", -0.25},
        {"007", 7},       {"-3", -3},      {"1.25", 1.25},  {"+3", 3},       {" 1 2 ", 12},
        {"1+2", 12},      {"1E2", 100},    {"2,5e1", 25},   {"1e-2", 0.01},  {"1e+2", 100},
        {",E5", 0},       {"1E-999", 0},   {"0E99999", 0},  {"-0", 0},
    };
    for (const auto& c : cases) {
        pc::install(&m);
        pc::go_to(5, 3);
        EXPECT_DOUBLE_EQ(str_real(c.text), c.value) << c.text;
        EXPECT_EQ(m.text(5, 3, 36), std::string(36, ' ')) << c.text << " wrote on the screen";
        // Reading good text must not even move the cursor, since a drill may go on writing from
        // there.
        EXPECT_EQ(pc::where_col(), 5) << c.text;
    }
}

TEST_F(drill_numbers, str_real_reports_unreadable_text_at_the_cursor_and_gives_0) {
    // Close neighbours of readable texts: "-" fails where "-," gives 0, and "1E999" overflows into
    // an error where "1E-999" quietly becomes 0.
    for (const char* text : {"", "-", "+", " ", "abc", "1,2,3", "1E", "1e-", "E5", "--1", "1-", "1x", "1E999",
                             "-1e400", "1,5 ;", "\xFD"}) {
        pc::install(&m);
        // Needed for each text, because the message before it ended with a line break and left the
        // cursor at column 1 of row 4.
        pc::go_to(5, 3);
        // 0 is also a valid reading, so the return value alone does not tell an error from a typed
        // zero; the message does.
        EXPECT_EQ(str_real(text), 0.0) << text;
        EXPECT_EQ(m.text(5, 3, 36), error_line) << "'" << text << "'";
        EXPECT_EQ(pc::where_col(), 1) << "line break after the message";
        EXPECT_EQ(pc::where_row(), 4);
    }
}

TEST_F(drill_numbers, format_thousandths_writes_the_shortest_decimal_comma_text) {
    // Trailing zeros are dropped, and the comma with them when nothing follows: 1500 becomes "1,5"
    // and 2000 becomes "2". The sign has to survive a whole part of 0, as in "-0,5". Dropping the
    // thousandths digit applies to positive values only: 15 gives "0,01" but -15 gives "-0,015".
    const struct {
        int value;
        const char* text;
    } cases[] = {
        // the values the drills produce: multiples of 10 below 10 000
        {2000, "2"}, {-3000, "-3"}, {500, "0,5"}, {1500, "1,5"}, {1250, "1,25"}, {1050, "1,05"},
        {50, "0,05"}, {-500, "-0,5"}, {-2250, "-2,25"}, {0, "0"}, {-2000, "-2"}, {10, "0,01"},
        {-10, "-0,01"}, {9990, "9,99"}, {-9990, "-9,99"}, {100, "0,1"}, {990, "0,99"},
        // -1 to -9: three decimals
        {-5, "-0,005"}, {-1, "-0,001"}, {-9, "-0,009"},
        // 11 to 99: the thousandths digit is dropped
        {11, "0,01"}, {15, "0,01"}, {99, "0,09"},
        // everything else exactly, up to three decimals
        {1, "0,001"}, {9, "0,009"}, {-15, "-0,015"}, {125, "0,125"}, {1234, "1,234"}, {-1001, "-1,001"},
        {10000, "10"}, {12345, "12,345"}, {32767, "32,767"}, {-32768, "-32,768"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_thousandths(static_cast<std::int16_t>(c.value)), c.text) << c.value;
}

TEST_F(drill_numbers, the_three_ways_of_judging) {
    // as text: character for character
    EXPECT_TRUE(judge_as_text("1", "1"));
    // Text judging knows no numbers, so "01" is wrong here although judge_as_whole accepts "04"
    // for 4.
    EXPECT_TRUE(judge_as_text("-3", "-3"));
    EXPECT_FALSE(judge_as_text("01", "1"));
    EXPECT_FALSE(judge_as_text("-03", "-3"));

    // The overflow rows expect exactly what wrapping would produce, 40000 - 65536 = -25536, so a
    // judge that wrapped would call them right and fail the test.
    const struct {
        const char* typed;
        int expected;
        bool right;
    } whole[] = {
        {"4", 4, true},         {"04", 4, true},        {"-04", -4, true},     {"-0", 0, true},
        {"-12", -12, true},     {"12", -12, false},     {"32767", 32767, true}, {"-32768", -32768, true},
        // beyond 16 bits is wrong, not wrapped
        {"32768", -32768, false}, {"40000", -25536, false}, {"99999999999999999999", 0, false},
        {"", 0, false},         {"-", 0, false},        {"1,5", 1, false},      {"4 ", 4, false},
    };
    for (const auto& c : whole)
        EXPECT_EQ(judge_as_whole(c.typed, static_cast<std::int16_t>(c.expected)), c.right) << c.typed;

    // The typed number is rounded to whole thousandths before it is compared: "0,0004" is 0.4
    // thousandths and counts as 0, "0,0006" counts as 1. "65,536" would wrap to 0 and must not
    // match it.
    const struct {
        const char* typed;
        int expected;
        bool right;
    } thousandths[] = {
        {"0,5", 500, true},      {"0,50", 500, true},     {"0,500", 500, true},   {"0,501", 500, false},
        {"0,51", 500, false},    {"1,5", 1500, true},     {"-2", -2000, true},    {"-2,0", -2000, true},
        {"2", -2000, false},     {"-,", 0, true},         {"0,0004", 0, true},    {"0,0006", 1, true},
        {"32,767", 32767, true}, {"-32,768", -32768, true},
        // beyond 16 bits is wrong, not wrapped
        {"32,768", -32768, false}, {"99999", -31072, false}, {"65,536", 0, false},
    };
    for (const auto& c : thousandths)
        EXPECT_EQ(judge_in_thousandths(c.typed, static_cast<std::int16_t>(c.expected)), c.right) << c.typed;
    // The cursor has stood at (5, 3) since SetUp, so a message from str_real would begin in these
    // cells.
    EXPECT_EQ(m.text(5, 3, 4), "    ") << "no field text is unreadable";
}

TEST_F(drill_numbers, quotients_in_thousandths_round_halves_away_from_zero) {
    // Halves move away from zero on both sides: 1/16 is 62.5 thousandths and gives 63, -1/16 gives
    // -63. Division by zero goes to the range end with the sign of the numerator, and 0/0 gives 0.
    const struct {
        int n, d, thousandths;
    } cases[] = {
        {-6, 2, -3000}, {-2, -4, 500}, {8, -4, -2000}, {3, 2, 1500}, {2, 3, 667}, {-2, 3, -667},
        {1, 16, 63},    {-1, 16, -63},  // 62.5 exactly
        {100, 1, 32767}, {-100, 1, -32768}, {1, 0, 32767}, {-1, 0, -32768}, {0, 0, 0},  // held at the range ends
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotient_thousandths(static_cast<std::int16_t>(c.n), static_cast<std::int16_t>(c.d)), c.thousandths)
            << c.n << "/" << c.d;
    // 0.0625 has an exact binary form, so this is a true half and not a value just beside it.
    EXPECT_EQ(thousandths_of(0.0625), std::optional<std::int16_t>(63));
    EXPECT_EQ(thousandths_of(-0.0625), std::optional<std::int16_t>(-63));
    // Not a number has no thousandths and gives an empty result, unlike the 0/0 quotient above,
    // which is settled as 0.
    EXPECT_EQ(thousandths_of(std::nan("")), std::nullopt);
}

TEST_F(drill_numbers, abc_steps_of_the_drills_in_16_bit_integers) {
    const struct {
        equation_list list;
        int row;
        // Filled by position, in the order of the checks below. Row 1 runs: D = 4 - (-12) = 16,
        // root 4, numerators -2 - 4 = -6 and -2 + 4 = 2, divided by two_a = 2 into -3000 and 1000.
        // x1 always takes the minus sign before the root, so a negative a makes it the larger
        // solution.
        abc_values want;
    } cases[] = {
        // " x² + 2x - 3 = 0 ": x1 = -3, x2 = 1
        {equation_list::solve, 1, {1, 2, -3, -2, 4, -12, 16, 2, true, 4, -6, 2, -3000, 1000}},
        // "-2x² - 3x + 2 = 0 ": two_a = -4, x1 = 0,5, x2 = -2
        {equation_list::solve, 2, {-2, -3, 2, 3, 9, -16, 25, -4, true, 5, -2, 8, 500, -2000}},
        // " x² + 2x + 1 = 0": D = 0, both -1
        {equation_list::solve, 14, {1, 2, 1, -2, 4, 4, 0, 2, true, 0, -2, -2, -1000, -1000}},
        // "2x² +  x - 6 = 0": x2 = 1,5
        {equation_list::discriminant, 8, {2, 1, -6, -1, 1, -48, 49, 4, true, 7, -8, 6, -2000, 1500}},
        // "-3x² + 2x - 2 = 0": no solutions
        {equation_list::discriminant, 29, {-3, 2, -2, -2, 4, 24, -20, -6, false, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const abc_values v = abc_of(equation_row(c.list, c.row));
        const abc_values& w = c.want;
        SCOPED_TRACE(testing::Message() << "row " << c.row);
        EXPECT_EQ(v.a, w.a);
        EXPECT_EQ(v.b, w.b);
        EXPECT_EQ(v.c, w.c);
        EXPECT_EQ(v.minus_b, w.minus_b);
        EXPECT_EQ(v.b_squared, w.b_squared);
        EXPECT_EQ(v.four_ac, w.four_ac);
        EXPECT_EQ(v.discriminant, w.discriminant);
        EXPECT_EQ(v.two_a, w.two_a);
        // Decides how the zeros after it are to be read: row 14 has a real root of 0, while row 29
        // has D = -20 and leaves root, numerators and solutions at 0 as unused.
        EXPECT_EQ(v.has_solutions, w.has_solutions);
        EXPECT_EQ(v.root, w.root);
        EXPECT_EQ(v.numerator1, w.numerator1);
        EXPECT_EQ(v.numerator2, w.numerator2);
        EXPECT_EQ(v.x1_thousandths, w.x1_thousandths);
        EXPECT_EQ(v.x2_thousandths, w.x2_thousandths);
    }
    // 16-bit arithmetic wraps as the drill's integers do.
    EXPECT_EQ(abc_of(1, 200, 0).b_squared, static_cast<std::int16_t>(40000 - 65536));
}

}  // namespace
