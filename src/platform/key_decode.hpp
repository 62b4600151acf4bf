// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal's keyboard input means on the PC: escape sequences, curses
// key codes and typed characters turned into DOS key events. Pure, so it can be
// tested without a terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/machine.hpp"

namespace pc {

// A raw sequence some terminal sends for a PC key, whether or not its terminfo entry lists it.
struct escape_binding {
    std::string_view sequence;
    key_event key;
};
std::span<const escape_binding> escape_bindings();
std::optional<key_event> decode_escape_sequence(std::string_view sequence);

// Key codes of the curses library, as ncurses numbers them (the terminal code checks them
// against curses.h at compile time).
namespace curses_code {
inline constexpr int down = 0402, up = 0403, left = 0404, right = 0405, home = 0406;
inline constexpr int backspace = 0407, f0 = 0410;
inline constexpr int dc = 0512, ic = 0513, npage = 0522, ppage = 0523, enter = 0527;
inline constexpr int a1 = 0534, a3 = 0535, b2 = 0536, c1 = 0537, c3 = 0540, btab = 0541;
inline constexpr int end = 0550, resize = 0632;
// escape_bindings()[i] is defined to curses as binding_base + i; far above the codes
// curses hands out to the terminal's own extended keys.
inline constexpr int binding_base = 0x2000;
}  // namespace curses_code

// A curses function-key code; nullopt when it is no PC key.
std::optional<key_event> decode_curses_key(int code);

// What the characters that follow at once an Esc that curses could not match make of it.
// Keys a terminal sends as control sequences its terminfo entry does not list (Ctrl-Up,
// Shift-F1 under TERM=screen or linux) come through as Esc and their bytes: "[1;5A" would
// otherwise read as Esc, 1 and 5, which menus take as choices.
enum class sequence_state { incomplete, complete, not_a_sequence };
sequence_state unknown_sequence(std::u32string_view after_esc);

// How long curses waits after each byte of a possible escape sequence for the next one,
// in ms: the user's ESCDELAY when it is a number, else short on a local terminal (which
// sends a key's whole sequence at once, so Esc alone answers without a noticeable wait)
// and long enough over ssh for a sequence whose bytes arrive in separate packets.
int escape_wait_ms(const char* escdelay_setting, bool over_ssh);

// A typed character (Unicode) as the PC keyboard delivers it; nullopt when CP437 has no code for it.
std::optional<key_event> decode_input_char(char32_t ch);

}  // namespace pc
