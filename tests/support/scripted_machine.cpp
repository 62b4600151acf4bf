// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scripted_machine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <utility>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"

namespace test {

namespace {
// A program that keeps waiting with an empty script is stuck; give up after this much virtual time.
constexpr std::uint64_t idle_limit_ms = 6ull * 3600 * 1000;

// The handler sits in a function-local static, built on first use: the initialiser in
// test_watchdog.cpp sets it before main, when a namespace-scope object of this file might not be
// constructed yet.
scripted_machine::watchdog_handler& current_handler() {
    static scripted_machine::watchdog_handler handler;
    return handler;
}
}  // namespace

scripted_machine::watchdog_handler scripted_machine::set_watchdog_handler(watchdog_handler handler) {
    return std::exchange(current_handler(), std::move(handler));
}

// A key read clears both quiet counters before the checks, so at a key only the two run-wide
// bounds can still stop the run. Draws and sleeps come in with false and share one counter. The
// comparisons are strict: with the default 200'000, the 200'001st draw or sleep in a row throws.
void scripted_machine::watch(bool asked_for_key) {
    if (asked_for_key) {
        last_ask_ms_ = now_ms_;
        presents_since_ask_ = 0;
    } else {
        ++presents_since_ask_;
    }
    std::ostringstream what;
    if (now_ms_ - last_ask_ms_ > limits_.quiet_ms)
        what << "waited " << (now_ms_ - last_ask_ms_) / 1000 << " s of virtual time without asking for a key";
    else if (presents_since_ask_ > limits_.quiet_presents)
        what << "drew or tested for a key " << presents_since_ask_ << " times without asking for a key";
    else if (keys_read_ - run_start_keys_ > limits_.run_keys)
        what << "read " << keys_read_ - run_start_keys_ << " keys without ending";
    else if (now_ms_ - run_start_ms_ > limits_.run_ms)
        what << "ran " << (now_ms_ - run_start_ms_) / 1000 << " s of virtual time without ending";
    else
        return;
    throw watchdog_expired{"the program " + what.str()};
}

scripted_machine::scripted_machine() = default;

scripted_machine& scripted_machine::type(std::string_view text) {
    for (char c : pc::to_cp437(text)) key(static_cast<std::uint8_t>(c));
    return *this;
}

scripted_machine& scripted_machine::key(std::uint8_t code) {
    script_.push_back({step::character, code});
    exhausted_ = false;
    return *this;
}

scripted_machine& scripted_machine::press(ext k) {
    script_.push_back({step::extended, static_cast<std::uint8_t>(k)});
    exhausted_ = false;
    return *this;
}

scripted_machine& scripted_machine::pass_ms(std::uint64_t ms) {
    script_.push_back({step::pause, ms});
    exhausted_ = false;
    return *this;
}

// Only keys count, so this can be 0 while script_empty() is still false because a pause is left.
std::size_t scripted_machine::keys_left() const {
    std::size_t n = 0;
    for (const step& s : script_) n += s.kind != step::pause;
    return n;
}

void scripted_machine::open_gate() {
    // Pauses at the head start counting from the moment they are reached.
    while (!script_.empty() && script_.front().kind == step::pause) {
        // Successive pauses add up: at virtual time 1000 with an old gate of 0, pauses of 500 and
        // 200 give 1500, then 1700. The max keeps a gate already passed from shortening the pause.
        gate_ms_ = std::max(gate_ms_, now_ms_) + script_.front().value;
        script_.pop_front();
    }
    // The flag lets the moment be noted once; stamping it on each call would keep the idle time
    // near zero and the idle limit out of reach.
    if (script_.empty() && !exhausted_) {
        exhausted_ = true;
        exhausted_since_ = now_ms_;
    }
}

int scripted_machine::run(const std::function<void()>& body) {
    // Clock, script and recordings carry over from one run to the next, so the bounds are measured
    // from where this run starts.
    run_start_ms_ = last_ask_ms_ = now_ms_;
    run_start_keys_ = keys_read_;
    presents_since_ask_ = 0;
    try {
        body();
    } catch (const script_done&) {
        return -1;
    } catch (const pc::program_exit& e) {
        return e.code;
    } catch (const watchdog_expired& stop) {
        // With a handler the run ends as -1, the same value as a normal return, so the handler has
        // to do the reporting. Without one the exception passes on to the caller.
        if (current_handler()) current_handler()(stop.what, *this);
        else throw;
    }
    return -1;
}

namespace {
constexpr std::int64_t day_ms = 24ll * 3600 * 1000;

// Rounds down where plain division cuts toward zero: -1 over a day gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
}  // namespace

std::int64_t scripted_machine::day_index() const {
    return floor_div(clock_base_ms_ + static_cast<std::int64_t>(now_ms_), day_ms);
}

// Moves only the base, not the virtual clock, so recorded times stay comparable. With 2 hours gone
// on day 0, 9:07:42 is 32,862,000 ms into the day and the base becomes 32,862,000 - 7,200,000 =
// 25,662,000.
void scripted_machine::set_clock(int hour, int minute, int second, int hundredths) {
    const std::int64_t wanted = ((hour * 60ll + minute) * 60 + second) * 1000 + hundredths * 10;
    clock_base_ms_ = day_index() * day_ms + wanted - static_cast<std::int64_t>(now_ms_);
}

void scripted_machine::set_date(int year, int month, int day) {
    // Today becomes the base date; the time of day stays.
    clock_base_ms_ -= day_index() * day_ms;
    year_ = year;
    month_ = month;
    day_ = day;
}

void scripted_machine::printer_ready_state(printer_mode mode) {
    printer_mode_ = mode;
    printer_limit_ = SIZE_MAX;
}

void scripted_machine::printer_fails_after(std::size_t bytes) {
    printer_mode_ = printer_mode::ready;
    // Bytes received earlier do not use up the allowance: with 300 already in, an argument of 500
    // puts the limit at 800.
    printer_limit_ = printer_total_ + bytes;
}

std::string scripted_machine::printed() const {
    std::string all;
    for (const printer_job& job : jobs_) all += job.bytes;
    return all;
}

int scripted_machine::printer_write(const std::uint8_t* bytes, std::size_t count) {
    if (printer_mode_ == printer_mode::not_ready) return printer_not_ready;
    if (jobs_.empty() || jobs_.back().ended) jobs_.emplace_back();
    // With a limit of 500, 480 received and 40 offered, the room is 20: those 20 are kept and the
    // write reports failure. The min keeps the unsigned subtraction from going below zero.
    const std::size_t room = printer_limit_ - std::min(printer_limit_, printer_total_);
    const std::size_t taken = std::min(room, count);
    jobs_.back().bytes.append(reinterpret_cast<const char*>(bytes), taken);
    printer_total_ += taken;
    return taken == count ? 0 : printer_not_ready;
}

int scripted_machine::printer_end_job() {
    if (jobs_.empty() || jobs_.back().ended) return 0;
    jobs_.back().ended = true;
    return 0;
}

std::vector<tone_segment> scripted_machine::tones() const {
    std::vector<tone_segment> out;
    for (std::size_t i = 0; i < speaker_.size(); ++i) {
        if (speaker_[i].second == 0) continue;
        // A tone lasts until the next speaker event, be it a tone or a silence, and one still
        // sounding lasts until now. Events (100, 500), (200, 600), (300, 0) give 500 Hz and 600 Hz
        // for 100 ms each.
        const std::uint64_t end = i + 1 < speaker_.size() ? speaker_[i + 1].first : now_ms_;
        out.push_back({speaker_[i].second, speaker_[i].first, end - speaker_[i].first});
    }
    return out;
}

std::vector<unsigned> scripted_machine::tone_frequencies() const {
    std::vector<unsigned> out;
    for (const tone_segment& t : tones()) out.push_back(t.hz);
    return out;
}

void scripted_machine::clear_recordings() {
    speaker_.clear();
    bells_.clear();
}

std::uint8_t scripted_machine::ch(int col, int row) const { return pc::video_char(col, row); }
std::uint8_t scripted_machine::attr(int col, int row) const { return pc::video_attr(col, row); }

std::string scripted_machine::text(int col, int row, int length) const {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes += static_cast<char>(pc::video_char(col + i, row));
    return pc::from_cp437(bytes);
}

std::string scripted_machine::row_text(int row) const { return text(1, row, pc::screen_cols); }

std::pair<int, int> scripted_machine::find(std::string_view utf8) const {
    // The search runs on CP437 bytes, one per cell, so an offset in the line is a column less one.
    // Text that wraps to the next row is not found; of several matches the topmost, then leftmost,
    // counts.
    const std::string wanted = pc::to_cp437(utf8);
    for (int row = 1; row <= pc::screen_rows; ++row) {
        std::string line;
        for (int col = 1; col <= pc::screen_cols; ++col) line += static_cast<char>(pc::video_char(col, row));
        const auto at = line.find(wanted);
        if (at != std::string::npos) return {static_cast<int>(at) + 1, row};
    }
    return {0, 0};
}

std::string scripted_machine::dump() const {
    std::ostringstream out;
    out << "     ";
    for (int col = 1; col <= pc::screen_cols; ++col) out << (col % 10 == 0 ? char('0' + (col / 10) % 10) : ' ');
    out << "\n";
    for (int row = 1; row <= pc::screen_rows; ++row) {
        out << (row < 10 ? " " : "") << row << " | " << row_text(row) << "|\n";
    }
    return out.str();
}

void scripted_machine::present(const pc::screen_view& view) {
    view_ = view;
    ++presents_;
    watch(false);
}

pc::key_event scripted_machine::wait_key() {
    open_gate();
    // open_gate() has already taken off leading pauses, so a script holding nothing but pauses
    // ends here too.
    if (script_.empty()) throw script_done{};
    now_ms_ = std::max(now_ms_, gate_ms_);
    const step s = script_.front();
    script_.pop_front();
    ++keys_read_;
    // Called after the clock has jumped to the gate, so a long scripted pause before this key does
    // not count as quiet time, though it does count towards the run's total.
    watch(true);
    return {s.kind == step::extended, static_cast<std::uint8_t>(s.value)};
}

bool scripted_machine::key_ready() {
    open_gate();
    if (script_.empty()) {
        if (now_ms_ - exhausted_since_ > idle_limit_ms) throw script_done{};
        return false;
    }
    // Testing for a key does not move the clock; a program that polls must sleep for the gate to
    // open.
    return now_ms_ >= gate_ms_;
}

void scripted_machine::speaker(unsigned tone_hz) { speaker_.emplace_back(now_ms_, tone_hz); }

void scripted_machine::sleep_ms(unsigned ms) {
    now_ms_ += ms;
    watch(false);
    open_gate();
    if (exhausted_ && script_.empty() && now_ms_ - exhausted_since_ > idle_limit_ms) throw script_done{};
}

void scripted_machine::bell() { bells_.push_back(now_ms_); }

pc::clock_reading scripted_machine::now() {
    using namespace std::chrono;
    const std::int64_t days = day_index();
    // Milliseconds since today's midnight, below 24 hours, so the hour needs no remainder. For
    // 32,862,000 the fields below give 9, 547 % 60 = 7 and 32862 % 60 = 42.
    const std::int64_t t = clock_base_ms_ + static_cast<std::int64_t>(now_ms_) - days * day_ms;
    const year_month_day base{std::chrono::year{year_}, std::chrono::month{static_cast<unsigned>(month_)},
                              std::chrono::day{static_cast<unsigned>(day_)}};
    const year_month_day today{sys_days{base} + std::chrono::days{days}};
    pc::clock_reading r{};
    r.year = static_cast<int>(today.year());
    r.month = static_cast<int>(static_cast<unsigned>(today.month()));
    r.day = static_cast<int>(static_cast<unsigned>(today.day()));
    r.hour = static_cast<int>(t / 3600000);
    r.minute = static_cast<int>(t / 60000 % 60);
    r.second = static_cast<int>(t / 1000 % 60);
    r.hundredths = static_cast<int>(t / 10 % 100);
    return r;
}

}  // namespace test
