// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/score_record.hpp"

#include <algorithm>

score_record_bytes encode_score_record(const score_record& record) {
    score_record_bytes bytes{};
    // Byte by byte, so the file is the same on every host whatever its byte order or padding.
    bytes[0] = static_cast<std::uint8_t>(record.score & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(record.score >> 8);
    const std::size_t length = std::min(record.name.size(), score_name_capacity);
    bytes[2] = static_cast<std::uint8_t>(length);
    std::copy_n(record.name.begin(), length, bytes.begin() + 3);
    return bytes;
}

score_record decode_score_record(std::span<const std::uint8_t, score_record_size> bytes) {
    score_record record;
    record.score = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    const std::size_t length = bytes[2];
    record.name.assign(reinterpret_cast<const char*>(bytes.data() + 3), length);
    return record;
}
