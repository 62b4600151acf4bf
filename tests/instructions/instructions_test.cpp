// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "instructions/instructions.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/screen_asserts.hpp"

namespace {

using test::ext;

using test::shows;

// Appends whole strings, so a character that takes several bytes, such as "═", can be repeated;
// the std::string(n, c) constructor repeats just a single char. Zero or a negative n gives an
// empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Submenu lines at their absolute positions (window (15, 6, 65, 18)).
const char* const kies = "        Kies: ";
const char* const item_1 = "        1   =  Werking programma";
const char* const item_2 = "        2   =  Informatie";
const char* const esc_item = "      [Esc] =  Terugkeer naar het hoofdmenu";

// Tests queue keys on m first and then call run(), so every key a run needs must be waiting before
// it starts.
class instructions_test : public test::pc_test {
protected:
    // Opens text `choice` from the submenu and turns to `page`.
    void show(const char* choice, int page) {
        pc::install(&m);
        m.type(choice);
        // A text opens on page 1, so that page needs no extra key and any value other than 2 also
        // stays there.
        if (page == 2) m.press(ext::pgdn);
        run(run_instructions);
    }
    // Judges by the first menu item alone, at the column, row and colours that the submenu test
    // checks.
    bool submenu_showing() const { return shows(m, 16, 11, 14, 1, item_1); }
};

TEST_F(instructions_test, submenu_lines_in_yellow_on_blue) {
    run(run_instructions);
    EXPECT_TRUE(shows(m, 16, 8, 14, 1, kies));
    EXPECT_TRUE(shows(m, 16, 11, 14, 1, item_1));
    EXPECT_TRUE(shows(m, 16, 13, 14, 1, item_2));
    EXPECT_TRUE(shows(m, 16, 15, 14, 1, esc_item));
    // Codes 201 and 188 are "╔" and "╝" in code page 437, so these two cells pin the top left and
    // bottom right corners of the window.
    EXPECT_EQ(m.ch(15, 6), 201);
    EXPECT_EQ(m.ch(65, 18), 188);
}

// One expected line: the key that opens the text, its page, and the column, row and foreground
// colour of its first character. The background is not stored because the page test uses 3 for
// each entry. Spaces inside text are part of the expectation: the 19-character heading "  WERKING
// PROGRAMMA" gets 37 more to reach 56.
struct quoted_line {
    const char* text_choice;
    int page, col, row, fg;
    std::string text;
};

// The fixed lines at absolute positions (page window (3, 2, 75, 24)).
const std::vector<quoted_line> quoted_lines = {
    {"1", 1, 67, 3, 8, "blz.1"},
    {"1", 1, 10, 4, 1, "  WERKING PROGRAMMA" + std::string(56 - 19, ' ')},
    {"1", 1, 10, 5, 1, repeat("═", 24)},
    {"1", 1, 10, 7, 0, "In dit programma leer  je  spelenderwijs  tweedegraads-  "},
    {"1", 1, 10, 11, 1, "Menukeus 2 = Theorie"},
    {"1", 1, 10, 15, 1, "Menukeus 3 = Oefenen "},
    {"1", 2, 67, 3, 8, "blz.2 "},
    {"1", 2, 10, 6, 1, "Menukeus 4 = Spelen voor een score "},
    {"1", 2, 10, 14, 1, "Menukeus 9 = Einde programma"},
    {"1", 2, 10, 16, 0, "Opmerking: "},
    {"1", 2, 10, 21, 8, "             ---- laatste pagina ----"},
    {"2", 1, 67, 3, 8, "blz.1"},
    {"2", 1, 10, 4, 1, "Parabolaris versie 1.01 n"},
    {"2", 1, 10, 6, 0, "De auteur bedankt u voor de aanschaf van dit programma. "},
    {"2", 2, 67, 3, 8, "blz.2 "},
    {"2", 2, 10, 22, 0, "             ---- laatste pagina ----"},
};

TEST_F(instructions_test, pages_show_their_fixed_lines_labels_markers_and_frames) {
    for (const char* choice : {"1", "2"}) {
        for (int page = 1; page <= 2; ++page) {
            SCOPED_TRACE(std::string("text ") + choice + " page " + std::to_string(page));
            show(choice, page);
            for (const quoted_line& q : quoted_lines) {
                // Wrapping choice in a std::string compares characters; comparing two const char*
                // values would compare addresses.
                if (q.text_choice == std::string(choice) && q.page == page) {
                    EXPECT_TRUE(shows(m, q.col, q.row, q.fg, 3, q.text));
                }
            }
            // The second value from find() is the row, with 0 meaning not found. Page 1 must
            // therefore give 0, and page 2 gives row 21 for text 1 and row 22 for text 2.
            EXPECT_EQ(m.find("laatste pagina").second, page == 2 ? (choice == std::string("1") ? 21 : 22) : 0);
            // No body line runs into the frame or up against it.
            EXPECT_EQ(m.text(3, 2, 73), "╔" + repeat("═", 71) + "╗");
            EXPECT_EQ(m.text(3, 24, 73), "╚" + repeat("═", 71) + "╝");
            // Rows 3 to 23 lie between the borders on rows 2 and 24. Each must have a blank cell
            // beside the frame, in columns 4 and 74.
            for (int row = 3; row <= 23; ++row) {
                EXPECT_EQ(m.text(3, row, 2), "║ ") << row;
                EXPECT_EQ(m.text(74, row, 2), " ║") << row;
            }
            EXPECT_TRUE(shows(m, 3, 25, 14, 1, "   [Esc] terug  [Page Down] volgende pagina  [Page Up] vorige pagina"));
        }
    }
}

TEST_F(instructions_test, the_makers_contact_details_are_fictitious) {
    // Web and e-mail addresses under the reserved example.nl, telephone numbers in the 555-01xx range.
    show("2", 2);
    // A number is a digit, at least five digits, spaces or hyphens, and a digit again, so at least
    // seven characters; "1.01" does not count.
    const std::regex address(R"([^ ]*(@|www\.)[^ ]*)"), number(R"(\d[\d -]{5,}\d)");
    // Used with regex_match, so the whole find must fit: "555-0123" passes, while a longer number
    // containing it fails.
    const std::regex fictitious_address(R"(.*\.example\.nl)"), fictitious_number(R"(555-01\d\d)");
    int addresses = 0, numbers = 0;
    for (int row = 3; row <= 23; ++row) {
        const std::string text = m.text(4, row, 71);
        for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it, ++addresses)
            EXPECT_TRUE(std::regex_match(it->str(), fictitious_address)) << it->str();
        for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it, ++numbers)
            EXPECT_TRUE(std::regex_match(it->str(), fictitious_number)) << it->str();
    }
    // Exact counts keep the test from passing when the loops find nothing to check.
    EXPECT_EQ(addresses, 2);
    EXPECT_EQ(numbers, 2);
}

TEST_F(instructions_test, page_keys_beep_past_either_end_and_esc_goes_back_level_by_level) {
    sound_on = 1;
    for (const char* choice : {"1", "2"}) {
        SCOPED_TRACE(choice);
        pc::install(&m);
        // Without this, the tones of the first text would still count in the second pass, giving 8
        // where 4 are expected.
        m.clear_recordings();
        // PgUp and Up beep on page 1, Down turns to page 2 without a tone, PgDn and Down beep
        // there, and Esc closes the text.
        m.type(choice).press(ext::pgup).press(ext::up).press(ext::down).press(ext::pgdn).press(ext::down).esc();
        run(run_instructions);
        // PgUp and Up on page 1, PgDn and Down on page 2.
        const auto tones = m.tones();
        ASSERT_EQ(tones.size(), 4u);
        for (const auto& t : tones) {
            EXPECT_EQ(t.hz, 500u);
            EXPECT_EQ(t.duration_ms, 20u);
        }
        EXPECT_TRUE(submenu_showing());
        EXPECT_EQ(m.find("volgende pagina").second, 0);
    }
    // Esc in a text leads to the submenu; Esc there leaves; the text starts at page 1 again.
    pc::install(&m);
    m.type("1").press(ext::pgdn).esc().type("1");
    run(run_instructions);
    EXPECT_EQ(m.text(67, 3, 5), "blz.1");
    pc::install(&m);
    m.type("2").esc().esc();
    // run() can also come back while run_instructions is still waiting for a key, as in the runs
    // above, so only this flag shows that it really returned.
    bool returned = false;
    run([&] {
        run_instructions();
        returned = true;
    });
    EXPECT_TRUE(returned);
    // Both Esc presses must be used up: one for the text, one for the submenu.
    EXPECT_EQ(m.keys_left(), 0u);
    EXPECT_EQ(escape_pressed, 0);
}

}  // namespace
