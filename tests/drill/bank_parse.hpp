// Reads a, b and c back out of an equation as written on the screen, so tests can check the
// displayed text against the stored coefficients.
#pragma once
#include <optional>
#include <regex>
#include <string>

#include "platform/cp437.hpp"

namespace drill_test {

struct parsed_equation {
    int a, b, c;
};

// "-2x² - 3x + 2 = 0 " and the like: blanks are ignored, a left-out coefficient is 1 or -1.
inline std::optional<parsed_equation> parse_display(const std::string& cp437_display) {
    std::string s;
    for (char ch : pc::from_cp437(cp437_display))
        if (ch != ' ') s += ch;
    static const std::regex form("^([+-]?\\d*)x²([+-]\\d*)x([+-]\\d+)=0$");
    std::smatch m;
    if (!std::regex_match(s, m, form)) return std::nullopt;
    auto coefficient = [](const std::string& t) {
        if (t.empty() || t == "+") return 1;
        if (t == "-") return -1;
        return std::stoi(t);
    };
    return parsed_equation{coefficient(m[1]), coefficient(m[2]), coefficient(m[3])};
}

}  // namespace drill_test
