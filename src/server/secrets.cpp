// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace server {
namespace {

// Fills all count bytes or throws. getrandom may hand over fewer bytes than asked for, so the
// pointer and the count move on by what arrived and the loop asks for the rest.
void os_random(std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t got = getrandom(bytes, count, 0);
        if (got < 0) {
            // A signal cut the call short before any byte came, which is no failure: ask again.
            if (errno == EINTR) continue;
            throw std::runtime_error("geen toevalsgetallen van het besturingssysteem");
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
}

// Two lowercase digits a byte, the high four bits first: 0xA7 becomes "a7". looks_like_ticket
// relies on the lowercase.
std::string hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The reverse of hex, taking capitals as well. An odd number of digits gives nullopt, an empty
// text an empty vector.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
        // from_chars stops at the first character that is no digit without reporting an error: for
        // "7g" it reads 7 and ends one short. The end must be compared too.
        if (error != std::errc{} || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return bytes;
}

std::string random_hex_128() {
    std::array<std::uint8_t, 16> bits{};
    os_random(bits.data(), bits.size());
    return hex(bits.data(), bits.size());
}

// The keys already carry 128 random bits; the rounds only slow down a stolen database's owner.
constexpr int key_rounds = 20'000;
constexpr std::size_t salt_bytes = 16, hash_bytes = 32;

// The same key, salt and rounds give the same 32 bytes, which is what lets key_matches repeat the
// work of hash_key.
std::array<std::uint8_t, hash_bytes> derive(std::string_view key, const std::vector<std::uint8_t>& salt, int rounds) {
    std::array<std::uint8_t, hash_bytes> out{};
    if (PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()), salt.data(), static_cast<int>(salt.size()), rounds,
                          EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
        throw std::runtime_error("de sleutel kan niet worden gehasht");
    return out;
}

}  // namespace

std::string new_class_code() {
    std::string code;
    const auto n = static_cast<unsigned>(class_code_alphabet.size());
    // Bytes at or above the largest multiple of the alphabet's size are drawn again: no letter is favoured.
    const unsigned limit = 256 / n * n;
    // With the alphabet's 31 characters the limit is 8 * 31 = 248, so the bytes 248 to 255 are
    // dropped and each character answers to exactly 8 byte values.
    while (code.size() < class_code_length) {
        std::uint8_t byte = 0;
        os_random(&byte, 1);
        if (byte < limit) code += class_code_alphabet[byte % n];
    }
    return code;
}

// Nothing is trimmed or guessed: "abcd2345" becomes "ABCD2345", but a code with a space, a 0 or an
// O in it gives nullopt.
std::optional<std::string> normalise_class_code(std::string_view typed) {
    if (typed.size() != class_code_length) return std::nullopt;
    std::string code;
    for (char c : typed) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (class_code_alphabet.find(c) == std::string_view::npos) return std::nullopt;
        code += c;
    }
    return code;
}

std::string new_key() { return random_hex_128(); }
std::string new_ticket() { return random_hex_128(); }

// Judges the form alone, not whether the ticket was ever issued. Capitals are refused, since hex
// never writes them.
bool looks_like_ticket(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::int64_t new_event_id() {
    std::uint64_t bits = 0;
    os_random(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits);
    // The shift leaves 0 to 2^62 - 1 and the addition makes it 1 to 2^62, so the id is never zero
    // and never negative as a signed number.
    return static_cast<std::int64_t>(bits >> 2) + 1;
}

std::uint32_t new_seed() {
    std::array<std::uint8_t, 4> bytes{};
    os_random(bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The buffer has room for the longest digest OpenSSL knows; length says how much of it was filled,
// and only that part is written out.
std::string digest_hex(std::string_view bytes) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 mislukt");
    return hex(out.data(), length);
}

// The number of rounds is stored beside the salt, so key_rounds can be changed later and
// key_matches still checks older hashes with the rounds they were made with.
std::string hash_key(std::string_view key) {
    std::vector<std::uint8_t> salt(salt_bytes);
    os_random(salt.data(), salt.size());
    const auto hash = derive(key, salt, key_rounds);
    return "pbkdf2-sha256$" + std::to_string(key_rounds) + "$" + hex(salt.data(), salt.size()) + "$" +
           hex(hash.data(), hash.size());
}

bool key_matches(std::string_view key, std::string_view stored_hash) {
    constexpr std::string_view scheme = "pbkdf2-sha256$";
    if (!stored_hash.starts_with(scheme)) return false;
    std::string_view rest = stored_hash.substr(scheme.size());
    const std::size_t first = rest.find('$');
    // Without a first '$' there is no second either; npos is passed on, so the one test below
    // covers both.
    const std::size_t second = first == std::string_view::npos ? first : rest.find('$', first + 1);
    if (second == std::string_view::npos) return false;
    int rounds = 0;
    const std::string_view rounds_text = rest.substr(0, first);
    const auto parsed = std::from_chars(rounds_text.data(), rounds_text.data() + rounds_text.size(), rounds);
    // The whole field must be a number. The upper bound keeps a damaged row from holding a request
    // for an endless derivation.
    if (parsed.ec != std::errc{} || parsed.ptr != rounds_text.data() + rounds_text.size() || rounds < 1 ||
        rounds > 10'000'000)
        return false;
    const auto salt = unhex(rest.substr(first + 1, second - first - 1));
    const auto want = unhex(rest.substr(second + 1));
    // A further '$' would end up in the hash part and fail in unhex. The length test must come
    // before the comparison, which reads hash_bytes from both sides.
    if (!salt || !want || want->size() != hash_bytes) return false;
    const auto got = derive(key, *salt, rounds);
    return CRYPTO_memcmp(got.data(), want->data(), hash_bytes) == 0;
}

}  // namespace server
