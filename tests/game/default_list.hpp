// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a fresh score file must hold, spelled out independently of the code
// that writes it: ten records of score (little-endian), name length, name, zeros.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace test {

inline const std::pair<std::uint16_t, const char*> default_entries[10] = {
    {900, "Pythagoras"}, {860, "Euclides  "}, {820, "Archimedes"}, {780, "Descartes "}, {700, "Fermat    "},
    {600, "Noether   "}, {500, "Newton    "}, {400, "Euler     "}, {350, "Gauss     "}, {300, "Leibniz  "},
};

inline std::string record_bytes(std::uint16_t score, const std::string& name) {
    std::string bytes;
    bytes += static_cast<char>(score & 0xFF);
    bytes += static_cast<char>(score >> 8);
    bytes += static_cast<char>(name.size());
    bytes += name;
    bytes.resize(258, '\0');
    return bytes;
}

inline std::string default_list_bytes() {
    std::string bytes;
    for (const auto& [score, name] : default_entries) bytes += record_bytes(score, name);
    return bytes;
}

}  // namespace test
