// SPDX-License-Identifier: GPL-3.0-or-later
#include "instructions/instructions.hpp"

#include <algorithm>
#include <string>

#include "platform/cp437.hpp"
#include "shell/kit.hpp"

namespace {

using namespace colour;

// Body text starts at column 8 of the page window.
void line(int row, int color, const std::string& text) { put_at(8, row, color, text); }

// Pads with spaces up to width and leaves longer text whole. "  WERKING PROGRAMMA" has 19
// characters, so a width of 56 adds 37 spaces.
std::string padded(std::string text, std::size_t width) {
    // A plain resize(width) would cut off text longer than width; taking the larger of the two
    // sizes prevents that.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// Every page other than 1 gets the second label, matching the if/else in the two show functions,
// which draw the second page for every number but 1.
const char* page_label(std::uint16_t page) { return page == 1 ? "blz.1" : "blz.2 "; }

// Draws only the body. The label, and the wait for a key afterwards, belong to show_working_page.
// Line breaks are made by hand, one call to a row, so a longer sentence means dividing the rows
// again.
void working_page_1() {
    line(3, blue, padded("  WERKING PROGRAMMA", 56));
    // The count and the character go in round brackets: 24 copies of one byte. The cast is there
    // because 205 lies outside the range of a signed char; the byte itself stays the same.
    line(4, blue, std::string(24, static_cast<char>(205)));
    line(6, black, "In dit programma leer  je  spelenderwijs  tweedegraads-  ");
    line(7, black, "vergelijkingen oplossen met behulp van de abc-formule. In het");
    line(8, black, "hoofdmenu kun je kiezen uit de volgende mogelijkheden.");
    line(10, blue, "Menukeus 2 = Theorie");
    line(11, black, "Hier bestudeer en oefen je de theorie en kun je de abc-formule");
    line(12, black, "stap voor stap afleiden (dat laatste is voor liefhebbers).");
    line(14, blue, "Menukeus 3 = Oefenen ");
    line(15, black, "Er zijn drie oefeningen. In oefening 1 leer je hoe de");
    line(16, black, "abc-formule eruitziet. In oefening 2 oefen je het berekenen van");
    line(17, black, "de discriminant en het bepalen van het aantal oplossingen. In");
    line(18, black, "oefening 3 leer je een tweedegraadsvergelijking oplossen met");
    line(19, black, "de abc-formule.");
    line(20, black, "Tijdens de oefeningen geeft [F1] wat hulp; van daaruit kun je");
    line(21, black, "ook terug naar de theorie.");
}

// Rows are chosen separately for each page; nothing carries over from the first one.
void working_page_2() {
    line(5, blue, "Menukeus 4 = Spelen voor een score ");
    line(6, black, "De computer test hoe goed je met de abc-formule overweg kunt.");
    line(7, black, "Aan het eind wordt een eindscore berekend uit het aantal goede");
    line(8, black, "antwoorden en de tijd die je nodig had. Met een hoge eindscore");
    line(9, black, "kom je in de lijst van beste spelers. Heb je alle vragen goed");
    line(10, black, "beantwoord, dan kun je je score ook afdrukken.");
    line(13, blue, "Menukeus 9 = Einde programma");
    line(15, black, "Opmerking: ");
    line(16, black, "Je kunt altijd stoppen en teruggaan naar het hoofdmenu. Druk");
    // The only row of this page with letters outside ASCII, hence the conversion. The other
    // strings have the same bytes in CP437 and can go to the screen as they are.
    line(17, black, "daarvoor één keer of een paar keer op [Esc]."_cp437);
    line(20, dark_grey, "             ---- laatste pagina ----");
}

// The product names are padded to 13 characters. Starting at column 8 they fill columns 8 to 20,
// so the descriptions begin at column 21. A name longer than 13 characters would be overwritten by
// its description.
void information_page_1() {
    line(3, blue, "Parabolaris versie 1.01 n");
    line(5, black, "De auteur bedankt u voor de aanschaf van dit programma. ");
    line(6, black, "U mag het programma gebruiken op de computers van uw school en");
    line(7, black, "bij u thuis. Het is niet toegestaan het te verkopen, te verhuren");
    line(8, black, "of zonder toestemming van de maker aan anderen door te geven.");
    line(9, black, "Het programma is met zorg gemaakt, maar de maker is niet");
    line(10, black, "aansprakelijk voor schade die door het gebruik ervan ontstaat.");
    line(12, black, "Van dezelfde maker zijn ook verkrijgbaar:");
    line(14, blue, "Breukenbrug  ");
    put_at(21, 14, black, " rekenen met breuken: vereenvoudigen, optellen,");
    put_at(21, 15, black, " aftrekken, vermenigvuldigen en delen.");
    line(17, blue, "Procentenpad ");
    put_at(21, 17, black, " procenten, rente en korting in vragen uit het");
    put_at(21, 18, black, " dagelijks leven.");
    line(20, blue, "Lineaxis     ");
    put_at(21, 20, black, " lineaire vergelijkingen en hun grafieken, met");
    put_at(21, 21, black, " een assenstelsel op het scherm.");
}

// The four contact rows have a blue label and a black value. The labels are all 13 characters
// long, which lines the values up.
void information_page_2() {
    line(4, black, "Voor vragen, opmerkingen en bestellingen kunt u terecht bij:");
    line(6, blue, "Kwadratix Leermiddelen");
    line(7, black, "Parabolenlaan 12");
    line(8, black, "9999 ZZ  Formuledam");
    line(10, blue, "Telefoon   : ");
    // pc::put takes no position: the value continues where the label left the cursor. Only the
    // colour may change between the two calls; other output there would move the value.
    pc::set_text_color(black);
    pc::put("555-0123");
    line(11, blue, "Helpdesk   : ");
    pc::set_text_color(black);
    pc::put("555-0124 (op schooldagen van 9.00 tot 16.00 uur)");
    line(12, blue, "Internet   : ");
    pc::set_text_color(black);
    pc::put("www.kwadratix.example.nl");
    line(13, blue, "E-mail     : ");
    pc::set_text_color(black);
    pc::put("info@kwadratix.example.nl");
    line(15, black, "Is ons adres veranderd? Zoek dan met een zoekmachine naar");
    line(16, black, "\"Kwadratix Leermiddelen\".");
    line(21, black, "             ---- laatste pagina ----");
}

}  // namespace

// Has the signature that paged_text expects, so that page_viewer can call it for each page. The
// key read at the end goes back through the reference.
void show_working_page(std::uint16_t page, std::uint8_t& key) {
    begin_page(page_label(page));
    if (page == 1) working_page_1();
    else working_page_2();
    // The page count comes from the same working_text entry that the viewer is given, so the two
    // cannot differ. Raising the count alone is not enough: with 3 pages, page 3 would show the
    // text of page 2 until the if/else above gets a branch for it.
    key = read_page_key(page, working_text.page_count);
}

// Works like show_working_page, but takes its count from information_text; the two texts can grow
// independently.
void show_information_page(std::uint16_t page, std::uint8_t& key) {
    begin_page(page_label(page));
    if (page == 1) information_page_1();
    else information_page_2();
    key = read_page_key(page, information_text.page_count);
}

// Paints the whole screen again on every call, because a text viewed in between has drawn over the
// menu. The positions count from the corner of the framed window, not of the screen.
std::uint8_t instructions_menu() {
    fill_background();
    open_framed_window({15, 6, 65, 18});
    write_at(2, 3, "        Kies: ");
    write_at(2, 6, "        1   =  Werking programma");
    write_at(2, 8, "        2   =  Informatie");
    write_at(2, 10, "      [Esc] =  Terugkeer naar het hoofdmenu");
    hide_cursor();
    return read_key(key_set{keys::esc, '1', '2'});
}

// A break leaves only the switch, so after either text the loop shows the submenu again. Esc is
// the one accepted key without a case of its own and reaches the default, which ends the loop.
void run_instructions() {
    for (;;) {
        switch (instructions_menu()) {
        case '1': page_viewer(working_text, footer_a, instruction_page_window, 1); break;
        case '2': page_viewer(information_text, footer_a, instruction_page_window, 1); break;
        default: return;
        }
    }
}
