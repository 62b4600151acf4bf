// SPDX-License-Identifier: GPL-3.0-or-later
// Where a class plays: the class server and the class code, as the pupil's command line
// or PARABOLARIS_KLAS gives them ("http://server:8150/ABCD2345").
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The letters and digits of a class code: none that looks like another (no 0/O, 1/I/L).
inline constexpr std::string_view klas_code_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t klas_code_length = 8;

struct klas_address {
    std::string server;  // scheme, host and port: "http://server:8150"
    std::string code;    // upper case
    std::string url() const { return server + "/" + code; }
};

// http:// or https://, a host, an optional port, then the code as the one path segment
// (a trailing slash allowed; lower case letters taken as upper case). nullopt with a Dutch
// reason otherwise.
std::optional<klas_address> parse_klas_address(std::string_view url, std::string& dutch_reason);
