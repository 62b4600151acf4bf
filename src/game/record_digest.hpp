// SPDX-License-Identifier: GPL-3.0-or-later
// The digest of a game record as far as it has been written: the class mode sends it with
// each checkpoint while the game runs, and the server, holding the whole record at the
// hand-in, recomputes it at every checkpoint's counts. Each digest covers the record from
// its start up to its counts, so a checkpoint lost on the way leaves the later ones good.
// SHA-256 of our own: the web build has no crypto library, and a plain-HTTP page in a
// school network gets no WebCrypto.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct game_record;

class sha256 {
public:
    sha256();
    void add(const void* bytes, std::size_t count);
    // The digest of what was added; the object is left as it was, so adding may go on.
    std::array<std::uint8_t, 32> digest() const;

private:
    void block(const std::uint8_t* bytes);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_count_ = 0;
    std::uint64_t total_ = 0;
};

std::string hex_of(const std::array<std::uint8_t, 32>& digest);

// How far a record had come at a checkpoint.
struct record_counts {
    std::size_t keys = 0, ready = 0, clock = 0;
    bool operator==(const record_counts&) const = default;
};

// Running digests of a record's keys, key tests and clock readings: each field is fed as
// the recording grows; digest() gives the prefix digest at the counts fed so far.
class record_digester {
public:
    explicit record_digester(std::uint32_t seed) : seed_(seed) {}
    void add_key(std::uint16_t key);
    void add_ready(std::uint8_t ready);
    void add_clock(std::int64_t hundredths);
    const record_counts& counts() const { return counts_; }
    std::uint32_t seed() const { return seed_; }
    // 64 lowercase hex digits.
    std::string digest() const;

private:
    std::uint32_t seed_;
    sha256 keys_, ready_, clock_;
    record_counts counts_;
};

// The prefix digests of the record at each of these counts, in one pass; the counts must not
// go down from one to the next, nor beyond the record's sizes (else an empty string there).
std::vector<std::string> record_prefix_digests(const game_record& record, const std::vector<record_counts>& at);
