// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ library of the web compiler has no std::from_chars for floating point; the core
// reads real numbers with it. Included ahead of every core file in the web build only.
#pragma once
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace std {

// What the standard overload does for the texts the core passes (a plain decimal with an
// exponent, C locale): out of range when the value overflows or underflows to zero.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0.0)) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

}  // namespace std
