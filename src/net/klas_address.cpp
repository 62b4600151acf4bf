// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_address.hpp"

#include <cctype>

std::optional<klas_address> parse_klas_address(std::string_view url, std::string& dutch_reason) {
    const std::string shape = "verwacht http://server:poort/KLASCODE";
    const auto refuse = [&](const std::string& why) -> std::optional<klas_address> {
        dutch_reason = "ongeldig klasadres '" + std::string(url) + "': " + why;
        return std::nullopt;
    };
    std::string_view rest = url;
    std::string scheme;
    for (const std::string_view s : {"http://", "https://"})
        if (rest.starts_with(s)) {
            scheme = std::string(s);
            rest.remove_prefix(s.size());
        }
    if (scheme.empty()) return refuse(shape);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return refuse("de klascode ontbreekt; " + shape);
    const std::string_view host_port = rest.substr(0, slash);
    std::string_view code = rest.substr(slash + 1);
    // One closing slash goes; a second slash or a further path stays in the code and fails the
    // alphabet check below.
    if (code.ends_with('/')) code.remove_suffix(1);

    // A host name or an IPv4 address, or an IPv6 address in brackets; then an optional port.
    std::string_view host = host_port, port;
    if (host_port.starts_with('[')) {
        // The colons inside the brackets belong to the address, so the port is looked for after
        // the "]": "[::1]:8150" gives host "[::1]" and port "8150".
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) return refuse(shape);
        host = host_port.substr(0, close + 1);
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || after.size() == 1)) return refuse(shape);
        if (!after.empty()) port = after.substr(1);
    } else if (const std::size_t colon = host_port.find(':'); colon != std::string_view::npos) {
        // An IPv6 address without brackets ends up refused: "fe80::1" splits into host "fe80" and
        // port ":1", which is no number.
        host = host_port.substr(0, colon);
        port = host_port.substr(colon + 1);
        if (port.empty()) return refuse("de poort ontbreekt; " + shape);
    }
    if (host.empty() || host == "[]") return refuse("de server ontbreekt; " + shape);
    // The cast matters: isalnum is undefined for the negative values that bytes above 127 can have
    // as char.
    for (const char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'))
            return refuse("de servernaam bevat een ongeldig teken");
    // At most five digits keeps port_number at 99999 or below, so the sum cannot overflow.
    if (port.size() > 5) return refuse("de poort moet een getal van 1 tot 65535 zijn");
    unsigned port_number = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return refuse("de poort moet een getal van 1 tot 65535 zijn");
        port_number = port_number * 10 + static_cast<unsigned>(c - '0');
    }
    // Catches what the length lets through, such as "0" and "70000". No port at all is allowed.
    if (!port.empty() && (port_number == 0 || port_number > 65535)) return refuse("de poort moet een getal van 1 tot 65535 zijn");

    std::string upper;
    for (const char c : code) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.size() != klas_code_length || upper.find_first_not_of(klas_code_alphabet) != std::string::npos)
        return refuse("een klascode is 8 tekens uit " + std::string(klas_code_alphabet));
    // Host and port go back as typed; a port left out is not filled in here.
    return klas_address{scheme + std::string(host_port), upper};
}
