// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/message.hpp"

#include <cctype>

namespace server::http {

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool request::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (same_name(h.first, name)) return true;
    return false;
}

std::string request::header_value(std::string_view name) const {
    for (const auto& h : headers)
        if (same_name(h.first, name)) return h.second;
    // A missing header and one with an empty value look the same here; has_header() tells them
    // apart.
    return {};
}

std::string request::param_value(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

void response::set_header(std::string name, std::string value) {
    // Only the first match is replaced, keeping its position and the spelling of its stored name.
    for (auto& h : headers)
        if (same_name(h.first, name)) {
            h.second = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string response::header_value(std::string_view name) const {
    for (const auto& h : headers)
        if (same_name(h.first, name)) return h.second;
    return {};
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decode_url(std::string_view text, bool plus_is_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%41" passes at i = 0 since 2 < 3, while a
        // trailing "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // The decoded byte skips the plus rule below: "%2B" gives 2 * 16 + 11 = 43, a real
                // '+', even when plus_is_blank is set.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plus_is_blank && c == '+' ? ' ' : c;
    }
    return out;
}

params parse_query(std::string_view text) {
    params fields;
    std::size_t at = 0;
    // With at equal to the size there is one last, empty piece, which is skipped; at then becomes
    // size + 1 and ends the loop. For "a=1&b=2" at runs 0, 4, 8.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string_view one = text.substr(at, end - at);
        if (!one.empty()) {
            const std::size_t equals = one.find('=');
            // Without '=' the whole piece is the name and the value is empty. Only the first '='
            // splits, so "a=b=c" gives a the value "b=c".
            const std::string_view name = one.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : one.substr(equals + 1);
            // Decoding comes after splitting, so an escaped "%26" or "%3D" stays part of its name
            // or value.
            fields.emplace(decode_url(name, true), decode_url(value, true));
        }
        at = end + 1;
    }
    return fields;
}

}  // namespace server::http
