// SPDX-License-Identifier: GPL-3.0-or-later
// The narrow interface between the PC services and whatever stands in for the
// hardware: the real terminal, or the scripted machine of the tests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;
inline constexpr int video_bytes = screen_cols * screen_rows * 2;

// What the display shows: video memory (character, attribute per cell) and the cursor.
struct screen_view {
    const std::uint8_t* cells;  // video_bytes, (row - 1) * 160 + (col - 1) * 2
    int cursor_col;             // absolute, 1-based
    int cursor_row;
    bool cursor_visible;
};

// One key as the keyboard delivers it: a character, or an extended key's scan code.
struct key_event {
    bool extended;
    std::uint8_t code;
};

struct clock_reading {
    int year, month, day;
    int hour, minute, second, hundredths;
};

class machine {
public:
    virtual ~machine() = default;

    // Show the screen; called whenever the program is about to block or test for a key.
    virtual void present(const screen_view& view) = 0;
    // Block until a key arrives.
    virtual key_event wait_key() = 0;
    // Answer at once whether a key is waiting.
    virtual bool key_ready() = 0;
    // The codes the prompt about to read a key takes (a bit per code, characters and scan
    // codes in one code space) and whether it reads extended keys; for a machine that
    // offers keys on screen. A read of any key comes without it.
    virtual void expect_keys(const std::uint8_t (&allowed)[32], bool extended) {
        (void)allowed;
        (void)extended;
    }
    // Speaker: a square wave at tone_hz, 0 for silence.
    virtual void speaker(unsigned tone_hz) = 0;
    virtual void sleep_ms(unsigned wait_ms) = 0;
    // The console bell (BEL), separate from the speaker.
    virtual void bell() = 0;
    virtual clock_reading now() = 0;

    // Printer channel: raw bytes (CP437, CR LF line ends) to the printer. The first write
    // after a finished job starts a new one; each call returns an I/O result, 0 for success.
    // A machine without a printer refuses every write.
    virtual int printer_write(const std::uint8_t* bytes, std::size_t count) {
        (void)bytes;
        (void)count;
        return printer_not_ready;
    }
    // Ends the job under way and hands it to the printer (the screen as presented is on
    // view while it waits); its I/O result, 0 without a job.
    virtual int printer_end_job() { return 0; }

    // A game or a derivation has begun (true) or is over: leaving the program now would lose
    // it. Only a machine that can be left by accident (a browser tab) does anything with it.
    virtual void work_under_way(bool under_way) { (void)under_way; }

    // The I/O result of a write to a printer that is missing, off or failing (device write fault).
    static constexpr int printer_not_ready = 160;
};

}  // namespace pc
