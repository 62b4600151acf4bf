// SPDX-License-Identifier: GPL-3.0-or-later
// The PC backed by a script: keys from a list with "time passes" steps, a virtual
// clock moved only by waits and pauses, tones and bells recorded with their times.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"

namespace test {

// Thrown when the program asks for a key and the script is used up.
struct script_done {};

// Thrown when a run goes on beyond the watchdog's bounds: a program stuck in a loop.
struct watchdog_expired {
    std::string what;
};

// Generous bounds on one run; a test needs a small fraction of each.
struct watchdog_limits {
    std::uint64_t quiet_ms = 12ull * 3600 * 1000;     // virtual time without asking for a key
    std::uint64_t quiet_presents = 200'000;           // draws and key tests without asking for a key
    std::uint64_t run_keys = 20'000;                    // keys read in one run
    std::uint64_t run_ms = 10ull * 24 * 3600 * 1000;  // virtual time of one run
};

// Scan codes of the extended keys a script can press.
enum class ext : std::uint8_t {
    f1 = 59, f2 = 60, f10 = 68, home = 71, up = 72, pgup = 73, left = 75,
    right = 77, end = 79, down = 80, pgdn = 81, ins = 82, del = 83,
};

struct tone_segment {
    unsigned hz;
    std::uint64_t start_ms;
    std::uint64_t duration_ms;
    bool operator==(const tone_segment&) const = default;
};

// One printout as the printer received it.
struct printer_job {
    std::string bytes;  // CP437, CR LF line ends, exactly as written
    bool ended = false; // handed over with printer_end_job
};

class scripted_machine : public pc::machine {
public:
    scripted_machine();

    // --- the script ---
    scripted_machine& type(std::string_view text);  // characters as CP437 bytes (UTF-8 accepted)
    scripted_machine& key(std::uint8_t code);       // one raw character code
    scripted_machine& press(ext key);
    scripted_machine& enter() { return key(13); }
    scripted_machine& esc() { return key(27); }
    scripted_machine& backspace() { return key(8); }
    // The next key arrives only after this much virtual time.
    scripted_machine& pass_ms(std::uint64_t ms);
    bool script_empty() const { return script_.empty(); }
    std::size_t keys_left() const;

    // Runs program code until it ends, exits or asks for a key past the script.
    // Returns the exit code when the program ended through the process exit, else -1.
    // A run that the watchdog stops returns -1 after the watchdog handler has seen it.
    int run(const std::function<void()>& body);

    void set_watchdog(const watchdog_limits& limits) { limits_ = limits; }
    // Who hears of a stopped run (the test fixture makes it a failure of the running test);
    // returns the one before.
    using watchdog_handler = std::function<void(const std::string& what, const scripted_machine&)>;
    static watchdog_handler set_watchdog_handler(watchdog_handler handler);
    // Keys read by the program since the machine was made.
    std::uint64_t keys_read() const { return keys_read_; }

    // --- the clock: time of day and date; the date rolls over at midnight ---
    void set_clock(int hour, int minute, int second, int hundredths = 0);  // today stays today
    void set_date(int year, int month, int day);
    std::uint64_t now_ms() const { return now_ms_; }

    // --- what was heard ---
    const std::vector<std::pair<std::uint64_t, unsigned>>& speaker_events() const { return speaker_; }
    // Tone segments (frequency, start, duration); silences are left out.
    std::vector<tone_segment> tones() const;
    std::vector<unsigned> tone_frequencies() const;
    const std::vector<std::uint64_t>& bells() const { return bells_; }
    void clear_recordings();

    // --- the printer: not ready (no printer) until a test attaches one ---
    enum class printer_mode { ready, not_ready };
    void printer_ready_state(printer_mode mode);
    // Ready, but the write that would take the total past `bytes` fails: the bytes up to
    // the limit are received, that write and every later one give the not-ready result.
    void printer_fails_after(std::size_t bytes);
    // Every byte received, all jobs one after another.
    std::string printed() const;
    // The jobs in order; the last may still be under way (ended false).
    const std::vector<printer_job>& printer_jobs() const { return jobs_; }

    // --- what is seen (absolute, 1-based) ---
    std::string text(int col, int row, int length) const;  // UTF-8
    std::string row_text(int row) const;                   // the whole row, UTF-8
    std::uint8_t ch(int col, int row) const;
    std::uint8_t attr(int col, int row) const;
    int fg(int col, int row) const { return attr(col, row) & 0x0F; }
    int bg(int col, int row) const { return (attr(col, row) >> 4) & 7; }
    bool blinking(int col, int row) const { return (attr(col, row) & 0x80) != 0; }
    // Finds UTF-8 text on the screen; returns {col, row} or {0, 0}.
    std::pair<int, int> find(std::string_view utf8) const;
    std::string dump() const;
    const pc::screen_view& last_view() const { return view_; }
    int presents() const { return presents_; }

    // pc::machine
    void present(const pc::screen_view& view) override;
    pc::key_event wait_key() override;
    bool key_ready() override;
    void speaker(unsigned tone_hz) override;
    void sleep_ms(unsigned wait_ms) override;
    void bell() override;
    pc::clock_reading now() override;
    int printer_write(const std::uint8_t* bytes, std::size_t count) override;
    int printer_end_job() override;
    void work_under_way(bool under_way) override { under_way_.push_back(under_way); }
    // Each begin (true) and end (false) of a game or derivation, in order.
    const std::vector<bool>& under_way() const { return under_way_; }

private:
    struct step {
        enum kind_t { character, extended, pause } kind;
        std::uint64_t value;
    };
    void open_gate();
    // Counts one draw or key test, or the virtual time that passed, and stops a run gone astray.
    void watch(bool asked_for_key);

    std::deque<step> script_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t gate_ms_ = 0;  // the head key is available from this time on
    std::uint64_t exhausted_since_ = 0;
    bool exhausted_ = false;
    // Time since midnight of the base date at virtual time 0; past 24 hours the date moves on.
    std::int64_t clock_base_ms_ = 10 * 3600 * 1000;
    int year_ = 2026, month_ = 3, day_ = 1;  // the base date
    std::int64_t day_index() const;            // whole days from the base date to now
    printer_mode printer_mode_ = printer_mode::not_ready;
    std::size_t printer_limit_ = SIZE_MAX;
    std::size_t printer_total_ = 0;
    std::vector<printer_job> jobs_;
    std::vector<std::pair<std::uint64_t, unsigned>> speaker_;
    std::vector<std::uint64_t> bells_;
    pc::screen_view view_{};
    int presents_ = 0;
    std::vector<bool> under_way_;

    watchdog_limits limits_{};
    std::uint64_t run_start_ms_ = 0, run_start_keys_ = 0;
    std::uint64_t last_ask_ms_ = 0, presents_since_ask_ = 0;
    std::uint64_t keys_read_ = 0;
};

}  // namespace test
