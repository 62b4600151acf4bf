// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/screen_asserts.hpp"
#include "theory/theory.hpp"

namespace {

using test::ext;

using test::shows;

// Runs the study pages and the theory menu on the scripted machine, then compares what is left on
// the screen and in the tone record with literal text, colours and frequencies. Keys are queued
// before run, and the run ends when the program returns or asks for a key after the last one, so
// the checks see the screen it was waiting on. The tests steer the program through globals such as
// root_sign, sound_on and the two progress counters, which have to be set before the run that
// reads them.
class theory_test : public test::pc_test {
protected:
    // Opens the study pages and turns to `page`; the screen then waits on that page.
    void show(int page) {
        pc::install(&m);
        // The pages open on page 1, so page n takes n - 1 presses: none for page 1, five for page
        // 6.
        for (int i = 1; i < page; ++i) m.press(ext::pgdn);
        run(run_study_pages);
    }
};

// Only the foreground colour is kept per line; the page test supplies background 3 for all of
// them.
struct quoted_line {
    int page, col, row, fg;
    std::string text;  // UTF-8; √ stands for the chosen root sign
};

// The fixed lines of the six pages at their absolute screen positions (page window (4, 1, 76, 24)).
const std::vector<quoted_line> quoted_lines = {
    {1, 9, 2, 1, "   THEORIE      "},
    {1, 9, 3, 1, "═════════════"},
    {1, 9, 5, 1, "Wat is een tweedegraadsvergelijking?    "},
    {1, 9, 10, 0, "             ax² + bx + c = 0     "},
    {1, 9, 12, 1, "Voorbeeld   "},
    {1, 9, 19, 0, "     x maal x = 4    →    x² = 4   →   x² - 4 = 0 "},
    {2, 9, 3, 1, "Voorbeeld "},
    {2, 9, 7, 0, "                    x² - 5x + 6 = 0       "},
    {2, 9, 13, 0, "dan zien we dat   a = 1,  b = -5  en  c = 6 .               "},
    {2, 9, 17, 0, "                   x1 = 2    en   x2 = 3 .       "},
    {2, 9, 20, 0, "'komt er nul uit': 2² - 5.2 + 6 = 0  en 3² - 5.3 + 6 = 0 "},
    {3, 9, 4, 1, "Hoeveel oplossingen heeft een tweedegraadsvergelijking? "},
    {3, 9, 13, 1, "                  D = b² - 4ac   "},
    {3, 9, 15, 0, "Er geldt:"},
    {3, 9, 17, 0, "Als D > 0  dan zijn er 2 oplossingen;  "},
    {3, 9, 18, 0, "als D = 0  dan is er 1 oplossing;   "},
    {3, 9, 19, 0, "als D < 0  dan is er geen oplossing. "},
    {4, 9, 4, 1, "Voorbeelden                   "},
    {4, 9, 6, 0, "x² - 5x + 6 = 0 "},
    {4, 9, 7, 0, "D = b² - 4ac = (-5)²-4.1.6 = 1 > 0 "},
    {4, 9, 8, 0, "De vergelijking heeft 2 oplossingen. "},
    {4, 9, 11, 0, "4x² + 4x + 1 = 0  "},
    {4, 9, 12, 0, "D = 4² - 4.4.1 = 0  "},
    {4, 9, 13, 0, "De vergelijking heeft 1 oplossing.  "},
    {4, 9, 16, 0, "2x² + 2x + 4 = 0   "},
    {4, 9, 17, 0, "D = 2² - 4.2.4 = -28 < 0  "},
    {4, 9, 18, 0, "De vergelijking heeft geen oplossing."},
    {5, 9, 4, 1, "Hoe bereken je de oplossing(en)? "},
    {5, 9, 8, 1, "                  ABC-FORMULE   "},
    {5, 9, 14, 1, "         -b - √(b² - 4ac)               -b + √(b² - 4ac)    "},
    {5, 9, 15, 1, "   x1 = ─────────────────    "},
    {5, 38, 15, 0, "en"},
    {5, 40, 15, 1, "   x2 = ─────────────────     "},
    {5, 9, 16, 1, "               2a                             2a        "},
    {6, 9, 3, 1, "Voorbeeld    "},
    {6, 9, 5, 0, "Gegeven    x² - 5x + 6 = 0                 "},
    {6, 9, 7, 0, "Er geldt:  a = 1 ;  b = -5  en  c = 6 .       "},
    {6, 9, 9, 0, "             -b ± √(b² - 4ac)      5 ± √(25 - 24)  "},
    {6, 9, 10, 0, "    x1,2 =  ─────────────────  =  ───────────────  "},
    {6, 9, 11, 0, "                   2a                    2      "},
    {6, 9, 13, 0, "              5 ± 1     "},
    {6, 9, 14, 0, "    x1,2 =    ─────    "},
    {6, 9, 15, 0, "                2     "},
    {6, 9, 17, 0, "De oplossingen zijn dus:"},
    {6, 9, 19, 0, "              4                        6      "},
    {6, 9, 20, 0, "        x1 = ─── = 2     en      x2 = ─── = 3    "},
    {6, 9, 21, 0, "              2                        2          "},
    {6, 11, 23, 8, "                ---- laatste pagina ----   "},
};

// Counts copies of the string, not bytes, so a multi-byte glyph such as ═ repeats whole. Zero or a
// negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Works on its own copy of the text, so the table keeps its √ for the next sign.
std::string with_root(std::string text, const std::string& sign) {
    const std::string glyph = "√";
    // The search resumes behind the inserted sign. When the sign is √ itself, starting again at
    // the same place would find it forever.
    for (std::size_t at = text.find(glyph); at != std::string::npos; at = text.find(glyph, at + sign.size()))
        text.replace(at, glyph.size(), sign);
    return text;
}

TEST_F(theory_test, every_page_shows_its_fixed_lines_label_and_frame_for_both_root_signs) {
    for (std::uint8_t sign : {root_sign_glyph, std::uint8_t('V')}) {
        // Set before show, because the pages are drawn during that run.
        root_sign = sign;
        const std::string sign_text = sign == 'V' ? "V" : "√";
        for (int page = 1; page <= 6; ++page) {
            SCOPED_TRACE("page " + std::to_string(page) + " root " + sign_text);
            show(page);
            EXPECT_TRUE(shows(m, 68, 2, 8, 3, "blz." + std::to_string(page)));
            // The table holds all pages together, so each pass picks out the lines of its own
            // page.
            for (const quoted_line& q : quoted_lines)
                if (q.page == page) {
                    EXPECT_TRUE(shows(m, q.col, q.row, q.fg, 3, with_root(q.text, sign_text)));
                }
            // No line runs into the frame or up against it.
            EXPECT_EQ(m.text(4, 1, 73), "╔" + repeat("═", 71) + "╗");
            // The frame spans columns 4 to 76: one corner, 71 bars and one corner make 73 cells.
            EXPECT_EQ(m.text(4, 24, 73), "╚" + repeat("═", 71) + "╝");
            for (int row = 2; row <= 23; ++row) {
                // Two cells are read on each side: the bar and the blank next to it. A line that
                // is one cell too long would fill column 75 and fail here even with the bar at 76
                // intact.
                EXPECT_EQ(m.text(4, row, 2), "║ ") << row;
                EXPECT_EQ(m.text(75, row, 2), " ║") << row;
            }
            // Only the last page carries the marker.
            EXPECT_EQ(m.find("laatste pagina").second, page == 6 ? 23 : 0);
        }
    }
}

TEST_F(theory_test, the_v_note_on_page_5_appears_only_with_the_letter_v) {
    const std::string note = " (V = wortel uit, in Win9x en XP wat onduidelijk..) ";
    root_sign = 'V';
    show(5);
    const auto at = m.find(note);
    // Stops the test here if the note is missing, since the checks below use the column that was
    // found.
    ASSERT_EQ(at.second, 21);
    // It follows the row's last word directly, in black.
    EXPECT_NE(m.text(at.first - 1, 21, 1), " ");
    EXPECT_TRUE(shows(m, at.first, 21, 0, 3, note));

    root_sign = root_sign_glyph;
    show(5);
    // Row 0 means the text was not found; screen rows count from 1.
    EXPECT_EQ(m.find("wortel uit, in Win9x").second, 0);
    // The fixed lines of page 5 contain no capital V, so a hit would be a root still drawn as a
    // letter or a piece of the note.
    EXPECT_EQ(m.find("V").second, 0);
    // The note is plain ASCII, so its byte count is also its width in cells. The place it took in
    // the first run must now be blank.
    EXPECT_EQ(m.text(at.first, 21, static_cast<int>(note.size())), std::string(note.size(), ' '));
}

TEST_F(theory_test, first_and_last_page_refuse_the_missing_direction_with_a_beep) {
    sound_on = 1;
    // Two refusals on page 1, before any page has been turned.
    m.press(ext::pgup).press(ext::up);
    for (int i = 0; i < 5; ++i) m.press(ext::pgdn);
    // The five presses above lead from page 1 to page 6, so these two are refused there.
    m.press(ext::pgdn).press(ext::down);
    run(run_study_pages);
    EXPECT_EQ(m.text(68, 2, 5), "blz.6");
    // Four refused keys give four tones, starting at 0, 20, 40 and 60. They join without a gap, so
    // the page turns in between add neither sound nor time.
    EXPECT_EQ(m.tones(), (std::vector<test::tone_segment>{
                             {500, 0, 20}, {500, 20, 20}, {500, 40, 20}, {500, 60, 20}}));
}

// Menu lines at their absolute positions (window (15, 5, 65, 19)).
constexpr int menu_col = 16;
// The leading spaces belong to the text, which starts at the first column inside the frame.
const char* const item_1 = "        1   =  Theorie bestuderen";
const char* const item_2 = "        2   =  Theorie oefenen";
const char* const item_3 = "        3   =  Parabolaris afleiden";
const char* const esc_item = "      [Esc] =  Terugkeer naar het hoofdmenu";

// Colour 14 marks an open item and 7 a greyed one. The cases sit on both sides of each limit: 7
// and 8 for the quiz, 10 and 11 for the derivation. With 8/10 only the quiz is grey, which shows
// that the counters work separately.
TEST_F(theory_test, menu_greys_the_quiz_at_8_and_the_derivation_at_11) {
    struct {
        std::uint16_t quiz, derivation;
        int quiz_fg, derivation_fg;
    } cases[] = {{0, 0, 14, 14}, {8, 0, 7, 14}, {7, 11, 14, 7}, {8, 11, 7, 7}, {8, 10, 7, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quiz) + "/" + std::to_string(c.derivation));
        pc::install(&m);
        quiz_progress = c.quiz;
        derivation_progress = c.derivation;
        // No key is queued, so the run ends with the menu waiting for its first choice.
        run(run_theory);
        EXPECT_TRUE(shows(m, menu_col, 7, 14, 1, "        Kies: "));
        EXPECT_TRUE(shows(m, menu_col, 10, 14, 1, item_1));
        EXPECT_TRUE(shows(m, menu_col, 12, c.quiz_fg, 1, item_2));
        EXPECT_TRUE(shows(m, menu_col, 14, c.derivation_fg, 1, item_3));
        EXPECT_TRUE(shows(m, menu_col, 16, 14, 1, esc_item));
        // Codes 201 and 188 are ╔ and ╝ in code page 437, here at opposite corners of the menu
        // window.
        EXPECT_EQ(m.ch(15, 5), 201);
        EXPECT_EQ(m.ch(65, 19), 188);
    }
}

TEST_F(theory_test, esc_on_a_page_returns_to_the_menu_and_esc_at_the_menu_leaves) {
    // Study pages and back; the quiz left with Esc at its first question; the derivation declined at its start.
    m.type("1").press(ext::pgdn).esc();
    // Both choices come back to the menu, so the keys run out there and not inside the quiz or the
    // derivation.
    m.type("2").esc().type("3").type("N");
    run(run_theory);
    EXPECT_TRUE(shows(m, menu_col, 10, 14, 1, item_1));
    EXPECT_EQ(m.find("volgende pagina").second, 0);

    pc::install(&m);
    m.type("1").esc().esc();
    // A run also ends when the keys are used up, so its return proves nothing about the menu. The
    // flag is set only if run_theory itself came back.
    bool returned = false;
    run([&] {
        run_theory();
        returned = true;
    });
    EXPECT_TRUE(returned);
    // Both Escs were taken: the first left the study page, the second the menu.
    EXPECT_EQ(m.keys_left(), 0u);
    EXPECT_EQ(escape_pressed, 0);
}

TEST_F(theory_test, refused_menu_keys_beep_and_the_menu_stays) {
    sound_on = 1;
    m.type("4").press(ext::pgdn);
    run(run_theory);
    // The item is still there in its open colour, so none of the refused bytes left the menu or
    // opened a page.
    EXPECT_TRUE(shows(m, menu_col, 10, 14, 1, item_1));
    // 4 once; PgDn as a 0 and its scan code, since the menu takes no extended keys.
    EXPECT_EQ(m.tone_frequencies(), (std::vector<unsigned>{500, 500, 500}));
}

}  // namespace
