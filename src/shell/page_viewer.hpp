// SPDX-License-Identifier: GPL-3.0-or-later
// The paged text viewer: a blue backdrop with a key footer, a cyan page window,
// and a loop that shows one page, waits for a page key and turns the page.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc.hpp"
#include "shell/kit.hpp"

// A page routine: clears the open page window, draws page `page`, reads one key
// from that page's key set (read_page_key) and hands it back in `key`.
using page_routine = void (*)(std::uint16_t page, std::uint8_t& key);

struct paged_text {
    page_routine show_page;
    std::uint16_t page_count;
};

// Key footers at (3, 25): A for the instruction texts, B for the theory pages.
extern const std::string footer_a;
extern const std::string footer_b;

// Shows `text` from `first_page` until Esc; the caller redraws its own screen afterwards.
// Every opening starts again at `first_page`.
void page_viewer(const paged_text& text, const std::string& footer, const pc::rect& page_window,
                 std::uint16_t first_page);

// --- for page routines ---

// Esc, plus Up/PgUp when a previous page exists and Down/PgDn when a next one does.
key_set page_keys(std::uint16_t page, std::uint16_t page_count);
// Clears the current (page) window black on cyan, frames it and writes `label` in dark grey at (65, 2).
void begin_page(std::string_view label);
// Writes CP437 text at (col, row) of the current window in `color`.
void put_at(int col, int row, int color, std::string_view text);
// Hides the cursor and reads one key of the page's set.
std::uint8_t read_page_key(std::uint16_t page, std::uint16_t page_count);
