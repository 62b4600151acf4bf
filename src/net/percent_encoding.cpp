// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/percent_encoding.hpp"

#include <cctype>

// Works byte by byte: '/' is 0x2F, so its halves 2 and 15 pick the digits of %2F.
std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, since neither std::isalnum nor the index into hex can take a negative char.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}
