// SPDX-License-Identifier: GPL-3.0-or-later
// The screen and keyboard kit every screen uses: the one key reader, frames,
// cursor visibility, the dotted backdrop, saved screen characters and name entry.
#pragma once
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc.hpp"

// The 16 text colours; adding blink makes the text blink.
namespace colour {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7;
inline constexpr int dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12;
inline constexpr int light_magenta = 13, yellow = 14, white = 15, blink = 128;
}  // namespace colour

namespace keys {
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t esc = 27;
// Extended keys arrive as their scan codes, in the same code space as characters.
inline constexpr std::uint8_t f1 = 59;     // ';'
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;     // 'H'
inline constexpr std::uint8_t pgup = 73;   // 'I'
inline constexpr std::uint8_t left = 75;   // 'K'
inline constexpr std::uint8_t right = 77;  // 'M'
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;   // 'P'
inline constexpr std::uint8_t pgdn = 81;   // 'Q'
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
}  // namespace keys

// A set of 256 key codes.
class key_set {
public:
    key_set() = default;
    key_set(std::initializer_list<std::uint8_t> codes) {
        for (auto c : codes) bits_.set(c);
    }
    // Every character of a (CP437/ASCII) string.
    static key_set of(std::string_view chars) {
        key_set s;
        for (char c : chars) s.bits_.set(static_cast<std::uint8_t>(c));
        return s;
    }
    static key_set range(std::uint8_t first, std::uint8_t last) {
        key_set s;
        for (int c = first; c <= last; ++c) s.bits_.set(static_cast<std::size_t>(c));
        return s;
    }
    key_set operator|(const key_set& other) const {
        key_set s;
        s.bits_ = bits_ | other.bits_;
        return s;
    }
    key_set& add(std::uint8_t code) {
        bits_.set(code);
        return *this;
    }
    bool contains(std::uint8_t code) const { return bits_.test(code); }
    bool intersects(const key_set& other) const { return (bits_ & other.bits_).any(); }

private:
    std::bitset<256> bits_;
};

// F1, Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del.
extern const key_set extended_keys;

// How a refused key is answered and where an unexpected Esc is reported.
struct key_reader {
    key_set extended = extended_keys;
    bool bell_on_reject = false;         // ring the console bell instead of the speaker beep
    std::uint8_t* esc_flag = nullptr;    // defaults to escape_pressed
};

std::uint8_t read_key(const key_set& allowed);
std::uint8_t read_key(const key_set& allowed, const key_reader& reader);
// A plain key read for "press any key": Esc is an ordinary key, and an extended key counts
// as one key (its scan code is taken with it, so it cannot reach the next prompt).
void wait_any_key();

std::uint16_t cell_offset(int col, int row);
// CP437 text at (col, row) of the current window, in the current colours.
void write_at(int col, int row, std::string_view cp437_text);
// The absolute window selected with these colours, its contents left as they are.
void select_window(const pc::rect& r, int text_color = colour::yellow, int background = colour::blue);
// count blanks at (col, row) of the current window.
void write_blanks(int col, int row, int count);
// The chosen root sign as text.
std::string root_text();
// The standard box: the absolute window selected, cleared in its colours, a double frame on its edge.
void open_framed_window(const pc::rect& r, int background = colour::blue, int text_color = colour::yellow);
void draw_double_frame(int left, int top, int right, int bottom);
void draw_single_frame(int left, int top, int right, int bottom);
void hide_cursor();
void save_cursor_shape();
void show_cursor();
void fill_background();

// Saved screen characters, [column 1..80][row 1..25]; the low byte is the character.
extern thread_local std::uint16_t screen_chars[81][26];
// Copies the characters of an absolute rectangle of the screen into screen_chars.
void copy_screen_chars(int left, int top, int right, int bottom);
void restore_rect(int left, int top, int right, int bottom);

void write_credit_line();
extern const std::string credit_line;  // 47 characters, CP437

void read_name(std::string& name);
// The name question before a game and before the derivation's printout: a framed window
// from column 15, row 6 to column 68, row 19, then read_name (Esc leaves the name as it was).
void ask_name(std::string& name);

// A 500 Hz 20 ms beep when sound is on.
void reject_beep();
// A tone of tone_hz for wait_ms, then silence.
void play_tone(unsigned tone_hz, unsigned wait_ms);
// The same with sound on; with sound off the wait belongs to the tone and still passes.
void sounded_wait(unsigned tone_hz, unsigned wait_ms);
