// SPDX-License-Identifier: GPL-3.0-or-later
// The drills' feedback tones. Waits that belong to a tone also pass with sound off, except
// for the two praise tones, which are skipped entirely then.
#pragma once
#include <cstdint>

// What a wrong try is booked against; each pointer may be left empty.
// Exercise 3: {&solve_error_count, &status}; exercise 2: {nullptr, &status}.
struct drill_books {
    std::uint16_t* error_count = nullptr;  // raised by one per wrong try
    std::int16_t* status = nullptr;        // set to 1 (not finished without a fault)
};

// 300, 600, 900 Hz, 30 ms each; nothing at all with sound off.
void right_tone();
// Ten notes of 307 to 370 Hz (300 + 7i), 10 ms each; nothing with sound off.
void good_chirp();
// 300 Hz for 1000 ms, then the wrong try is booked.
void wrong_tone(const drill_books& books = {});
// 520, 440, 360, 280, 200 Hz (600 - 80i), 200 ms each, then the wrong try is booked.
void final_wrong_tone(const drill_books& books = {});
// A key beyond a full entry field: 500 Hz for 20 ms, only with sound on.
void full_field_beep();

// Books one wrong try: the count + 1, the status := 1.
void book_wrong_try(const drill_books& books);
