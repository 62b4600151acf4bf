// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/page_viewer.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

namespace {

using test::ext;

// A three-page text that records every page it is asked to show.
std::vector<int> shown;
void show_test_page(std::uint16_t page, std::uint8_t& key) {
    shown.push_back(page);
    begin_page("blz." + std::to_string(page));
    put_at(8, 5, 0, "pagina " + std::to_string(page));
    key = read_page_key(page, 3);
}
constexpr paged_text test_text{show_test_page, 3};
constexpr pc::rect text_window{3, 2, 75, 24};

class page_viewer_test : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        shown.clear();
    }
    // Runs the viewer; true when it returned (rather than waiting for a key past the script).
    bool view(std::uint16_t first_page = 1) {
        bool returned = false;
        run([&] {
            page_viewer(test_text, footer_a, text_window, first_page);
            returned = true;
        });
        return returned;
    }
};

TEST_F(page_viewer_test, every_page_key_turns_the_page) {
    // PgDn, Down and the letters Q, P forward; PgUp, Up and I, H back.
    m.press(ext::pgdn).press(ext::down).press(ext::pgup).press(ext::up);
    m.type("Q").type("P").type("I").type("H");
    m.esc();
    EXPECT_TRUE(view());
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 2, 1, 2, 3, 2, 1}));
    EXPECT_EQ(escape_pressed, 0);
    EXPECT_TRUE(m.tones().empty());
}

TEST_F(page_viewer_test, refuses_keys_past_the_first_and_last_page_with_a_beep_only_when_sound_is_on) {
    for (std::uint8_t sound : {1, 0}) {
        SCOPED_TRACE(int(sound));
        pc::install(&m);
        m.clear_recordings();
        shown.clear();
        sound_on = sound;
        // Page 1: PgUp, Up and an unrelated key; page 3: PgDn and Down.
        m.press(ext::pgup).press(ext::up).type("x");
        m.press(ext::pgdn).press(ext::pgdn);
        m.press(ext::pgdn).press(ext::down);
        EXPECT_FALSE(view());
        EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(m.text(67, 3, 5), "blz.3");
        const std::vector<test::tone_segment> tones = m.tones();
        if (sound == 1) {
            ASSERT_EQ(tones.size(), 5u);
            for (const auto& t : tones) {
                EXPECT_EQ(t.hz, 500u);
                EXPECT_EQ(t.duration_ms, 20u);
            }
        } else {
            EXPECT_TRUE(tones.empty());
        }
    }
}

TEST_F(page_viewer_test, esc_is_an_ordinary_key_and_every_opening_starts_at_the_callers_first_page) {
    escape_pressed = 1;  // left over from elsewhere: the page key read clears it
    m.press(ext::pgdn).esc();
    EXPECT_TRUE(view(2));
    EXPECT_EQ(escape_pressed, 0);
    m.esc();
    EXPECT_TRUE(view(2));
    m.esc();
    EXPECT_TRUE(view(1));
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 2, 1}));
}

TEST_F(page_viewer_test, draws_the_backdrop_footer_and_framed_page_window) {
    struct {
        const std::string& footer;
        const char* footer_text;
        pc::rect window;
    } cases[] = {
        {footer_a, "   [Esc] terug  [Page Down] volgende pagina  [Page Up] vorige pagina", {3, 2, 75, 24}},
        {footer_b, "   [Esc] terug   [Page Down] volgende pagina   [Page Up] vorige pagina", {4, 1, 76, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.footer_text);
        pc::install(&m);
        run([&] { page_viewer(test_text, c.footer, c.window, 1); });
        const int len = static_cast<int>(std::string(c.footer_text).size());
        EXPECT_EQ(m.text(3, 25, len), c.footer_text);
        EXPECT_EQ(m.attr(3, 25), 0x1E);  // yellow on blue
        EXPECT_EQ(m.attr(1, 1), 0x1E);
        EXPECT_EQ(m.attr(80, 24), 0x1E);
        const pc::rect w = c.window;
        EXPECT_EQ(m.ch(w.left, w.top), 201);
        EXPECT_EQ(m.ch(w.right, w.bottom), 188);
        EXPECT_EQ(m.bg(w.left, w.top), 3);
        EXPECT_EQ(m.bg(w.right, w.bottom), 3);
        EXPECT_EQ(m.bg(w.right + 1, w.bottom), 1);
        // The label at (65, 2) of the page window, dark grey on cyan.
        EXPECT_EQ(m.text(w.left + 64, w.top + 1, 5), "blz.1");
        EXPECT_EQ(m.attr(w.left + 64, w.top + 1), 0x38);
        EXPECT_EQ(m.text(w.left + 7, w.top + 4, 8), "pagina 1");
        EXPECT_EQ(m.attr(w.left + 7, w.top + 4), 0x30);
    }
}

}  // namespace
