// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a, b and c back out of an equation as written on the screen, so tests can check the
// displayed text against the stored coefficients.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"

namespace drill_test {

struct parsed_equation {
    int a, b, c;
};

// "-2x² - 3x + 2 = 0 " and the like: blanks are ignored, a left-out coefficient is 1 or -1.
inline std::optional<parsed_equation> parse_display(const std::string& cp437_display) {
    std::string s;
    for (char ch : cp437_display)
        if (ch != ' ') s += ch;
    std::size_t i = 0;
    // A signed coefficient up to (not including) the next character; empty digits mean 1.
    auto coefficient = [&](bool sign_required, bool digits_required) -> std::optional<int> {
        int sign = 1;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
        else if (sign_required) return std::nullopt;
        int value = 0;
        std::size_t digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) value = value * 10 + (s[i] - '0');
        if (digits == 0 && digits_required) return std::nullopt;
        return sign * (digits ? value : 1);
    };
    auto expect = [&](std::string_view text) {
        if (s.compare(i, text.size(), text) != 0) return false;
        i += text.size();
        return true;
    };
    const auto a = coefficient(false, false);
    if (!a || !expect("x\xFD")) return std::nullopt;  // x²
    const auto b = coefficient(true, false);
    if (!b || !expect("x")) return std::nullopt;
    const auto c = coefficient(true, true);
    if (!c || !expect("=0") || i != s.size()) return std::nullopt;
    return parsed_equation{*a, *b, *c};
}

}  // namespace drill_test
