// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory.hpp"

#include <string>

#include "platform/cp437.hpp"
#include "shell/kit.hpp"
#include "shell/practice.hpp"
#include "shell/state.hpp"
#include "theory/derivation.hpp"
#include "theory/quiz.hpp"

namespace {

using namespace colour;

// Study-page text starts at column 6 of the page window.
void line(int row, int color, const std::string& text) { put_at(6, row, color, text); }


// The page routines only write text: show_study_page has already called begin_page and waits for
// the key afterwards. The window is 73 columns wide (4 to 76), so from column 6 a row has room for
// 68 characters.
void page_1() {
    line(2, blue, "   THEORIE      ");
    // Character 205 is the CP437 double horizontal line. Thirteen of them fill columns 6 to 18,
    // three beyond the title's letters (9 to 15) on either side.
    line(3, blue, std::string(13, static_cast<char>(205)));
    line(5, blue, "Wat is een tweedegraadsvergelijking?    ");
    line(7, black, "Een tweedegraadsvergelijking is een wiskundige vergelijking");
    // ² is two bytes in UTF-8 but one in CP437, so literals with such signs need the _cp437 suffix
    // to keep one byte per screen cell; plain ASCII rows do without.
    line(8, black, "waarin x² voorkomt, maar geen hogere macht van x."_cp437);
    line(9, black, "De algemene vorm van zo'n vergelijking is:");
    line(10, black, "             ax² + bx + c = 0     "_cp437);
    line(12, blue, "Voorbeeld   ");
    line(14, black, "Een vierkant heeft een oppervlakte van 4 m²."_cp437);
    line(15, black, "Hoe lang is een zijde van dit vierkant?");
    line(16, black, "Noem de lengte van een zijde x. De oppervlakte is x maal x,");
    line(17, black, "dus je kunt deze vergelijking opstellen:");
    line(19, black, "     x maal x = 4    →    x² = 4   →   x² - 4 = 0 "_cp437);
    line(21, black, "Een oplossing (of wortel) van deze vergelijking is x = 2.");
    line(22, black, "Een zijde van het vierkant is dus 2 m lang.");
}

void page_2() {
    line(3, blue, "Voorbeeld ");
    line(5, black, "Een ander voorbeeld van een tweedegraadsvergelijking is");
    line(7, black, "                    x² - 5x + 6 = 0       "_cp437);
    line(9, black, "Vergelijken we deze vergelijking met de algemene");
    line(10, black, "tweedegraadsvergelijking");
    line(11, black, "                    ax² + bx + c = 0"_cp437);
    line(13, black, "dan zien we dat   a = 1,  b = -5  en  c = 6 .               ");
    line(15, black, "De oplossingen van deze vergelijking zijn");
    line(17, black, "                   x1 = 2    en   x2 = 3 .       ");
    line(19, black, "Vul je deze waarden van x in de vergelijking in, dan");
    // The dot is a multiplication sign here: 4 - 10 + 6 = 0 and 9 - 15 + 6 = 0.
    line(20, black, "'komt er nul uit': 2² - 5.2 + 6 = 0  en 3² - 5.3 + 6 = 0 "_cp437);
}

void page_3() {
    line(4, blue, "Hoeveel oplossingen heeft een tweedegraadsvergelijking? ");
    line(6, black, "Het aantal oplossingen van een tweedegraadsvergelijking hangt af");
    line(7, black, "van de grootte van de discriminant.");
    line(8, black, "Van de algemene tweedegraadsvergelijking");
    line(9, black, "                  ax² + bx + c = 0"_cp437);
    line(11, black, "is de discriminant D gelijk aan:");
    line(13, blue, "                  D = b² - 4ac   "_cp437);
    line(15, black, "Er geldt:");
    line(17, black, "Als D > 0  dan zijn er 2 oplossingen;  ");
    line(18, black, "als D = 0  dan is er 1 oplossing;   ");
    line(19, black, "als D < 0  dan is er geen oplossing. ");
}

// One equation for each case of page 3's rule, with D = 25 - 24 = 1, D = 16 - 16 = 0 and D = 4 -
// 32 = -28.
void page_4() {
    line(4, blue, "Voorbeelden                   ");
    line(6, black, "x² - 5x + 6 = 0 "_cp437);
    line(7, black, "D = b² - 4ac = (-5)²-4.1.6 = 1 > 0 "_cp437);
    line(8, black, "De vergelijking heeft 2 oplossingen. ");
    line(11, black, "4x² + 4x + 1 = 0  "_cp437);
    line(12, black, "D = 4² - 4.4.1 = 0  "_cp437);
    line(13, black, "De vergelijking heeft 1 oplossing.  ");
    line(16, black, "2x² + 2x + 4 = 0   "_cp437);
    line(17, black, "D = 2² - 4.2.4 = -28 < 0  "_cp437);
    line(18, black, "De vergelijking heeft geen oplossing.");
}

void page_5() {
    line(4, blue, "Hoe bereken je de oplossing(en)? ");
    line(6, black, "Een tweedegraadsvergelijking kun je oplossen met de");
    line(8, blue, "                  ABC-FORMULE   ");
    line(10, black, "De vergelijking    ax² + bx + c = 0"_cp437);
    line(12, black, "heeft als oplossingen:");
    // The root sign is fetched at each drawing, so the page follows the current choice. The
    // spacing counts on a sign one cell wide: each numerator then ends above the last cell of its
    // 17-cell bar.
    line(14, blue, "         -b - " + root_text() + "(b² - 4ac)               -b + "_cp437 + root_text() + "(b² - 4ac)    "_cp437);
    line(15, blue, "   x1 = ─────────────────    en   x2 = ─────────────────     "_cp437);
    // Rewrites in black the "en" that the blue row above has just put at the same place (column 6
    // plus 29 characters), so it has to come after that row.
    put_at(35, 15, black, "en");
    line(16, blue, "               2a                             2a        ");
    line(19, black, "Als b² - 4ac < 0 is, dan is er duidelijk geen oplossing,"_cp437);
    line(20, black, "want de wortel uit een negatief getal");
    // Must stay the last row written: the note for V has no position of its own and continues at
    // the cursor, right behind this text.
    line(21, black, "bestaat niet.");
    // Some displays draw the root sign badly; who chose V is told what it means.
    if (root_sign == 'V') pc::put(" (" + root_text() + " = wortel uit, in Win9x en XP wat onduidelijk..) ");
}

// Works out page 2's equation with page 5's formula: -b = 5 and D = 25 - 24 = 1, so (5 ± 1) / 2
// gives 4 / 2 = 2 and 6 / 2 = 3.
void page_6() {
    line(3, blue, "Voorbeeld    ");
    line(5, black, "Gegeven    x² - 5x + 6 = 0                 "_cp437);
    line(7, black, "Er geldt:  a = 1 ;  b = -5  en  c = 6 .       ");
    line(9, black, "             -b ± "_cp437 + root_text() + "(b² - 4ac)      5 ± "_cp437 + root_text() + "(25 - 24)  ");
    line(10, black, "    x1,2 =  ─────────────────  =  ───────────────  "_cp437);
    line(11, black, "                   2a                    2      ");
    line(13, black, "              5 ± 1     "_cp437);
    line(14, black, "    x1,2 =    ─────    "_cp437);
    line(15, black, "                2     ");
    line(17, black, "De oplossingen zijn dus:");
    line(19, black, "              4                        6      ");
    line(20, black, "        x1 = ─── = 2     en      x2 = ─── = 3    "_cp437);
    line(21, black, "              2                        2          ");
    // The last-page mark is fixed text of this page; adding a page means moving it, besides
    // extending the switch and study_page_count.
    put_at(8, 23, dark_grey, "                ---- laatste pagina ----   ");
}

}  // namespace

// The viewer reaches this through study_pages. A page number outside 1 to 6 gets the heading
// without text and still waits for a key.
void show_study_page(std::uint16_t page, std::uint8_t& key) {
    begin_page("blz." + std::to_string(page));
    switch (page) {
    case 1: page_1(); break;
    case 2: page_2(); break;
    case 3: page_3(); break;
    case 4: page_4(); break;
    case 5: page_5(); break;
    case 6: page_6(); break;
    default: break;
    }
    // Read only once the page is complete. The key goes back to the caller through the reference;
    // page is a copy, so turning pages is left to the caller.
    key = read_page_key(page, study_page_count);
}

void run_study_pages() { page_viewer(study_pages, footer_b, study_page_window, 1); }

// Draws everything anew on each call, so the colours of choices 2 and 3 show the progress made in
// the activity just left.
std::uint8_t theory_menu() {
    fill_background();
    open_framed_window({15, 5, 65, 19});
    write_at(2, 3, "        Kies: ");
    write_at(2, 6, "        1   =  Theorie bestuderen");
    // An activity done without a fault is greyed, but can still be chosen.
    pc::set_text_color(quiz_progress == 8 ? light_grey : yellow);
    write_at(2, 8, "        2   =  Theorie oefenen");
    // A new derivation run resets the progress, so this choice turns yellow again until all eleven
    // steps have been right once more.
    pc::set_text_color(derivation_progress == 11 ? light_grey : yellow);
    write_at(2, 10, "        3   =  Parabolaris afleiden");
    // write_at takes no colour and uses the one set last; without this the Esc row would be grey
    // after a finished derivation.
    pc::set_text_color(yellow);
    write_at(2, 12, "      [Esc] =  Terugkeer naar het hoofdmenu");
    hide_cursor();
    show_hand_in_notice();
    // The key set limits the answer to these four, so Esc is what reaches the default branch in
    // run_theory.
    return read_key(key_set{keys::esc, '1', '2', '3'});
}

// Each activity returns here and the menu is shown again; only the default branch leaves the loop.
void run_theory() {
    for (;;) {
        switch (theory_menu()) {
        case '1': run_study_pages(); break;
        // quiz_progress goes in by reference, so the score of a quiz left halfway also reaches the
        // menu: 5 right stays yellow, 8 turns grey.
        case '2': run_practice(practice_kind::quiz, [] { run_theory_quiz(quiz_progress); }); break;
        case '3': run_practice(practice_kind::derivation, [] { run_derivation(); }); break;
        default: return;
        }
    }
}
