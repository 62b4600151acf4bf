// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_state.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/screen_asserts.hpp"

namespace {

using test::shows;

// Notes what the banner's place shows, and in which colour, whenever the program waits.
class watching_machine : public test::scripted_machine {
public:
    // The state of the banner's place during one wait, together with the length of that wait.
    struct glimpse {
        unsigned wait_ms;
        std::string text;
        int fg;
    };
    void sleep_ms(unsigned ms) override {
        // Taken before the wait is passed on, so it holds what stays visible during it. The text
        // is 24 cells from column 11 of row 6; the colour comes from one cell within them.
        seen.push_back({ms, text(11, 6, 24), fg(12, 6)});
        // The base class must still get the wait, since that is what moves the scripted clock on.
        scripted_machine::sleep_ms(ms);
    }
    std::vector<glimpse> seen;
};

class game_state_test : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        // From here on the program talks to w instead of the machine the base fixture set up.
        pc::install(&w);
    }
    watching_machine w;
};

TEST_F(game_state_test, the_title_box_is_yellow_on_blue_in_a_double_frame) {
    show_game_title();
    EXPECT_TRUE(shows(w, 28, 2, colour::yellow, colour::blue, "Spelen voor een score")) << w.dump();
    EXPECT_EQ(w.text(25, 1, 30), "╔════════════════════════════╗");
    EXPECT_EQ(w.text(25, 3, 30), "╚════════════════════════════╝");
    // The title's 21 characters end at column 48 and the right border stands at 54, so column 53
    // checks that the colours fill the box beyond the text.
    EXPECT_EQ(w.fg(53, 2), colour::yellow);
    EXPECT_EQ(w.bg(53, 2), colour::blue);
}

TEST_F(game_state_test, the_clock_guard_lets_two_hours_pass_and_ends_at_three_or_a_clock_set_back) {
    const struct {
        int reference, current;
        bool ends;
    } cases[] = {
        {10, 10, false}, {10, 12, false}, {23, 25, false},  // 25: one o'clock the next day
        {10, 13, true},  {10, 9, true},   {0, 24, true},
    };
    for (const auto& c : cases) {
        // All cases share one machine, so tones and glimpses of an earlier case must go first.
        w.clear_recordings();
        w.seen.clear();
        pc::set_window(10, 5, 40, 10);
        const int code = w.run([&] {
            check_time_out(static_cast<std::int16_t>(c.reference), static_cast<std::int16_t>(c.current));
            pc::put("went on");
        });
        // run gives -1 when the function returns normally and 0 when the program ended itself, in
        // which case "went on" is not found on the screen.
        if (!c.ends) {
            EXPECT_EQ(code, -1) << c.reference << "->" << c.current;
            EXPECT_TRUE(w.tones().empty());
            continue;
        }
        EXPECT_EQ(code, 0) << c.reference << "->" << c.current;
        EXPECT_EQ(w.find("went on").first, 0);
    }
}

TEST_F(game_state_test, the_time_out_banner_flashes_ten_times_in_red_with_its_tones_even_with_sound_off) {
    sound_on = 0;
    // The window covers columns 10 to 40, which is why 31 cells are compared at the end.
    pc::set_window(10, 5, 40, 10);
    pc::set_background(colour::blue);
    pc::set_text_color(colour::yellow);
    pc::clear_window();
    EXPECT_EQ(w.run([] { check_time_out(10, 13); }), 0);

    std::vector<test::tone_segment> tones;
    // One flash lasts 380 + 40 = 420 ms. For i = 2 the high tone starts at 840 and the low one at
    // 1220.
    for (int i = 0; i < 10; ++i) {
        tones.push_back({800, i * 420ull, 380});
        tones.push_back({400, i * 420ull + 380, 40});
    }
    EXPECT_EQ(w.tones(), tones);
    ASSERT_EQ(w.seen.size(), 20u);
    // Waits come in pairs: even entries show the banner for 380 ms, odd ones the blanked place for
    // 40 ms. Ten flashes make 20 entries.
    for (std::size_t i = 0; i < w.seen.size(); i += 2) {
        EXPECT_EQ(w.seen[i].wait_ms, 380u);
        EXPECT_EQ(w.seen[i].text, "   tijd overschreden    ");
        EXPECT_EQ(w.seen[i].fg, colour::red);
        EXPECT_EQ(w.seen[i + 1].wait_ms, 40u);
        EXPECT_EQ(w.seen[i + 1].text, std::string(24, ' '));
    }
    // The window is cleared at the end, in its own background.
    EXPECT_EQ(w.text(10, 5, 31), std::string(31, ' '));
    EXPECT_EQ(w.bg(20, 6), colour::blue);
}

TEST_F(game_state_test, readings_on_a_later_day_count_on_from_the_start_date) {
    game_state game;
    // The last day of a month is chosen on purpose: going from 31 to 1, day numbers alone would
    // not show that one day has passed.
    game.game_date = {2026, 3, 31};
    w.set_date(2026, 3, 31);
    w.set_clock(23, 58, 10);
    const game_clock start = read_game_clock(game);
    EXPECT_EQ(start.hour, 23);
    // Five minutes after 23:58:10 is 00:03:10, which must read as 24:03:10 so that the difference
    // stays a positive 300 seconds.
    w.sleep_ms(5 * 60 * 1000);
    const game_clock later = read_game_clock(game);
    EXPECT_EQ(later.hour, 24);
    EXPECT_EQ(later.minute, 3);
    EXPECT_EQ(later.second, 10);
    EXPECT_EQ(seconds_between(start, later), 300);
    EXPECT_EQ(read_game_day().month, 4);  // the machine's date moved on to 1 April
    EXPECT_EQ(read_game_day().day, 1);
    // Only the date moves, two days past the start: 2 × 24 + 0 gives hour 48, with the minutes
    // unchanged.
    w.set_date(2026, 4, 2);
    EXPECT_EQ(read_game_clock(game).hour, 48);
    EXPECT_EQ(read_game_clock(game).minute, 3);
}

}  // namespace
