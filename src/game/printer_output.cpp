// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/printer_output.hpp"

#include <string>

#include "platform/pc.hpp"
#include "shell/kit.hpp"

namespace {

// Prints a game's score line by line and treats a failed write as fatal, except in the opening
// probe, whose failure only brings up a message box. The closing line also ends the print job, so
// it has to come last.
const std::string line_end = "\r\n";

[[noreturn]] void printer_failed(int result) {
    pc::run_time_error(result, "Fout " + std::to_string(result) +
                                   ": de printer kon niet verder afdrukken (de printer staat uit, is niet "
                                   "aangesloten of gaf een fout). De afdruk is niet gemaakt.");
}

}  // namespace

// The probe really prints, so each call adds a line to the paper.
bool printer_ready() { return pc::printer_write(" " + line_end) == 0; }

void print_line(std::string_view cp437_text) {
    // Text and line end go out in one write, so a single result covers both.
    std::string line(cp437_text);
    line += line_end;
    const int result = pc::printer_write(line);
    if (result != 0) printer_failed(result);
}

void print_closing_line(const pc::clock_moment& when) {
    const auto n = [](int value) { return std::to_string(value); };
    // The blank after the last \x01 also ends the escape; a hex digit there would be read as part
    // of it.
    print_line("\x01\x01\x01   " + n(when.date.day) + "-" + n(when.date.month) + "-" + n(when.date.year) + "     " +
               n(when.time.hour) + ":" + n(when.time.minute) + " h");
    const int result = pc::printer_end_job();
    if (result != 0) printer_failed(result);
}

void print_closing_line() { print_closing_line(pc::clock_now()); }

namespace {

constexpr pc::rect message_box{14, 6, 64, 19};

void show_not_ready() {
    fill_background();
    show_game_title();
    open_framed_window(message_box, colour::red, colour::black);
    write_at(5, 6, "  Er is geen printer aangesloten, of");
    write_at(5, 7, "  de printer is niet aangezet!");
    write_at(5, 10, "  Druk op een toets.");
    hide_cursor();
    wait_any_key();
}

}  // namespace

void print_score(game_state& game, int play_minutes, int play_seconds) {
    if (!printer_ready()) {
        show_not_ready();
        return;
    }
    // Set only after the probe succeeds: a printer that is off leaves choice 2 in the end menu for
    // another try, while a started printout removes it.
    game.print_closed = true;
    fill_background();
    show_game_title();
    open_framed_window(message_box);
    write_at(3, 4, " Je eindscore en je naam worden nu uitgeprint.");
    hide_cursor();
    // Read before the first line is sent, so the closing line carries the time the printout began.
    const pc::clock_moment when = pc::clock_now();

    const std::string stars(80, '*');
    print_line(stars + "*");
    print_line(stars + "*");
    // 18 stars, 17 characters of title and 45 stars make 80, the width of the star lines below.
    print_line(std::string(18, '*') + "    PARABOLARIS  " + std::string(45, '*'));
    print_line(stars);
    print_line(stars);
    print_line("***");
    // True only because end_menu withholds the printout once error_count is 1 or more; another
    // caller has to check that itself.
    print_line("*** " + game.player_name + " heeft alles goed beantwoord!  ");
    print_line("***");
    // The score already includes the 70 bonus points, which show_result adds before the end menu
    // opens.
    print_line("*** eindscore:  " + std::to_string(game.game_score) + "  punten");
    print_line("***");
    print_line("*** speelduur:  " + std::to_string(play_minutes) + " min  en  " + std::to_string(play_seconds) +
               "  seconden ");
    print_line("***");
    for (int i = 0; i < 5; ++i) print_line(stars);
    print_closing_line(when);

    write_at(3, 10, "          Druk op [Enter]");
    hide_cursor();
    read_key(key_set{keys::enter});
}
