// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/tones.hpp"

#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

// Plays the feedback tones through sounded_wait and books wrong tries, skipping the pointers left
// empty. Both wrong tones book after their last sounded_wait has returned, so count and status
// change at the end of the tone.
void book_wrong_try(const drill_books& books) {
    if (books.error_count) ++*books.error_count;
    if (books.status) *books.status = 1;
}

void right_tone() {
    if (sound_on != 1) return;
    for (unsigned hz : {300u, 600u, 900u}) sounded_wait(hz, 30);
}

void good_chirp() {
    if (sound_on != 1) return;
    for (unsigned i = 1; i <= 10; ++i) sounded_wait(300 + 7 * i, 10);
}

void wrong_tone(const drill_books& books) {
    sounded_wait(300, 1000);
    book_wrong_try(books);
}

void final_wrong_tone(const drill_books& books) {
    for (unsigned i = 1; i <= 5; ++i) sounded_wait(600 - 80 * i, 200);
    book_wrong_try(books);
}

void full_field_beep() { reject_beep(); }
