// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/record_digest.hpp"

#include <algorithm>
#include <cstring>

#include "game/game_record.hpp"

namespace {

// Computes SHA-256 piece by piece and builds the digests of a growing game record on it. Keys,
// ready bytes and clock readings each run through a hash of their own, and
// record_digester::digest() hashes a tag, the seed, the counts and those three results into one.
// Because sha256::digest() finishes a copy, a digest can be taken midway and feeding can go on,
// which record_prefix_digests() uses to walk a record once.
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by the full 32 bits, which is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Writes the low bytes first whatever the machine's own byte order, so equal records hash alike
// everywhere: 0x0102 in 2 bytes gives 02 01. At most 8 bytes fit.
void little_endian(sha256& h, std::uint64_t value, int bytes) {
    std::uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    h.add(out, static_cast<std::size_t>(bytes));
}

}  // namespace

sha256::sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void sha256::block(const std::uint8_t* p) {
    std::uint32_t w[64];
    // SHA-256 reads its words high byte first, unlike the record fields fed in through
    // little_endian().
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 | std::uint32_t{p[4 * i + 2]} << 8 |
               std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4], f = state_[5],
                  g = state_[6], h = state_[7];
    // The sums rely on unsigned arithmetic wrapping at 32 bits. The variables move down one place
    // from h to a, so no value is overwritten before it is passed on.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, not replacing it, chains each block to the ones before.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void sha256::add(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    total_ += count;
    // A full buffer is hashed at once, so fewer than 64 bytes are pending on return: 70 bytes
    // added to an empty hash make one block and leave 6.
    while (count > 0) {
        const std::size_t take = std::min(count, pending_.size() - pending_count_);
        std::memcpy(pending_.data() + pending_count_, p, take);
        pending_count_ += take;
        p += take;
        count -= take;
        if (pending_count_ == pending_.size()) {
            block(pending_.data());
            pending_count_ = 0;
        }
    }
}

std::array<std::uint8_t, 32> sha256::digest() const {
    sha256 end = *this;
    // The length covers the message only; the padding below raises the copy's total, not this one.
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    // Zeros follow until 56 bytes are pending, leaving room for the 8 length bytes. With 3 pending
    // that takes 52 zeros; with 60 pending the padding runs through the block's end and on to 56
    // in the next.
    end.add(&one, 1);
    while (end.pending_count_ != 56) end.add(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // Fills the last block exactly, so block() runs and the copy's state is final.
    end.add(length, 8);
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(end.state_[i] >> (24 - 8 * k));
    return out;
}

std::string hex_of(const std::array<std::uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

void record_digester::add_key(std::uint16_t key) {
    little_endian(keys_, key, 2);
    ++counts_.keys;
}

void record_digester::add_ready(std::uint8_t ready) {
    ready_.add(&ready, 1);
    ++counts_.ready;
}

void record_digester::add_clock(std::int64_t hundredths) {
    // The cast keeps the bit pattern of a negative reading, so it still hashes as 8 definite
    // bytes.
    little_endian(clock_, static_cast<std::uint64_t>(hundredths), 8);
    ++counts_.clock;
}

std::string record_digester::digest() const {
    // The seed, the three counts and the three fields' digests, in one.
    sha256 all;
    const char tag[] = "parabolaris-opname-1";
    // Leaves out the terminating zero. The tag, the field order and the widths are all part of the
    // digest: changing one changes every result.
    all.add(tag, sizeof tag - 1);
    little_endian(all, seed_, 4);
    // Counts go in as 4 bytes, so the width of size_t on a platform does not alter the digest.
    little_endian(all, counts_.keys, 4);
    little_endian(all, counts_.ready, 4);
    little_endian(all, counts_.clock, 4);
    for (const sha256* part : {&keys_, &ready_, &clock_}) {
        const auto d = part->digest();
        all.add(d.data(), d.size());
    }
    return hex_of(all.digest());
}

std::vector<std::string> record_prefix_digests(const game_record& record, const std::vector<record_counts>& at) {
    std::vector<std::string> out;
    record_digester d(record.seed);
    for (const record_counts& c : at) {
        const record_counts& now = d.counts();
        // Counts that go back or past the record give an empty string and leave the digester where
        // it was, so results stay aligned with `at`. Key counts 5, 3, 8 give a digest, an empty
        // string, and a digest reached by adding keys 5 to 7.
        if (c.keys < now.keys || c.ready < now.ready || c.clock < now.clock || c.keys > record.keys.size() ||
            c.ready > record.ready.size() || c.clock > record.clock.size()) {
            out.emplace_back();
            continue;
        }
        while (d.counts().keys < c.keys) d.add_key(record.keys[d.counts().keys]);
        while (d.counts().ready < c.ready) d.add_ready(record.ready[d.counts().ready]);
        while (d.counts().clock < c.clock) d.add_clock(record.clock[d.counts().clock]);
        out.push_back(d.digest());
    }
    return out;
}
