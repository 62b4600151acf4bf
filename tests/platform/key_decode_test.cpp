// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/key_decode.hpp"

namespace {

using pc::key_event;

// Tests the functions that turn terminal input into PC keys, where a key_event holds either a
// character code or, when extended, a scan code. Escape sequences, curses key codes and typed
// characters each have their own decoder. The escape bindings also have curses codes, counted up
// from binding_base, so their order ties the first two decoders together. The last tests deal with
// a lone Esc: unknown_sequence judges the characters after it, and escape_wait_ms says how long to
// wait for them.
constexpr key_event ext(std::uint8_t scan) { return {true, scan}; }
constexpr key_event chr(std::uint8_t code) { return {false, code}; }

// False when nothing was decoded, so a missing key counts as a mismatch.
bool same(const std::optional<key_event>& got, key_event want) {
    return got && got->extended == want.extended && got->code == want.code;
}

// Writes an extended key the way read_console_key delivers it, as 0 and then the scan code: F1
// becomes "0,59".
std::string show(const std::optional<key_event>& k) {
    if (!k) return "none";
    return (k->extended ? "0," : "") + std::to_string(k->code);
}

struct sequence_case {
    const char* sequence;
    key_event key;
};

TEST(key_decode, escape_sequences_of_common_terminals_give_pc_keys) {
    // One key has several sequences because terminals differ, and they must all end in the same PC
    // key. Numeric keypad sequences give plain characters instead: \033Op is '0' and \033OM is
    // Enter.
    const sequence_case cases[] = {
        {"\033OP", ext(59)},   {"\033[11~", ext(59)}, {"\033[[A", ext(59)},   // F1: xterm/tmux, rxvt, Linux console
        {"\033OQ", ext(60)},   {"\033[12~", ext(60)}, {"\033[[B", ext(60)},   // F2
        {"\033OS", ext(62)},   {"\033[[E", ext(63)},  {"\033[15~", ext(63)},  // F4, F5
        {"\033[17~", ext(64)}, {"\033[20~", ext(67)}, {"\033[21~", ext(68)},  // F6, F9, F10
        {"\033[23~", ext(133)}, {"\033[24~", ext(134)},                        // F11, F12
        {"\033[1~", ext(71)},  {"\033[7~", ext(71)},  {"\033[H", ext(71)},  {"\033OH", ext(71)},  // Home
        {"\033[4~", ext(79)},  {"\033[8~", ext(79)},  {"\033[F", ext(79)},  {"\033OF", ext(79)},  // End
        {"\033[A", ext(72)},   {"\033OA", ext(72)},   {"\033[B", ext(80)},  {"\033OB", ext(80)},
        {"\033[D", ext(75)},   {"\033OD", ext(75)},   {"\033[C", ext(77)},  {"\033OC", ext(77)},
        {"\033[5~", ext(73)},  {"\033[6~", ext(81)},  {"\033[2~", ext(82)}, {"\033[3~", ext(83)},
        {"\033[Z", ext(15)},   {"\033OM", chr(13)},   {"\033Op", chr('0')}, {"\033Oy", chr('9')},
        {"\033On", chr('.')},  {"\033Om", chr('-')},
    };
    for (const sequence_case& c : cases) {
        // Skips the Esc byte, which would disturb the terminal that prints the trace.
        SCOPED_TRACE(std::string(c.sequence + 1));
        const auto got = pc::decode_escape_sequence(c.sequence);
        EXPECT_TRUE(same(got, c.key)) << show(got);
    }
    // Esc alone is no sequence, and neither is a well-formed one with an unknown number.
    EXPECT_FALSE(pc::decode_escape_sequence("\033"));
    EXPECT_FALSE(pc::decode_escape_sequence("\033[99~"));
}

TEST(key_decode, every_binding_is_a_distinct_escape_sequence_and_decodes_through_its_curses_code) {
    std::set<std::string_view> seen;
    const auto bindings = pc::escape_bindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const pc::escape_binding& b = bindings[i];
        SCOPED_TRACE(std::string(b.sequence.substr(1)));
        // Esc plus at least two characters. A shorter binding would swallow Esc followed by one
        // ordinary key.
        EXPECT_GE(b.sequence.size(), 3u);
        EXPECT_EQ(b.sequence[0], '\033');
        // insert reports false for a sequence that is already in the set.
        EXPECT_TRUE(seen.insert(b.sequence).second) << "bound twice";
        // The position in the list is the link: binding i has the code binding_base + i and must
        // give the same key as its sequence.
        EXPECT_TRUE(same(pc::decode_curses_key(pc::curses_code::binding_base + static_cast<int>(i)), b.key));
    }
    // The first code after the last binding must not give a key.
    EXPECT_FALSE(pc::decode_curses_key(pc::curses_code::binding_base + static_cast<int>(bindings.size())));
}

TEST(key_decode, curses_key_codes_give_pc_keys) {
    namespace cc = pc::curses_code;
    const struct {
        int code;
        key_event key;
    } cases[] = {
        {cc::f0 + 1, ext(59)}, {cc::f0 + 2, ext(60)}, {cc::f0 + 10, ext(68)}, {cc::f0 + 11, ext(133)},
        {cc::f0 + 12, ext(134)}, {cc::home, ext(71)}, {cc::up, ext(72)}, {cc::ppage, ext(73)},
        {cc::left, ext(75)}, {cc::right, ext(77)}, {cc::end, ext(79)}, {cc::down, ext(80)},
        {cc::npage, ext(81)}, {cc::ic, ext(82)}, {cc::dc, ext(83)}, {cc::a1, ext(71)},
        {cc::a3, ext(73)}, {cc::b2, ext(76)}, {cc::c1, ext(79)}, {cc::c3, ext(81)},
        {cc::btab, ext(15)}, {cc::backspace, chr(8)}, {cc::enter, chr(13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto got = pc::decode_curses_key(c.code);
        EXPECT_TRUE(same(got, c.key)) << show(got);
    }
    // F0 itself, the number after F12, a window resize and 0777, which is octal for 511, are no
    // keys for the program.
    for (int code : {cc::f0, cc::f0 + 13, cc::resize, 0777})
        EXPECT_FALSE(pc::decode_curses_key(code)) << code;
}

TEST(key_decode, typed_characters_give_their_pc_codes) {
    // Both line ends become 13, and both 8 and 127 become Backspace. A character that CP437 lacks,
    // such as €, is dropped; so is ☺, although CP437 has it as code 1, in the control range.
    const struct {
        char32_t ch;
        int code;  // -1: not delivered
    } cases[] = {
        {U'a', 'a'}, {U'9', '9'}, {U' ', ' '}, {U'\r', 13}, {U'\n', 13}, {U'\t', 9},
        {8, 8}, {127, 8}, {27, 27}, {3, 3},       // Backspace as BS or DEL; Esc; Ctrl-C as a character
        {U';', 59},                               // the code F1's scan code shares
        {U'é', 130}, {U'ë', 137}, {U'Ç', 128}, {U'²', 253}, {U'√', 251}, {U'½', 171},
        {0, -1}, {U'€', -1}, {U'ő', -1}, {U'☺', -1}, {U'😀', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.ch));
        const auto got = pc::decode_input_char(c.ch);
        if (c.code < 0) {
            EXPECT_FALSE(got) << show(got);
        } else {
            // chr expects extended to be false, which is what keeps a typed semicolon, 59, apart
            // from F1.
            EXPECT_TRUE(same(got, chr(static_cast<std::uint8_t>(c.code)))) << show(got);
        }
    }
}

TEST(key_decode, bytes_after_an_unmatched_esc_are_dropped_only_as_a_whole_control_sequence) {
    using st = pc::sequence_state;
    // Complete means that the characters form a whole sequence that can be dropped, incomplete
    // that more must be read first. Not a sequence means that Esc was a key of its own and what
    // follows was typed, so dropping it would lose input. In "[1;5A" the letter A closes the
    // sequence, "[1;5" still lacks such an end, and the carriage return in "[1\r" shows that it
    // was none.
    const struct {
        const char32_t* after_esc;
        st state;
    } cases[] = {
        {U"[1;5A", st::complete},  {U"[1;2P", st::complete}, {U"[200~", st::complete},  // Ctrl-Up, Shift-F1, paste mark
        {U"O5P", st::complete},    {U"Oz", st::complete},    {U"[[Z", st::complete},
        {U"[", st::incomplete},    {U"[1;5", st::incomplete}, {U"O", st::incomplete},  {U"[[", st::incomplete},
        {U"", st::not_a_sequence}, {U"1", st::not_a_sequence}, {U"a", st::not_a_sequence},  // Esc, then a key
        {U"[1\r", st::not_a_sequence}, {U"[\u00e9", st::not_a_sequence}, {U"[[\x1b", st::not_a_sequence},
    };
    for (const auto& c : cases) {
        const std::u32string after(c.after_esc);
        EXPECT_EQ(pc::unknown_sequence(after), c.state) << after.size() << " characters after Esc";
    }
}

}  // namespace

// A usable setting wins over both defaults, even 0 over SSH. An empty text counts as unset. Text
// with a unit, a negative number or one too large to use falls back to the default: 5 ms locally
// and 100 ms over SSH, where the bytes of one key may arrive further apart.
TEST(key_decode, escape_wait_is_short_locally_long_over_ssh_and_the_users_own_when_set) {
    const struct {
        const char* setting;
        bool over_ssh;
        int ms;
    } cases[] = {
        {nullptr, false, 5},  {nullptr, true, 100}, {"", false, 5},    {"", true, 100},
        {"0", true, 0},       {"250", false, 250},  {"1000", true, 1000},
        {"25ms", false, 5},   {"-3", true, 100},    {"99999999999", false, 5},  // not a usable number
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::escape_wait_ms(c.setting, c.over_ssh), c.ms) << (c.setting ? c.setting : "(unset)") << " " << c.over_ssh;
}
