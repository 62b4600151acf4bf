// SPDX-License-Identifier: GPL-3.0-or-later
// A small program on the real terminal machine for the end-to-end tests: it shows
// decoded keys, sample colours, plays timed tones, ends with an error report or an
// exception, prints the score and derivation printouts on the real printer channel, and measures a
// recorded sound file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_state.hpp"
#include "game/printer_output.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "platform/terminal/terminal_app.hpp"
#include "theory/derivation.hpp"

namespace {

void write_at(int col, int row, const std::string& text) {
    pc::go_to(col, row);
    pc::put(text);
}

// Every key as the program reads it: [0,59] for an extended key, else [code]; q ends.
void show_keys() {
    pc::set_window(1, 1, 80, 25);
    pc::set_text_color(15);
    pc::clear_window();
    write_at(1, 1, "Toetsen (q stopt): even wachten");
    // Keys typed during a wait must still arrive afterwards.
    pc::wait_ms(500);
    write_at(1, 1, "Toetsen (q stopt): klaar         ");
    pc::set_window(1, 3, 80, 25);
    for (;;) {
        const std::uint8_t code = pc::read_console_key();
        if (code == 'q') pc::exit_program(0);
        // Bracketed, so that rows wrapped at column 80 join back without doubt.
        if (code == 0) {
            pc::put("[0," + std::to_string(pc::read_console_key()) + "]");
        } else {
            pc::put("[" + std::to_string(code) + "]");
        }
    }
}

// One sample row per attribute, the word after its hexadecimal value; the cursor shown at (5, 20).
void show_colours() {
    pc::set_window(1, 1, 80, 25);
    pc::set_text_attr(0x07);
    pc::clear_window();
    const int attrs[] = {0x1E, 0x4F, 0x8C, 0x07, 0x70, 0x08, 0x3F};
    int row = 2;
    for (int attr : attrs) {
        char label[8];
        std::snprintf(label, sizeof label, "%02X ", attr);
        pc::set_text_attr(0x07);
        write_at(1, row, label);
        pc::set_text_attr(static_cast<std::uint8_t>(attr));
        pc::put("kleur");
        ++row;
    }
    pc::set_text_attr(0x07);
    write_at(1, 12, "tekens: "_cp437 + "√ ² ═ ║ █ ▀ ▄ → é ☺"_cp437);
    pc::set_cursor_shape({6, 7});
    pc::go_to(5, 20);
    std::fprintf(stderr, "tussendoor naar stderr\n");
    for (;;)
        if (pc::read_console_key() == 'q') pc::exit_program(0);
}

void play(unsigned hz, unsigned ms) {
    pc::tone_on(hz);
    pc::wait_ms(ms);
    pc::tone_off();
}

void play_tones() {
    pc::set_window(1, 1, 80, 25);
    pc::clear_window();
    write_at(1, 1, "Tonen");
    pc::wait_ms(200);
    play(500, 20);
    pc::wait_ms(100);
    play(1000, 15);
    pc::wait_ms(100);
    play(750, 200);
    pc::wait_ms(250);
    write_at(1, 1, "Klaar");
    pc::exit_program(0);
}

// A tone, a silence long enough for the audio device to close, and a tone that opens it again.
void play_after_silence() {
    pc::set_window(1, 1, 80, 25);
    pc::clear_window();
    write_at(1, 1, "Stilte");
    play(500, 20);
    pc::wait_ms(3000);
    play(750, 50);
    pc::wait_ms(250);
    write_at(1, 1, "Klaar ");
    pc::exit_program(0);
}

// Tone segments in headerless S16LE mono PCM at 48 kHz: "hz ms" per segment.
int analyse(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    constexpr std::size_t gap = 48;  // 1 ms of silence ends a segment
    std::size_t i = 0;
    while (i < samples.size()) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        std::size_t end = i, quiet = 0, first_rise = 0, last_rise = 0, rises = 0;
        for (std::size_t k = i; k < samples.size() && quiet < gap; ++k) {
            if (samples[k] == 0) {
                ++quiet;
                continue;
            }
            quiet = 0;
            end = k + 1;
            if (k > i && samples[k] > 0 && samples[k - 1] < 0) {
                if (rises == 0) first_rise = k;
                last_rise = k;
                ++rises;
            }
        }
        const double hz = rises > 1 ? 48000.0 * static_cast<double>(rises - 1) / static_cast<double>(last_rise - first_rise) : 0;
        std::printf("%.0f %.1f\n", hz, static_cast<double>(end - i) / 48.0);
        i = end;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "keys";
    if (mode == "analyse" && argc > 2) return analyse(argv[2]);
    if (mode == "keys") return run_on_terminal(show_keys);
    if (mode == "colours") return run_on_terminal(show_colours);
    if (mode == "tones") return run_on_terminal(play_tones);
    if (mode == "silence") return run_on_terminal(play_after_silence);
    if (mode == "error")
        return run_on_terminal([] {
            write_at(1, 1, "Bijna fout");
            pc::wait_ms(300);
            pc::run_time_error(2, "Fout 2: toplijst.dat niet gevonden");
        });
    if (mode == "throw")
        return run_on_terminal([] {
            write_at(1, 1, "Bijna kapot");
            pc::wait_ms(300);
            throw std::runtime_error("kapot");
        });
    // The score printout of a game with this name and score, 65 min 7 s; then "terug" until q.
    if (mode == "printout" && argc > 3) {
        const std::string name = pc::to_cp437(argv[2]);
        const int score = std::atoi(argv[3]);
        return run_on_terminal([&] {
            game_state game;
            game.player_name = name;
            game.game_score = static_cast<std::int16_t>(score);
            print_score(game, 65, 7);
            pc::set_window(1, 1, 80, 25);
            pc::set_text_color(15);
            pc::set_background(0);
            pc::clear_window();
            write_at(1, 1, game.print_closed ? "terug, afgedrukt" : "terug, niet afgedrukt");
            while (pc::read_console_key() != 'q') {
            }
        });
    }
    // The derivation's printout: the ready check, the name, then the printout; "terug" until q.
    if (mode == "derivation")
        return run_on_terminal([] {
            const bool ready = printer_ready();
            if (ready) print_derivation();
            pc::set_window(1, 1, 80, 25);
            pc::set_text_color(15);
            pc::set_background(0);
            pc::clear_window();
            write_at(1, 1, ready ? "terug, afgedrukt" : "terug, niet afgedrukt");
            while (pc::read_console_key() != 'q') {
            }
        });
    std::fprintf(stderr, "gebruik: %s keys|colours|tones|silence|error|throw|printout NAAM SCORE|derivation|analyse FILE\n",
                 argv[0]);
    return 2;
}
