// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.hpp"

#include <array>

namespace pc {
namespace {

// One table serves both directions: a byte indexes it to decode, and encode searches it to go
// back. It is built at compile time.
constexpr std::array<char32_t, 256> make_table() {
    std::array<char32_t, 256> table{};
    constexpr char32_t low[32] = {
        U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
        U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};
    constexpr char32_t high[128] = {
        U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
        U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
        U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
        U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
        U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
        U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
        U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
        U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};
    for (int i = 0; i < 32; ++i) table[i] = low[i];
    for (int i = 32; i < 127; ++i) table[i] = static_cast<char32_t>(i);
    // 127 shows a house and not the ASCII control character, which is why the loop above stops at
    // 126.
    table[127] = U'⌂';
    for (int i = 0; i < 128; ++i) table[128 + i] = high[i];
    return table;
}

constexpr std::array<char32_t, 256> table = make_table();

// Code points below 0x7F pass straight through, control characters included, so 10 stays 10. The
// rest is searched in the table, skipping the ASCII range already dealt with: é (U+00E9) is found
// at 130. U+007F has no entry and becomes '?'.
char encode(char32_t cp) {
    if (cp < 0x7F) return static_cast<char>(cp);
    for (int i = 1; i < 256; ++i) {
        if (i >= 32 && i < 127) continue;
        if (table[i] == cp) return static_cast<char>(i);
    }
    return '?';
}

}  // namespace

// The lead byte tells the length and each later byte carries six bits: √ (U+221A) gives 0xE2 0x88
// 0x9A.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t cp437_to_unicode(std::uint8_t byte) { return table[byte]; }

std::string to_cp437(std::string_view utf8) {
    std::string out;
    // Each sequence gives one byte, so the result is never longer than the input.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t cp = lead;
        std::size_t extra = 0;
        // Tested from the longest lead down, as each test has only a lower bound. The mask removes
        // the length bits. A stray continuation byte (0x80 to 0xBF) costs one '?' and reading goes
        // on at the next byte.
        if (lead >= 0xF0) { cp = lead & 0x07; extra = 3; }
        else if (lead >= 0xE0) { cp = lead & 0x0F; extra = 2; }
        else if (lead >= 0xC0) { cp = lead & 0x1F; extra = 1; }
        else if (lead >= 0x80) { out += '?'; ++i; continue; }
        // i + extra is the index of the last byte needed: a text ending in a lone 0xC3 has size 1
        // and needs index 1, so it gives one '?' and ends.
        if (i + extra >= utf8.size()) {  // truncated sequence
            out += '?';
            break;
        }
        // 0xE2 0x88 0x9A starts as 2, becomes 0x88 and then 0x221A, which encode turns into byte
        // 251.
        for (std::size_t k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += encode(cp);
        i += extra + 1;
    }
    return out;
}

std::string from_cp437(std::string_view cp437, bool keep_controls) {
    std::string out;
    // Only a first guess: box-drawing characters take three bytes, and the string then grows by
    // itself.
    out.reserve(cp437.size() * 2);
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        // With keep_controls a newline stays a newline; without it byte 10 becomes ◙ and byte 0 a
        // space.
        if (keep_controls && byte < 32) out += c;
        else append_utf8(out, table[byte]);
    }
    return out;
}

}  // namespace pc
