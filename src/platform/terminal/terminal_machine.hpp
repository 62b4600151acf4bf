// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's hardware on a real terminal: screen and keys through curses, the speaker
// through SDL, waits that sleep in the kernel, the system's local time, printing
// through the system's print service.
#pragma once
#include <array>
#include <deque>

#include "platform/machine.hpp"
#include "platform/terminal/cups_printer.hpp"
#include "platform/terminal/sdl_speaker.hpp"
#include "platform/terminal/terminal_guard.hpp"
#include "platform/terminal/terminal_screen.hpp"

namespace term {

class terminal_machine final : public pc::machine {
public:
    terminal_machine(terminal_screen& screen, sdl_speaker& speaker);

    void present(const pc::screen_view& view) override;
    pc::key_event wait_key() override;
    bool key_ready() override;
    void speaker(unsigned tone_hz) override;
    void sleep_ms(unsigned wait_ms) override;
    void bell() override;
    pc::clock_reading now() override;
    int printer_write(const std::uint8_t* bytes, std::size_t count) override { return printer_.write(bytes, count); }
    // The printout goes out here, which may take a few seconds: the screen saying so is shown first.
    int printer_end_job() override {
        show_presented();
        return printer_.end_job();
    }

private:
    // Acts on what the signal handlers reported: resize, suspend, continue.
    void service();
    // Moves every typed key into the queue; drops them while the window is too small.
    void collect_keys();
    // Sleeps in poll() until the self-pipe (and, with keys, the terminal) has input or
    // timeout_ns passes (negative: no timeout).
    void wait_for_input(long long timeout_ns, bool keys);

    // Draws the last presented screen if it is not on the terminal yet.
    void show_presented();

    terminal_screen& screen_;
    // The screen as last presented. A sleep draws it at once, a wait for a key when no key
    // is queued, a look for keys once it has waited a frame's time: states the program
    // passes through on its way to the next wait are not sent, while a loop that only looks
    // for keys still animates.
    std::array<std::uint8_t, pc::video_bytes> presented_{};
    pc::screen_view presented_view_{};
    bool presented_pending_ = false;
    long long presented_at_ns_ = 0;
    sdl_speaker& speaker_;
    // Keys typed while the program was busy.
    std::deque<pc::key_event> keys_;
    // The terminal size the screen was last laid out for.
    terminal_size painted_size_;
    // A same-size resize has repainted since the last key.
    bool redrawn_since_key_ = false;
    cups_printer printer_;
};

}  // namespace term
