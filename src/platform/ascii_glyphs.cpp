// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ascii_glyphs.hpp"

namespace pc {
namespace {
// Bytes 0-31, then 128-255, by the shape of their CP437 glyphs.
constexpr char low[] = " oo****.#o#oodd*><|!PS_|^v><L-^v";
constexpr char high[] =
    "CueaaaaceeeiiiAA"   // Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--24!<>"   // á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    ":%#|++++++|+++++"   // ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++=++"   // └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#_##\""  // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "aBGpSsutFTOd8pen"   // α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..Vn2# ";  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ nbsp
static_assert(sizeof(low) == 33 && sizeof(high) == 129);
}  // namespace

char ascii_lookalike(std::uint8_t cp437) {
    if (cp437 < 32) return low[cp437];
    if (cp437 == 127) return '^';  // ⌂
    if (cp437 < 128) return static_cast<char>(cp437);
    return high[cp437 - 128];
}

}  // namespace pc
