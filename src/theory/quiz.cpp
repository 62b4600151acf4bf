// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/quiz.hpp"

#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

using namespace colour;

// Runs a quiz of eight two-choice questions in one framed panel and keeps the score in two gauges.
// run_theory_quiz builds the question table, and for each question draws its lines, reads 1 or 2,
// writes the matching feedback in blue or red and waits for Enter; closing_screen then rates the
// total. Rows and columns are relative to the inner window that open_panel leaves current, so
// open_panel has to run before the gauges or any text is drawn.
constexpr char shade = static_cast<char>(177);
constexpr char block = static_cast<char>(219);
// In CP437 code 26 draws as an arrow to the right; in ASCII it is a control character.
constexpr char arrow = static_cast<char>(26);

struct text_line {
    int row;
    std::string text;  // CP437
};

// Each feedback list has a line on choose_row, at least as long as the prompt, so the verdict or
// explanation overwrites "Kies een antwoord." without a clear. Keep that when moving rows.
// right_key is the character '1' or '2', not a number.
struct question {
    std::vector<text_line> lines;  // the question and both answers
    int choose_row;
    std::uint8_t right_key;
    std::vector<text_line> right_feedback;
    std::vector<text_line> wrong_feedback;
};

// Built per run: two answers show the root sign the pupil chose.
std::vector<question> questions() {
    // One raw CP437 byte. It is joined to the strings after _cp437 has converted the literals
    // around it, so it does not go through that conversion itself.
    const std::string root(1, static_cast<char>(root_sign));
    // Shared by both feedback lists of the fifth question, which put two lines of their own on
    // rows 13 and 14 before it.
    const std::vector<text_line> x12_explained = {
        {15, "x1,2 betekent dat er twee oplossingen zijn: x1 en x2."},
        {16, "Is de discriminant nul, dan zijn x1 en x2 gelijk"},
        // Row 17 ends before the SCORE gauges, which start at column 47.
        {17, "en is er eigenlijk maar één oplossing."_cp437},
    };
    const std::vector<text_line> general_form = {
        {13, "ax² + bx + c = 0  is de algemene vorm van een"_cp437},
        {14, "tweedegraadsvergelijking."},
    };
    // Takes rows 12 to 16, so the verdict that goes before it moves up to row 11, and its long
    // last line still ends above the gauges, which begin on row 17.
    const std::vector<text_line> discriminant_rule = {
        {12, "De discriminant D bepaalt het aantal oplossingen van"},
        {13, "een tweedegraadsvergelijking:"},
        {14, "als D groter is dan nul, dan zijn er 2 oplossingen;"},
        {15, "als D gelijk is aan nul, dan is er 1 oplossing;"},
        {16, "als D kleiner is dan nul, dan is er geen reële oplossing."_cp437},
    };
    // head is a copy that grows by the tail, so the shared explanation stays intact for the other
    // answer.
    auto with = [](std::vector<text_line> head, const std::vector<text_line>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };

    // The table order is the order of asking. Its length is tied to other numbers: the gauges are
    // 8 cells wide, closing_screen compares with 8 for a perfect score, and theory_menu greys the
    // quiz at 8.
    return {
        {{{4, "Welke vergelijking is een tweedegraadsvergelijking?"},
          {7, "1:   3x² + 2x + 4 = 0"_cp437},
          {9, "2:   2x + 2 = 0 "}},
         12,
         '1',
         {{12, "Antwoord 1 is goed!"},
          {13, "3x² + 2x + 4 = 0   is een tweedegraadsvergelijking:"_cp437},
          {14, "er komt een term met x² in voor en geen hogere macht"_cp437},
          {15, "van x."}},
         {{12, "Antwoord 2 is fout!"},
          {13, "2x + 2 = 0  is een eerstegraadsvergelijking en geen "},
          {14, "tweedegraadsvergelijking, want er komt geen term met x²"_cp437},
          {15, "in voor."}}},

        {{{4, "De algemene vorm van een tweedegraadsvergelijking is:"},
          {7, "1:  dx² + cx² - bx - a = 0   "_cp437},
          {9, "2:  ax² + bx + c = 0     "_cp437}},
         12,
         '2',
         with({{12, "Antwoord 2 is goed!   "}}, general_form),
         with({{12, "Antwoord 1 is fout!   "}}, general_form)},

        {{{4, "Van de vergelijking  ax² + bx + c = 0  is de"_cp437},
          {5, "discriminant gelijk aan  "},
          {7, "1: D = " + root + "(b² - 4ac)    "_cp437},
          {9, "2: D = b² - 4ac    "_cp437}},
         12,
         '2',
         {{12, "Antwoord 2 is goed!   "}, {13, "De discriminant D = b² - 4ac . "_cp437}},
         {{12, "Antwoord 1 is fout!   "}, {13, "De discriminant D = b² - 4ac ."_cp437}}},

        {{{4, "De grootte van de discriminant D bepaalt "},
          {7, "1: hoe gemakkelijk een vergelijking is op te lossen   "},
          {9, "2: hoeveel oplossingen een tweedegraadsvergelijking heeft "}},
         12,
         '2',
         with({{11, "Antwoord 2 is goed!               "}}, discriminant_rule),
         with({{11, "Antwoord 1 is fout!  "}}, discriminant_rule)},

        // The three-line fractions push the answers and the prompt down.
        {{{3, "Van de vergelijking  ax² + bx + c = 0  is de oplossing "_cp437},
          {6, "            -b ± "_cp437 + root + "(b² - 4ac)     "_cp437},
          {7, "1:   x1,2 = ───────────────    "_cp437},
          {8, "                  2a         "},
          {10, "            -b ± (4ac - b²)  "_cp437},
          {11, "2:   x1,2 = ───────────────  "_cp437},
          {12, "                  2     "}},
         14,
         '1',
         with({{13, "Antwoord 1 is goed!     "}, {14, "Dit is de oplossing volgens de abc-formule."}},
              x12_explained),
         with({{13, "Antwoord 2 is fout! "}, {14, "Antwoord 1 is de oplossing volgens de abc-formule."}},
              x12_explained)},

        {{{4, "Voor de vergelijking  -3x² + 2x - 4 = 0   geldt"_cp437},
          {7, "1:  a = -4 ;  b = -3  en  c = 2"},
          {9, "2:  a = -3 ;  b = 2   en  c = -4 "}},
         12,
         '2',
         {{12, "Antwoord 2 is goed! "}, {13, std::string(50, ' ')}},
         {{12, "Antwoord 1 is fout! "},
          {13, "Vergelijk de coëfficiënten met die van de algemene"_cp437},
          {14, "vergelijking:  ax² + bx + c = 0 ."_cp437}}},

        {{{4, "Welke van onderstaande beweringen is juist?                "},
          {7, "1:  x = 1 is een oplossing van  x² + x - 6 = 0 "_cp437},
          {9, "2:  x = 2 is een oplossing van  x² + x - 6 = 0"_cp437}},
         12,
         '2',
         {{11, "Antwoord 2 is goed!"}, {12, "x = 2 invullen " + std::string(1, arrow) + "  2² + 2 - 6 = 0 "_cp437}},
         {{12, "Antwoord 1 is fout!    "},
          {13, "x = 1 invullen in de vergelijking geeft namelijk: "},
          {14, "1² + 1 - 6 = -4  "_cp437},
          {15, "x = 2 is wel een oplossing:  2² + 2 - 6 = 0  "_cp437}}},

        {{{4, "Welke van onderstaande beweringen is juist?                "},
          {7, "1:  x =  3  is een oplossing van  x² - x - 2 = 0 "_cp437},
          {9, "2:  x = -1  is een oplossing van  x² - x - 2 = 0"_cp437}},
         12,
         '2',
         {{12, "Antwoord 2 is goed!     "},
          {13, "x = -1 is een oplossing: (-1)² - (-1) - 2 = 0  "_cp437},
          {14, std::string(50, ' ')}},
         {{12, "Antwoord 1 is fout!         "},
          {13, "x = 3 invullen in de vergelijking geeft:       "},
          {14, "3² - 3 - 2 = 4  "_cp437},
          {15, "x = -1 is wel een oplossing: (-1)² - (-1) - 2 = 0 "_cp437}}},
    };
}

// Positions are inside the inner window; the counts are those before the current answer.
void draw_gauges(int right, int wrong) {
    write_at(55, 17, "SCORE");
    write_at(47, 18, "  Goed ");
    write_at(47, 19, "  Fout ");
    // Shade cells are laid over the full width first and blocks over the left part next: with
    // right = 3, columns 54 to 56 become solid and 57 to 61 stay shaded.
    write_at(54, 18, std::string(8, shade));
    write_at(54, 19, std::string(8, shade));
    pc::set_text_color(blue);
    // The count must not be negative, as the cast would turn it into a huge length; both counts
    // start at 0 and only go up.
    write_at(54, 18, std::string(static_cast<std::size_t>(right), block));
    pc::set_text_color(red);
    write_at(54, 19, std::string(static_cast<std::size_t>(wrong), block));
    // Whatever is written next takes the current colour, so the question text relies on black
    // being set here.
    pc::set_text_color(black);
}

// Blue screen with a footer, the framed cyan panel, and the inner window made current.
// The panel is cleared before its frame on the closing screen too: the frame keeps the colours of the
// cells beneath it, so it would otherwise stay yellow on blue around a blue strip.
void open_panel(const std::string& footer) {
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(blue);
    pc::set_text_color(yellow);
    pc::clear_window();
    write_at(4, 24, footer);
    open_framed_window({3, 2, 75, 23}, cyan, black);
    // The inner window is 68 columns by 19 rows, so the second gauge, on row 19, uses its last
    // row. Inner position (8, 4) is screen position (11, 6).
    pc::set_window(4, 3, 71, 21);
    pc::clear_window();
}

// Writes in the current text colour, which the caller sets first. Rows that are not in the list
// keep what they show.
void write_lines(const std::vector<text_line>& lines) {
    for (const text_line& l : lines) write_at(8, l.row, l.text);
}

// Picks one of three endings: 8 right refills the gauge and blinks a message until a key comes, 6
// or 7 gives a blue line with one tone, and 5 or fewer a red line with two tones.
void closing_screen(int right, int wrong) {
    open_panel("                  Druk op een toets           ");
    draw_gauges(right, wrong);
    if (right == 8) {
        // draw_gauges has just drawn this gauge full, so it is shaded again before the blocks
        // return one by one in columns 54 to 61, with the tone argument climbing from 300 to 1000.
        write_at(54, 18, std::string(8, shade));
        pc::set_text_color(blue);
        for (int i = 1; i <= 8; ++i) {
            write_at(53 + i, 18, std::string(1, block));
            sounded_wait(static_cast<unsigned>(100 * i + 200), 110);
        }
        write_at(8, 9, "Je hebt alle vragen goed beantwoord.");
        // Looks for a key once per cycle of 400 ms on and 200 ms off, so the loop ends with the
        // message blanked. The 14 blanks match the message's length.
        do {
            write_at(8, 6, "ALLES GOED!!! ");
            pc::wait_ms(400);
            write_at(8, 6, std::string(14, ' '));
            pc::wait_ms(200);
        } while (!pc::key_waiting());
    } else if (right >= 6) {
        pc::set_text_color(blue);
        write_at(8, 5, "Je hebt " + std::to_string(right) + " vragen goed beantwoord.");
        sounded_wait(800, 400);
    } else {
        pc::set_text_color(red);
        // Only 1 takes the singular; 0 goes with the plural.
        write_at(8, 5,
                 right == 1 ? std::string("Je hebt 1 vraag goed beantwoord.     ")
                            : "Je hebt " + std::to_string(right) + " vragen goed beantwoord.");
        for (int i = 0; i < 2; ++i) {
            sounded_wait(250, 600);
            pc::wait_ms(300);
        }
    }
    pc::set_text_color(black);
    hide_cursor();
    // Any key at all; after the blinking this takes the key that stopped it.
    pc::read_console_key();
    pc::clear_window();
}

}  // namespace

// progress drops to 0 at the start and then rises together with right. Esc at either wait returns
// at once, without the closing screen, and leaves the count so far; at the Enter wait the answer
// just given is already in it.
void run_theory_quiz(std::uint16_t& progress) {
    progress = 0;
    int right = 0;
    int wrong = 0;
    open_panel("        [Esc] terug       [Enter] volgende vraag");
    draw_gauges(right, wrong);
    const std::vector<question> all = questions();
    for (std::size_t n = 0; n < all.size(); ++n) {
        const question& q = all[n];
        // The first question finds the panel freshly opened with empty gauges. For later ones the
        // clear removes the old text and the gauges with it, so they are redrawn, and this is
        // where the last answer first shows in them.
        if (n > 0) {
            pc::clear_window();
            draw_gauges(right, wrong);
        }
        write_lines(q.lines);
        write_at(8, q.choose_row, n < 4 ? "Kies een antwoord. " : "Kies een antwoord.");
        hide_cursor();
        const std::uint8_t key = read_key(key_set{'1', '2'});
        // Has to come before the comparison with right_key, or an Esc would be counted as a wrong
        // answer.
        if (escape_pressed == 1) return;
        if (key == q.right_key) {
            pc::set_text_color(blue);
            write_lines(q.right_feedback);
            ++right;
            ++progress;
            sounded_wait(500, 100);
            sounded_wait(600, 100);
        } else {
            pc::set_text_color(red);
            write_lines(q.wrong_feedback);
            ++wrong;
            sounded_wait(250, 400);
        }
        pc::set_text_color(black);
        read_key(key_set{keys::enter});
        if (escape_pressed == 1) return;
    }
    closing_screen(right, wrong);
}
