// SPDX-License-Identifier: GPL-3.0-or-later
// One score game written down as what the machine gave it: its seed, every key and every
// clock reading in order. A recording machine writes it while the pupil plays; a replaying
// machine hands the same answers back, so the game can be played again, unseen, to its
// result. A record outlives builds: its format number says how to read it.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/list_store.hpp"
#include "game/record_digest.hpp"
#include "platform/machine.hpp"

struct game_record {
    static constexpr int current_format = 1;
    int format = current_format;
    std::uint32_t seed = 0;
    std::uint8_t sound = 0;                // sound_on as the game started
    std::uint8_t root = 251;               // root_sign as the game started (251 or 'V')
    std::vector<std::uint16_t> keys;       // wait_key: a character 0-255, or 256 + an extended key's scan code
    std::vector<std::uint8_t> ready;       // key_ready: 0 or 1
    std::vector<std::int64_t> clock;       // now(): hundredths of a second since 1 January 1970, 00:00
    bool operator==(const game_record&) const = default;
};

inline constexpr std::uint16_t extended_key_base = 256;

// The years a clock reading may name; readings outside were never made by a game.
inline constexpr int first_clock_year = 1980, last_clock_year = 2999;

std::int64_t encode_clock(const pc::clock_reading& reading);
// nullopt for a value outside the years above.
std::optional<pc::clock_reading> decode_clock(std::int64_t hundredths);

// Whether the game's name entry could have produced this name (CP437): 1 to 23 of
// letters A-Z and a-z, digits and blanks.
bool typable_name(std::string_view name);

// Wraps the machine that plays and passes everything through; between start() and stop()
// it also writes down the keys and clock readings.
class recording_machine : public pc::machine {
public:
    explicit recording_machine(pc::machine& inner) : inner_(inner) {}

    // A fresh record for a game with this seed; the program's sound and root sign are taken now.
    void start(std::uint32_t seed);
    // The record so far; recording ends.
    game_record stop();
    // The record so far; recording goes on.
    const game_record& so_far() const { return record_; }
    bool recording() const { return recording_; }
    // Called after each clock reading while recording (the game reads the clock at each answer
    // and each stage's end), with the record's digest so far: the class mode's checkpoint.
    // It must return at once; it runs inside the game's own step.
    void on_reading(std::function<void(const record_digester&)> observer) { observer_ = std::move(observer); }

    void present(const pc::screen_view& view) override { inner_.present(view); }
    pc::key_event wait_key() override;
    bool key_ready() override;
    void expect_keys(const std::uint8_t (&allowed)[32], bool extended) override { inner_.expect_keys(allowed, extended); }
    void speaker(unsigned tone_hz) override { inner_.speaker(tone_hz); }
    void sleep_ms(unsigned wait_ms) override { inner_.sleep_ms(wait_ms); }
    void bell() override { inner_.bell(); }
    pc::clock_reading now() override;
    int printer_write(const std::uint8_t* bytes, std::size_t count) override { return inner_.printer_write(bytes, count); }
    int printer_end_job() override { return inner_.printer_end_job(); }

private:
    pc::machine& inner_;
    game_record record_;
    record_digester digester_{0};
    std::function<void(const record_digester&)> observer_;
    bool recording_ = false;
};

// Thrown by the replaying machine when the game asks for more than the record holds, or
// meets an answer no machine could give.
struct record_used_up {
    std::string reason;  // Dutch
};

// Hands back the record's answers in order and draws, sounds, waits and prints nothing.
class replaying_machine : public pc::machine {
public:
    explicit replaying_machine(const game_record& record) : record_(record) {}

    // Every key, key test and reading of the record was asked for.
    bool used_up() const;

    void present(const pc::screen_view&) override {}
    pc::key_event wait_key() override;
    bool key_ready() override;
    void speaker(unsigned) override {}
    void sleep_ms(unsigned) override {}
    void bell() override {}
    pc::clock_reading now() override;

private:
    const game_record& record_;
    std::size_t next_key_ = 0, next_ready_ = 0, next_clock_ = 0;
};

struct replay_result {
    bool played_through = false;  // the record played to the game's end (the update, GAME OVER or Esc) and no further
    game_outcome outcome = game_outcome::finished;
    std::string reason;           // Dutch, when it did not
    std::string name;             // CP437, as typed; empty for a game left before its name entry
    int score = 0;                // the final score, bonus included; the points so far for a game not finished
    int faults = 0;
    bool faultless = false;
    int play_seconds = 0;
    std::int64_t clock_span = 0;  // hundredths from the record's first clock reading to its last
};

// Plays one score game from its start, with the record's seed, up to the list update (or the
// GAME OVER or Esc that ended it before), on the record's answers. Never throws for a bad
// record. It takes over the program's PC and state, which are the calling thread's own: replays
// on different threads run side by side.
// A listener, when given, is told the game's events as the replay plays them.
class game_listener;
replay_result replay_score_game(const game_record& record, game_listener* listener = nullptr);

// Held by every replay, of whatever the record plays: the replays of one thread share its PC
// and state.
std::mutex& replay_lock();

// Why the program cannot play this record at all (an unknown format, sound or root sign), in
// Dutch; empty when it can.
std::string replay_refusal(const game_record& record);

// One replay on this thread's PC for as long as it lives: holds replay_lock(), puts a
// replaying machine for the record in place of the hardware with the program's state reset to
// the record's start-up choices, and gives the hardware back at its end.
class replay_session {
public:
    explicit replay_session(const game_record& record);
    ~replay_session();
    replay_session(const replay_session&) = delete;
    replay_session& operator=(const replay_session&) = delete;

    const replaying_machine& machine() const { return machine_; }

private:
    std::lock_guard<std::mutex> lock_;
    replaying_machine machine_;
    pc::machine* before_;
};
