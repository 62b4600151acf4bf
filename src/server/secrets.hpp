// SPDX-License-Identifier: GPL-3.0-or-later
// Class codes, teachers' keys, tickets and seeds, all drawn from the operating system's
// random source; keys are stored only as a salted, slow hash.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Eight characters that cannot be mistaken for one another when typed from a board:
// no 0/O, no 1/I/L.
inline constexpr std::string_view class_code_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t class_code_length = 8;

std::string new_class_code();
// The code in its stored form (capitals) when it could be one, whatever case it was typed in.
std::optional<std::string> normalise_class_code(std::string_view typed);

// 128 random bits as 32 hexadecimal digits.
std::string new_key();
std::string new_ticket();
bool looks_like_ticket(std::string_view text);
std::uint32_t new_seed();
// A positive 62-bit number, for ids that need no order.
std::int64_t new_event_id();

// SHA-256 as 64 hexadecimal digits.
std::string digest_hex(std::string_view bytes);

// "pbkdf2-sha256$ROUNDS$SALT$HASH" (hexadecimal), a fresh salt each time.
std::string hash_key(std::string_view key);
// Compares in constant time; false for a malformed stored hash.
bool key_matches(std::string_view key, std::string_view stored_hash);

}  // namespace server
