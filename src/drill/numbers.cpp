// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/pc.hpp"

// Turns typed text into 16-bit whole numbers or reals, and values in thousandths back into
// decimal-comma text. str_real cleans the text and hands it to read_real, whose empty result
// becomes a message and 0. A typed decimal goes through str_real and then thousandths_of, while
// quotient_thousandths makes the same unit from two integers. A misfit gives no value in the
// functions that return an optional; quotient_thousandths clamps instead.
std::optional<std::int16_t> whole_value(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Empty text and a sign on its own both end here.
    if (i == text.size()) return std::nullopt;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // 32768 itself must pass, because the sign is applied after the loop: "-32768" is valid,
        // while "32768" fails the maximum test below.
        if (value > 32768) return std::nullopt;  // stop before the sum can grow without bound
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal number grammar of str_real on the cleaned text; no value when it does not read.
std::optional<double> read_real(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const std::size_t int_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    const std::string int_digits = s.substr(int_start, i - int_start);
    bool point = false;
    std::string frac_digits;
    if (i < s.size() && s[i] == '.') {
        point = true;
        const std::size_t frac_start = ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
        frac_digits = s.substr(frac_start, i - frac_start);
    }
    // A lone sign fails here, but "-." goes on and reads as 0, since it has no significant digit.
    if (int_digits.empty() && !point) return std::nullopt;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) exp_negative = s[i++] == '-';
        if (i == s.size() || !is_digit(s[i])) return std::nullopt;
        for (; i < s.size() && is_digit(s[i]); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000L);  // far beyond any real
        if (exp_negative) exponent = -exponent;
    }
    // Anything left over, such as the second point in "1.2.3", makes the whole text unreadable.
    if (i != s.size()) return std::nullopt;

    // The order of magnitude of the first significant digit; no significant digit reads as 0.
    long magnitude = 0;
    // "250" has its lead at 0 and gives magnitude 2; "0.004" has two zeros after the point and
    // gives -3.
    const std::size_t int_lead = int_digits.find_first_not_of('0');
    const std::size_t frac_lead = frac_digits.find_first_not_of('0');
    if (int_lead != std::string::npos) magnitude = static_cast<long>(int_digits.size() - int_lead) - 1;
    else if (frac_lead != std::string::npos) magnitude = -static_cast<long>(frac_lead) - 1;
    else return 0.0;

    // The text is rebuilt with both digit runs filled in, so ".5" becomes "0.5e0" before
    // from_chars sees it.
    const std::string normal = (negative ? "-" : "") + (int_digits.empty() ? "0" : int_digits) + "." +
                               (frac_digits.empty() ? "0" : frac_digits) + "e" + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error, so the order of
        // magnitude decides: "1e999" gives 999 and no value, "1e-999" gives -999 and 0.
        if (magnitude + exponent > 0) return std::nullopt;  // too large for a real
        return 0.0;                                          // too small: it is 0
    }
    if (error != std::errc{} || end != normal.data() + normal.size()) return std::nullopt;
    return value;
}

}  // namespace

double str_real(std::string_view text) {
    std::string cleaned;
    for (char c : text) {
        // Plus signs go wherever they stand, so "1e+3" is read as "1e3"; blanks inside a number
        // vanish too, and "1 000,5" becomes "1000.5".
        if (c == ',') cleaned += '.';
        else if (c != '+' && c != ' ') cleaned += c;
    }
    const std::optional<double> value = read_real(cleaned);
    if (!value) {
        pc::put("Fout opgetreden in function str_real");
        pc::put("\r\n");
        return 0;
    }
    return *value;
}

std::optional<std::int16_t> thousandths_of(double x) {
    const double scaled = std::round(1000.0 * x);
    // The range is tested before the cast, because converting a double that does not fit in the
    // integer type is undefined.
    if (!std::isfinite(scaled) || scaled < -32768.0 || scaled > 32767.0) return std::nullopt;
    return static_cast<std::int16_t>(scaled);
}

std::int16_t quotient_thousandths(std::int16_t numerator, std::int16_t denominator) {
    if (denominator == 0) {
        if (numerator == 0) return 0;
        return numerator > 0 ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int16_t>::min();
    }
    // The constant 1000.0 makes the whole expression a double, so nothing is cut off before
    // rounding: -1 / 3 gives -333.
    const double scaled = std::round(1000.0 * numerator / denominator);
    if (scaled > 32767.0) return std::numeric_limits<std::int16_t>::max();
    if (scaled < -32768.0) return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(scaled);
}

std::string format_thousandths(std::int16_t value) {
    if (value >= 11 && value <= 99) return std::string("0,0") + static_cast<char>('0' + value / 10);
    // Widened to long first, so that -32768 has a positive counterpart.
    const long magnitude = std::labs(static_cast<long>(value));
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / 1000);
    const long fraction = magnitude % 1000;
    if (fraction != 0) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03ld", fraction);
        std::string decimals = digits;
        // A fraction of 250 becomes "25". It is not zero here, so a digit other than '0' is always
        // found and at least one decimal stays.
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "," + decimals;
    }
    return text;
}
