// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal through ncursesw: video memory drawn cell by cell where it changed,
// centred on larger terminals, a message on smaller ones; keys read without waiting.
#pragma once
#include <array>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.hpp"
#include "platform/palette.hpp"
#include "platform/screen_layout.hpp"
#include "platform/terminal/cell_writer.hpp"

struct screen;  // ncurses' SCREEN

namespace term {

class terminal_screen {
public:
    terminal_screen() = default;
    terminal_screen(const terminal_screen&) = delete;
    terminal_screen& operator=(const terminal_screen&) = delete;
    ~terminal_screen() { close(); }

    // Starts curses on stdin/stdout; on failure `error` says why, in Dutch.
    bool open(bool utf8, std::string& error);
    // Gives the terminal back as it was.
    void close();

    // Remembers what the program shows and draws what changed.
    void show(const pc::screen_view& view);
    // The 80 x 25 screen fits the terminal (otherwise the message is shown).
    bool fits() const { return layout_.fits; }

    // The terminal changed size: lay out and draw everything again.
    void handle_resize();
    // Ctrl-Z: hand the terminal back, stop, and come back with the whole screen.
    void suspend();
    // Continued after a stop: program modes and everything drawn again.
    void resumed();

    // One key, if one was typed; never waits.
    std::optional<pc::key_event> read_key();
    void bell();

private:
    void paint_all();
    void draw();
    void paint_message();
    void update_restore_sequence();
    // Curses writes next: the terminal as it left it.
    void hand_back();
    // One input from curses: wget_wch's kind and value.
    struct raw_input {
        int kind;
        wint_t typed;
    };
    bool next_input(raw_input& in);
    bool swallow_unknown_sequence();

    screen* screen_ = nullptr;
    pc::colour_depth depth_ = pc::colour_depth::mono;
    std::array<wchar_t, 256> glyph_{};

    // What the program last showed.
    std::array<std::uint8_t, pc::video_bytes> cells_{};
    int cursor_col_ = 1, cursor_row_ = 1;
    bool cursor_visible_ = false;
    bool have_view_ = false;

    // Two cells look the same on this terminal.
    bool looks_alike(std::uint8_t ch_a, std::uint8_t attr_a, std::uint8_t ch_b, std::uint8_t attr_b) const;

    pc::screen_layout layout_{};
    std::array<std::uint8_t, pc::video_bytes> shown_{};  // what the terminal shows, as the diff last knew it
    pc::screen_diff diff_;
    cell_writer writer_;
    std::vector<int> changed_;
    int cursor_state_sent_ = -1;  // curs_set value last sent; -1 unknown
    int cursor_cell_sent_ = -1;   // cell the cursor was last put on; -1 none
    bool message_shown_ = false;
    int escape_wait_ms_ = 5;      // curses' wait for the next byte of an escape sequence
    std::deque<raw_input> held_;  // read ahead after an Esc, not part of a sequence
};

}  // namespace term
