// SPDX-License-Identifier: GPL-3.0-or-later
// The PC the program was written for: video memory, console, keyboard, cursor,
// speaker, clock, random numbers and process exit. Program code talks only to this.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.hpp"

namespace pc {

// Installs the hardware stand-in and resets the PC to its power-on state
// (80 x 25 window, light grey on black, empty screen, cursor shape 6-7, unseeded generator).
void install(machine* hardware);
machine& hardware();
// Puts another machine in place without the reset (one that wraps the machine installed,
// such as a game's recorder); returns the one before.
machine* swap_hardware(machine* hardware);

// --- Video memory: absolute, 1-based cells; never touches the console state. ---
std::uint8_t video_char(int col, int row);
void set_video_char(int col, int row, std::uint8_t ch);
std::uint8_t video_attr(int col, int row);
const std::array<std::uint8_t, video_bytes>& video_memory();
// Direct writes aimed at cells off the 80 x 25 screen since install(); they are ignored,
// and any at all is a fault in the program that the fuzzer looks for.
std::uint64_t off_screen_writes();

// --- Console ---
struct rect {
    int left, top, right, bottom;
};
// Absolute window; an invalid one is ignored. The cursor goes to (1, 1).
void set_window(int left, int top, int right, int bottom);
rect window();
// Cursor relative to the window; a position outside it is ignored.
void go_to(int col, int row);
int where_col();
int where_row();
void set_text_color(int color);   // 0..15, +128 blink
void set_background(int color);   // 0..7
std::uint8_t text_attr();
void set_text_attr(std::uint8_t attr);
void clear_window();
// Writes at the cursor with wrap and scroll; CR, LF, BS move the cursor, BEL rings the bell.
void put_char(std::uint8_t ch);
void put(std::string_view cp437_text);
void put_number(long value);

// While one lives, a game or a derivation is under way (machine::work_under_way).
class unfinished_work {
public:
    unfinished_work() { hardware().work_under_way(true); }
    ~unfinished_work() { hardware().work_under_way(false); }
    unfinished_work(const unfinished_work&) = delete;
    unfinished_work& operator=(const unfinished_work&) = delete;
};

// --- Keyboard: the DOS key stream (0 then the scan code for extended keys). ---
std::uint8_t read_console_key();
bool key_waiting();

// --- Cursor shape: start line 32 hides it; the colour text mode's default is 6-7. ---
struct cursor_shape {
    std::uint8_t start, end;
};
cursor_shape get_cursor_shape();
void set_cursor_shape(cursor_shape shape);

// --- Speaker and time ---
void tone_on(unsigned tone_hz);
void tone_off();
void wait_ms(unsigned wait_ms);
void ring_bell();

struct time_of_day {
    int hour, minute, second, hundredths;
};
struct calendar_date {
    int year, month, day;
};
time_of_day clock_time();
calendar_date clock_date();
// Date and time of day from one reading, so that a reading at midnight is not torn in two.
struct clock_moment {
    calendar_date date;
    time_of_day time;
};
clock_moment clock_now();

// --- Random numbers: uniform 0..n-1; unseeded it starts from a fixed state. ---
void seed_random(std::uint32_t seed);
void seed_random_from_clock();
int random(int n);
// While a seed is fixed, seed_random_from_clock takes the next of a series made from it and
// reads no clock: the draws of a game that a server chose and later replays. nullopt: the clock again.
void fix_random_seeds(std::optional<std::uint32_t> seed);

// --- Printer channel (raw, CP437): every call returns its I/O result, 0 for success. ---
int printer_write(std::string_view cp437_bytes);
// The job under way is complete: hand it over to the printer.
int printer_end_job();

// --- Process exit: unwinds to main, which restores the terminal first. ---
struct program_exit {
    int code;
    std::string report;  // printed on stderr after the screen is restored; empty for a normal end
};
[[noreturn]] void exit_program(int code);
[[noreturn]] void run_time_error(int code, const std::string& report);

}  // namespace pc
