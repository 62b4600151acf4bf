// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/key_decode.hpp"

#include <iterator>

#include "platform/cp437.hpp"

namespace pc {
namespace {

constexpr key_event ext(std::uint8_t scan) { return {true, scan}; }
constexpr key_event chr(std::uint8_t code) { return {false, code}; }

// PC scan codes.
constexpr std::uint8_t f1 = 59, home = 71, up = 72, pgup = 73, left = 75, centre = 76, right = 77;
constexpr std::uint8_t end = 79, down = 80, pgdn = 81, ins = 82, del = 83;
constexpr std::uint8_t f11 = 133;
constexpr std::uint8_t shift_tab = 15;

// F1 to F10 are 59 to 68, F11 and F12 133 and 134.
constexpr std::uint8_t fkey(int n) { return static_cast<std::uint8_t>(n <= 10 ? f1 + n - 1 : f11 + n - 11); }

// xterm, tmux, screen, the Linux console and rxvt between them send these.
constexpr escape_binding bindings[] = {
    {"\033OP", ext(fkey(1))},   {"\033OQ", ext(fkey(2))},   {"\033OR", ext(fkey(3))},   {"\033OS", ext(fkey(4))},
    {"\033[11~", ext(fkey(1))}, {"\033[12~", ext(fkey(2))}, {"\033[13~", ext(fkey(3))}, {"\033[14~", ext(fkey(4))},
    {"\033[[A", ext(fkey(1))},  {"\033[[B", ext(fkey(2))},  {"\033[[C", ext(fkey(3))},  {"\033[[D", ext(fkey(4))},
    {"\033[[E", ext(fkey(5))},  {"\033[15~", ext(fkey(5))}, {"\033[17~", ext(fkey(6))}, {"\033[18~", ext(fkey(7))},
    {"\033[19~", ext(fkey(8))}, {"\033[20~", ext(fkey(9))}, {"\033[21~", ext(fkey(10))},
    {"\033[23~", ext(fkey(11))}, {"\033[24~", ext(fkey(12))},
    {"\033[A", ext(up)},   {"\033[B", ext(down)},   {"\033[C", ext(right)},   {"\033[D", ext(left)},
    {"\033OA", ext(up)},   {"\033OB", ext(down)},   {"\033OC", ext(right)},   {"\033OD", ext(left)},
    {"\033[1~", ext(home)}, {"\033[7~", ext(home)}, {"\033[H", ext(home)},   {"\033OH", ext(home)},
    {"\033[4~", ext(end)},  {"\033[8~", ext(end)},  {"\033[F", ext(end)},    {"\033OF", ext(end)},
    {"\033[2~", ext(ins)},  {"\033[3~", ext(del)},  {"\033[5~", ext(pgup)},  {"\033[6~", ext(pgdn)},
    {"\033[E", ext(centre)}, {"\033OE", ext(centre)}, {"\033[G", ext(centre)},
    {"\033[Z", ext(shift_tab)},
    // The numeric keypad in application mode: its digits and signs, as typed with NumLock on.
    {"\033OM", chr(13)},  {"\033Op", chr('0')}, {"\033Oq", chr('1')}, {"\033Or", chr('2')}, {"\033Os", chr('3')},
    {"\033Ot", chr('4')}, {"\033Ou", chr('5')}, {"\033Ov", chr('6')}, {"\033Ow", chr('7')}, {"\033Ox", chr('8')},
    {"\033Oy", chr('9')}, {"\033On", chr('.')}, {"\033Ok", chr('+')}, {"\033Om", chr('-')}, {"\033Oj", chr('*')},
    {"\033Oo", chr('/')},
};
constexpr int binding_count = static_cast<int>(std::size(bindings));

}  // namespace

std::span<const escape_binding> escape_bindings() { return bindings; }

std::optional<key_event> decode_escape_sequence(std::string_view sequence) {
    for (const escape_binding& b : bindings)
        if (b.sequence == sequence) return b.key;
    return std::nullopt;
}

std::optional<key_event> decode_curses_key(int code) {
    namespace cc = curses_code;
    if (code >= cc::binding_base && code < cc::binding_base + binding_count)
        return bindings[static_cast<std::size_t>(code - cc::binding_base)].key;
    if (code > cc::f0 && code <= cc::f0 + 12) return ext(fkey(code - cc::f0));
    switch (code) {
    case cc::up: return ext(up);
    case cc::down: return ext(down);
    case cc::left: return ext(left);
    case cc::right: return ext(right);
    case cc::home: case cc::a1: return ext(home);
    case cc::end: case cc::c1: return ext(end);
    case cc::ppage: case cc::a3: return ext(pgup);
    case cc::npage: case cc::c3: return ext(pgdn);
    case cc::ic: return ext(ins);
    case cc::dc: return ext(del);
    case cc::b2: return ext(centre);
    case cc::btab: return ext(shift_tab);
    case cc::backspace: return chr(8);
    case cc::enter: return chr(13);
    default: return std::nullopt;
    }
}

sequence_state unknown_sequence(std::u32string_view after_esc) {
    if (after_esc.empty() || (after_esc[0] != U'[' && after_esc[0] != U'O')) return sequence_state::not_a_sequence;
    // The Linux console's function keys are ESC [ [ and one letter.
    std::size_t at = after_esc.starts_with(U"[[") ? 2 : 1;
    if (at == 2) {
        if (after_esc.size() == 2) return sequence_state::incomplete;
        return after_esc[2] >= 0x40 && after_esc[2] <= 0x7E ? sequence_state::complete : sequence_state::not_a_sequence;
    }
    // Parameter and intermediate bytes, then one final byte.
    for (; at < after_esc.size(); ++at) {
        const char32_t c = after_esc[at];
        if (c >= 0x20 && c <= 0x3F) continue;
        if (c >= 0x40 && c <= 0x7E && at + 1 == after_esc.size()) return sequence_state::complete;
        return sequence_state::not_a_sequence;
    }
    return sequence_state::incomplete;
}

int escape_wait_ms(const char* escdelay_setting, bool over_ssh) {
    if (escdelay_setting != nullptr && *escdelay_setting != '\0') {
        int ms = 0;
        const char* at = escdelay_setting;
        for (; *at >= '0' && *at <= '9' && ms <= 60000; ++at) ms = ms * 10 + (*at - '0');
        if (*at == '\0' && ms <= 60000) return ms;
    }
    // Over a slow link the bytes of one key may come 50 ms apart.
    return over_ssh ? 100 : 5;
}

std::optional<key_event> decode_input_char(char32_t ch) {
    // A 0 byte would read as the first half of an extended key.
    if (ch == 0) return std::nullopt;
    // Terminals send DEL or BS for Backspace, CR or LF for Enter; the PC gives 8 and 13.
    if (ch == 127) return chr(8);
    if (ch == U'\n') return chr(13);
    if (ch < 128) return chr(static_cast<std::uint8_t>(ch));
    for (int byte = 128; byte < 256; ++byte)
        if (cp437_to_unicode(static_cast<std::uint8_t>(byte)) == ch) return chr(static_cast<std::uint8_t>(byte));
    return std::nullopt;
}

}  // namespace pc
