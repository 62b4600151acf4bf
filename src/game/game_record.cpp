// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/game_record.hpp"

#include <chrono>
#include <mutex>

#include "game/game_events.hpp"
#include "game/list_store.hpp"
#include "game/score_game.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"

namespace {

// Records what the machine answers during a score game and plays such a record back to a result.
// While recording, wait_key, key_ready and now each append to their own list and feed the stored
// value to the digester; a replay reads the three lists back through separate cursors.
// replay_score_game puts the replaying machine, a private list store and the listener in place,
// runs the ordinary game, and turns the exception or ending that stops it into a replay_result.
constexpr std::int64_t hundredths_per_day = 24LL * 60 * 60 * 100;

std::int64_t day_number(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    return sys_days{date}.time_since_epoch().count();
}

const std::int64_t first_day = day_number(first_clock_year, 1, 1);
const std::int64_t last_day = day_number(last_clock_year, 12, 31);

std::string num(std::int64_t n) { return std::to_string(n); }

// Ends the replay at the update: the result is in, nothing after it belongs to the record.
struct update_reached {};

// Takes the place of the list store during a replay and hands the game the record's seed. enter()
// copies the result before it throws, because the throw unwinds the game that owns it; left()
// returns normally, so run_score_game then ends by itself.
class replay_store : public list_store {
public:
    explicit replay_store(std::uint32_t seed) : seed_(seed) {}
    game_start begin_game() override { return {true, seed_}; }
    list_answer enter(const game_result& result) override {
        result_ = result;
        throw update_reached{};
    }
    high_score_list current_list() override { return {}; }
    void left(const game_ending& ending) override { ending_ = ending; }
    const game_result& result() const { return result_; }
    const std::optional<game_ending>& ending() const { return ending_; }

private:
    std::uint32_t seed_;
    game_result result_;
    std::optional<game_ending> ending_;
};

}  // namespace

std::int64_t encode_clock(const pc::clock_reading& r) {
    // Example: 2 January 1970, 00:01:00.05 is day 1, so 8,640,000 + 6,000 + 5 = 8,646,005.
    return day_number(r.year, r.month, r.day) * hundredths_per_day +
           ((r.hour * 60LL + r.minute) * 60 + r.second) * 100 + r.hundredths;
}

std::optional<pc::clock_reading> decode_clock(std::int64_t hundredths) {
    // The upper bound is the first instant after the last day, hence >= and + 1. The lower bound
    // lies after 1970, so the divisions below never meet a negative value.
    if (hundredths < first_day * hundredths_per_day || hundredths >= (last_day + 1) * hundredths_per_day)
        return std::nullopt;
    const std::int64_t days = hundredths / hundredths_per_day;
    std::int64_t rest = hundredths % hundredths_per_day;
    using namespace std::chrono;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    pc::clock_reading r{};
    r.year = static_cast<int>(date.year());
    r.month = static_cast<int>(static_cast<unsigned>(date.month()));
    r.day = static_cast<int>(static_cast<unsigned>(date.day()));
    // Peels off the smallest unit first: a rest of 6,005 gives 5 hundredths, then 60 seconds,
    // which become second 0, minute 1, hour 0. The hour needs no remainder, since rest is less
    // than a day.
    r.hundredths = static_cast<int>(rest % 100);
    rest /= 100;
    r.second = static_cast<int>(rest % 60);
    rest /= 60;
    r.minute = static_cast<int>(rest % 60);
    r.hour = static_cast<int>(rest / 60);
    return r;
}

bool typable_name(std::string_view name) {
    if (name.empty() || name.size() > 23) return false;
    for (const char c : name) {
        // Spelled-out ranges do not depend on the locale and refuse every CP437 byte above 127,
        // whether char is signed or not.
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
        if (!ok) return false;
    }
    return true;
}

void recording_machine::start(std::uint32_t seed) {
    // Drops whatever an earlier recording left, so one machine can record several games. Sound and
    // root sign must be set before this call.
    record_ = game_record{};
    record_.seed = seed;
    record_.sound = sound_on;
    record_.root = root_sign;
    digester_ = record_digester(seed);
    recording_ = true;
}

game_record recording_machine::stop() {
    recording_ = false;
    return record_;
}

pc::key_event recording_machine::wait_key() {
    const pc::key_event key = inner_.wait_key();
    if (recording_) {
        // An extended key with scan code 72 is stored as 328, a plain character 72 as 72.
        record_.keys.push_back(static_cast<std::uint16_t>(key.code + (key.extended ? extended_key_base : 0)));
        digester_.add_key(record_.keys.back());
    }
    return key;
}

bool recording_machine::key_ready() {
    const bool ready = inner_.key_ready();
    if (recording_) {
        record_.ready.push_back(ready ? 1 : 0);
        digester_.add_ready(record_.ready.back());
    }
    return ready;
}

pc::clock_reading recording_machine::now() {
    const pc::clock_reading reading = inner_.now();
    if (recording_) {
        record_.clock.push_back(encode_clock(reading));
        digester_.add_clock(record_.clock.back());
        // Called after the reading is in both the record and the digest, so the observer's digest
        // covers it.
        if (observer_) observer_(digester_);
    }
    return reading;
}

bool replaying_machine::used_up() const {
    return next_key_ == record_.keys.size() && next_ready_ == record_.ready.size() &&
           next_clock_ == record_.clock.size();
}

namespace {
const char* const ends_early = "De opname houdt op voordat het spel bij de toplijst is.";
}

pc::key_event replaying_machine::wait_key() {
    // Tested before the cursor moves, so a record that is too short ends in an exception and not
    // in a read past the list.
    if (next_key_ == record_.keys.size()) throw record_used_up{ends_early};
    const std::uint16_t code = record_.keys[next_key_++];
    // Valid codes run from 0 to 511; 328 splits into extended and scan code 72.
    if (code >= 2 * extended_key_base) throw record_used_up{"De opname bevat een toets die geen toetsenbord geeft (" + num(code) + ")."};
    return {code >= extended_key_base, static_cast<std::uint8_t>(code % extended_key_base)};
}

bool replaying_machine::key_ready() {
    if (next_ready_ == record_.ready.size()) throw record_used_up{ends_early};
    return record_.ready[next_ready_++] != 0;
}

pc::clock_reading replaying_machine::now() {
    if (next_clock_ == record_.clock.size()) throw record_used_up{ends_early};
    const auto reading = decode_clock(record_.clock[next_clock_++]);
    if (!reading) throw record_used_up{"De opname bevat een klokstand die geen klok geeft."};
    return *reading;
}

std::mutex& replay_lock() {
    // The PC and the program's state are one per thread: replays on different threads run
    // side by side, and one thread's replays take turns.
    thread_local std::mutex one_at_a_time;
    // One session per thread at a time: a std::mutex must not be locked again by the thread that
    // holds it.
    return one_at_a_time;
}

std::string replay_refusal(const game_record& record) {
    // The format comes first, because the other fields can only be judged once it is known.
    if (record.format != game_record::current_format)
        return "De opname heeft een onbekend formaat (" + num(record.format) + ").";
    if (record.sound > 1 || (record.root != root_sign_glyph && record.root != 'V'))
        return "De opname noemt een geluid of wortelteken dat het programma niet kent.";
    return {};
}

// lock_ is the first member, so it is taken before the hardware is swapped out and released after
// the destructor has put it back.
replay_session::replay_session(const game_record& record)
    : lock_(replay_lock()), machine_(record), before_(pc::swap_hardware(nullptr)) {
    pc::install(&machine_);
    reset_program_state();
    // Set after the reset, so that the record's choices are the ones the game starts with.
    sound_on = record.sound;
    root_sign = record.root;
}

replay_session::~replay_session() { pc::install(before_); }

replay_result replay_score_game(const game_record& record, game_listener* listener) {
    replay_result out;
    out.reason = replay_refusal(record);
    if (!out.reason.empty()) return out;
    // Worked out before playing, so it is filled in even when the replay fails; an empty clock
    // list leaves it 0.
    if (!record.clock.empty()) out.clock_span = record.clock.back() - record.clock.front();

    const replay_session session(record);
    replay_store store(record.seed);
    list_store* const previous_store = install_list_store(&store);
    game_listener* const previous_listener = install_game_listener(listener);

    std::int16_t score = 0;
    std::uint16_t valid = 0;
    bool reached = false;
    try {
        run_score_game(score, valid);
        // A game the store refused to start calls neither enter() nor left(): never in a replay.
        if (store.ending()) {
            // A game left early has no game_result, so its play time comes from the clock span:
            // 12,345 hundredths give 123 seconds.
            const game_ending& e = *store.ending();
            out.outcome = e.way;
            out.name = e.name;
            out.score = e.score;
            out.faults = e.faults;
            out.play_seconds = static_cast<int>(out.clock_span / 100);
            out.played_through = session.machine().used_up();
            out.reason = out.played_through ? "" : "De opname bevat meer toetsen of klokstanden dan het spel gebruikte.";
        }
    } catch (const update_reached&) {
        reached = true;
    } catch (const record_used_up& e) {
        out.reason = e.reason;
    } catch (const pc::program_exit& e) {
        // Code 0 is what check_time_out passes to exit_program.
        out.reason = e.code == 0 ? "Het spel is gestopt: tijd overschreden."
                                 : "Het spel is gestopt met foutcode " + num(e.code) + ".";
    } catch (...) {
        out.reason = "De opname kon niet worden afgespeeld.";
    }
    // Every path through the try block gets here, since the last handler catches everything. The
    // store is a local object, so its pointer must be taken out before returning.
    install_game_listener(previous_listener);
    install_list_store(previous_store);

    if (reached) {
        const game_result& r = store.result();
        out.name = r.name;
        out.score = r.score;
        out.faults = r.faults;
        out.faultless = r.faults == 0;
        out.play_seconds = r.play_seconds;
        // With answers left over, the name and score stay filled in, but played_through is false
        // and reason says why.
        out.played_through = session.machine().used_up();
        if (!out.played_through) out.reason = "De opname bevat meer toetsen of klokstanden dan het spel gebruikte.";
    }
    return out;
}
