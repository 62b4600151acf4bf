// SPDX-License-Identifier: GPL-3.0-or-later
// One entry of the list of best players as it is stored in the score file:
// 258 bytes, a little-endian 16-bit score, a length byte and 255 name bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t score_record_size = 258;
inline constexpr std::size_t score_name_capacity = 255;

struct score_record {
    std::uint16_t score = 0;
    std::string name;  // CP437; only the first 255 bytes are stored
    bool operator==(const score_record&) const = default;
};

using score_record_bytes = std::array<std::uint8_t, score_record_size>;

// The bytes behind the name are written as zeros.
score_record_bytes encode_score_record(const score_record& record);
// The bytes behind the name are filler and ignored.
score_record decode_score_record(std::span<const std::uint8_t, score_record_size> bytes);
