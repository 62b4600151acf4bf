// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc.hpp"

#include <stdexcept>
#include <utility>

namespace pc {
namespace {

// Console calls change only this state; the machine sees the picture when present() runs, which
// happens before waiting for or polling a key, before a delay and at the end of a print job.
// install() has to come first on each thread, because most calls use the hardware pointer without
// checking it. The window is kept in absolute screen cells and the cursor relative to it, so
// drawing adds the two.
struct pc_state {
    machine* hardware = nullptr;
    std::array<std::uint8_t, video_bytes> video{};
    rect win{1, 1, screen_cols, screen_rows};
    int col = 1;  // relative to the window
    int row = 1;
    std::uint8_t attr = 0x07;
    cursor_shape shape{6, 7};
    // -1 means no half is owed; otherwise it holds a scan code of 0 to 255, so 0 still counts as
    // pending.
    int pending_scan = -1;  // second half of an extended key
    std::uint64_t random_state = 0;
    std::optional<std::uint32_t> fixed_seed;
    std::uint32_t fixed_seeds_used = 0;
    std::uint64_t off_screen_writes = 0;
};

// One PC per thread: the class server replays games on many threads at once.
thread_local pc_state state;

// Byte index of a 1-based cell: its character, with the attribute one byte further. Cell (80, 25)
// gives 24 * 160 + 79 * 2 = 3998. Nothing is range-checked here: callers test on_screen() first or
// stay inside the window, which set_window() keeps on the screen.
int offset(int col, int row) { return (row - 1) * 160 + (col - 1) * 2; }

bool on_screen(int col, int row) {
    return col >= 1 && col <= screen_cols && row >= 1 && row <= screen_rows;
}

void present() {
    const bool visible = (state.shape.start & 0x20) == 0;
    state.hardware->present(
        {state.video.data(), state.win.left + state.col - 1, state.win.top + state.row - 1, visible});
}

void scroll_window_up() {
    const rect& w = state.win;
    // Top to bottom, so each row is copied before it is overwritten. In a window one row high this
    // loop does nothing and the row is just blanked below.
    for (int r = w.top; r < w.bottom; ++r)
        for (int c = w.left; c <= w.right; ++c) {
            state.video[offset(c, r)] = state.video[offset(c, r + 1)];
            state.video[offset(c, r) + 1] = state.video[offset(c, r + 1) + 1];
        }
    for (int c = w.left; c <= w.right; ++c) {
        state.video[offset(c, w.bottom)] = ' ';
        state.video[offset(c, w.bottom) + 1] = state.attr;
    }
}

int window_width() { return state.win.right - state.win.left + 1; }
int window_height() { return state.win.bottom - state.win.top + 1; }

// Moves down without touching the column; on the bottom row the text scrolls and the cursor row
// stays.
void line_feed() {
    if (state.row < window_height()) ++state.row;
    else scroll_window_up();
}

}  // namespace

void install(machine* hardware) {
    // Resets the calling thread's PC only, dropping a fixed seed and the off-screen count too, so
    // the pointer must be stored after it.
    state = pc_state{};
    state.hardware = hardware;
    for (int i = 0; i < video_bytes; i += 2) {
        state.video[i] = ' ';
        state.video[i + 1] = 0x07;
    }
}

machine* swap_hardware(machine* hardware) { return std::exchange(state.hardware, hardware); }

machine& hardware() {
    if (!state.hardware) throw std::logic_error("no machine installed");
    return *state.hardware;
}

std::uint8_t video_char(int col, int row) { return on_screen(col, row) ? state.video[offset(col, row)] : 0; }

// The cell keeps its attribute, and neither the cursor nor the current colour plays a part.
void set_video_char(int col, int row, std::uint8_t ch) {
    if (on_screen(col, row)) state.video[offset(col, row)] = ch;
    else ++state.off_screen_writes;
}

std::uint64_t off_screen_writes() { return state.off_screen_writes; }

std::uint8_t video_attr(int col, int row) { return on_screen(col, row) ? state.video[offset(col, row) + 1] : 0; }

const std::array<std::uint8_t, video_bytes>& video_memory() { return state.video; }

void set_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_cols || bottom > screen_rows || left > right || top > bottom)
        return;
    state.win = {left, top, right, bottom};
    state.col = 1;
    state.row = 1;
}

rect window() { return state.win; }

void go_to(int col, int row) {
    if (col < 1 || row < 1 || col > window_width() || row > window_height()) return;
    state.col = col;
    state.row = row;
}

int where_col() { return state.col; }
int where_row() { return state.row; }

void set_text_color(int color) {
    // Bits 4-6 keep the old background; blink comes from the new colour, so a colour below 128
    // switches it off. With attribute 0x17, colour 0x8E gives 0x10 | 0x0E | 0x80 = 0x9E.
    state.attr = static_cast<std::uint8_t>((state.attr & 0x70) | (color & 0x0F) | (color & 0x80));
}

void set_background(int color) {
    // 0x8F keeps blink and foreground: background 4 turns 0x9E into 0xCE.
    state.attr = static_cast<std::uint8_t>((state.attr & 0x8F) | ((color & 7) << 4));
}

std::uint8_t text_attr() { return state.attr; }
void set_text_attr(std::uint8_t attr) { state.attr = attr; }

void clear_window() {
    for (int r = state.win.top; r <= state.win.bottom; ++r)
        for (int c = state.win.left; c <= state.win.right; ++c) {
            state.video[offset(c, r)] = ' ';
            state.video[offset(c, r) + 1] = state.attr;
        }
    state.col = 1;
    state.row = 1;
}

void put_char(std::uint8_t ch) {
    switch (ch) {
    case 7: ring_bell(); return;
    case 8: if (state.col > 1) --state.col; return;
    case 10: line_feed(); return;
    case 13: state.col = 1; return;
    default: break;
    }
    const int abs_col = state.win.left + state.col - 1;
    const int abs_row = state.win.top + state.row - 1;
    state.video[offset(abs_col, abs_row)] = ch;
    state.video[offset(abs_col, abs_row) + 1] = state.attr;
    // Wrap at once: the cursor never rests beyond the window's last column.
    if (state.col < window_width()) {
        // The other branch runs on the last column, so a character put in the window's bottom
        // right cell scrolls the window at once.
        ++state.col;
    } else {
        state.col = 1;
        line_feed();
    }
}

void put(std::string_view cp437_text) {
    for (char c : cp437_text) put_char(static_cast<std::uint8_t>(c));
}

void put_number(long value) { put(std::to_string(value)); }

std::uint8_t read_console_key() {
    // An extended key takes two calls: the first returns 0 and stores the code, the second returns
    // that code here without waiting for another key.
    if (state.pending_scan >= 0) {
        const auto scan = static_cast<std::uint8_t>(state.pending_scan);
        state.pending_scan = -1;
        return scan;
    }
    present();
    const key_event key = state.hardware->wait_key();
    if (key.extended) {
        state.pending_scan = key.code;
        return 0;
    }
    return key.code;
}

void expect_keys(const std::uint8_t (&allowed)[32], bool extended) { state.hardware->expect_keys(allowed, extended); }

bool key_waiting() {
    // The owed half counts as a key, so a caller that polls before each read still gets it.
    if (state.pending_scan >= 0) return true;
    present();
    return state.hardware->key_ready();
}

cursor_shape get_cursor_shape() { return state.shape; }
void set_cursor_shape(cursor_shape shape) { state.shape = shape; }

void tone_on(unsigned tone_hz) { state.hardware->speaker(tone_hz); }
void tone_off() { state.hardware->speaker(0); }

void wait_ms(unsigned ms) {
    present();
    state.hardware->sleep_ms(ms);
}

void ring_bell() { state.hardware->bell(); }

time_of_day clock_time() {
    const clock_reading now = state.hardware->now();
    return {now.hour, now.minute, now.second, now.hundredths};
}

calendar_date clock_date() {
    const clock_reading now = state.hardware->now();
    return {now.year, now.month, now.day};
}

clock_moment clock_now() {
    const clock_reading now = state.hardware->now();
    return {{now.year, now.month, now.day}, {now.hour, now.minute, now.second, now.hundredths}};
}

int printer_write(std::string_view cp437_bytes) {
    return hardware().printer_write(reinterpret_cast<const std::uint8_t*>(cp437_bytes.data()), cp437_bytes.size());
}

// Sending the printout may take a while: the screen as it is now is shown first.
int printer_end_job() {
    present();
    return hardware().printer_end_job();
}

namespace {

// splitmix64's finaliser: every input bit reaches every output bit, so seeds a
// hundredth of a second apart land far apart.
std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void seed_random(std::uint32_t seed) { state.random_state = mix64(seed); }

// Restarts the series but leaves the generator alone until seed_random_from_clock() is next
// called.
void fix_random_seeds(std::optional<std::uint32_t> seed) {
    state.fixed_seed = seed;
    state.fixed_seeds_used = 0;
}

void seed_random_from_clock() {
    // With 5 fixed, the first call seeds with 5 and the second with 5 + 0x9E3779B9 = 0x9E3779BE;
    // the unsigned sum wraps at 32 bits.
    if (state.fixed_seed) {
        // The first is the seed itself; the golden-ratio step keeps the later ones apart.
        seed_random(*state.fixed_seed + 0x9E3779B9u * state.fixed_seeds_used++);
        return;
    }
    const time_of_day t = clock_time();
    // Hundredths since midnight: 12:00:00.00 gives 4320000. The date is left out, so the same time
    // on another day repeats the seed.
    seed_random(static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths));
}

int random(int n) {
    // No number is drawn here, so such a call leaves the later sequence unchanged.
    if (n <= 0) return 0;
    // splitmix64: a Weyl step through the mixer. The high 32 bits scaled into 0..n-1 are
    // uniform to within n / 2^32.
    state.random_state += 0x9E3779B97F4A7C15ull;
    const std::uint64_t high = mix64(state.random_state) >> 32;
    // For n = 6, a high half of 2^31 gives 3. As high is below 2^32 the result stays below n, and
    // the product fits in 64 bits.
    return static_cast<int>((high * static_cast<std::uint64_t>(n)) >> 32);
}

// Leaves by exception so that destructors run on the way out; a catch-all handler in between would
// swallow the exit.
void exit_program(int code) { throw program_exit{code, {}}; }

void run_time_error(int code, const std::string& report) { throw program_exit{code, report}; }

}  // namespace pc
