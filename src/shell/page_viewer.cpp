// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/page_viewer.hpp"

const std::string footer_a = "   [Esc] terug  [Page Down] volgende pagina  [Page Up] vorige pagina";
const std::string footer_b = "   [Esc] terug   [Page Down] volgende pagina   [Page Up] vorige pagina";

// The footer is written while the full-screen window is selected; the page window is selected
// after it and stays current, because the page routines draw in whatever window is open.
void page_viewer(const paged_text& text, const std::string& footer, const pc::rect& page_window,
                 std::uint16_t first_page) {
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_text_color(14);
    pc::set_background(1);
    pc::clear_window();
    pc::go_to(3, 25);
    pc::put(footer);

    std::uint16_t page = first_page;
    pc::set_window(page_window.left, page_window.top, page_window.right, page_window.bottom);
    pc::set_background(3);
    pc::set_text_color(0);
    pc::clear_window();
    for (;;) {
        // A page routine that leaves key at 0 only gets the same page drawn again.
        std::uint8_t key = 0;
        text.show_page(page, key);
        // Each page's key set only holds the directions that exist; the range check
        // keeps a faulty page routine from being asked for a page that does not exist.
        if ((key == keys::pgdn || key == keys::down) && page < text.page_count) ++page;
        else if ((key == keys::pgup || key == keys::up) && page > 1) --page;
        else if (key == keys::esc) return;
    }
}

// Page 1 of 3 gives Esc, Down and PgDn; a single page gives Esc alone, and read_key then fetches
// no scan codes.
key_set page_keys(std::uint16_t page, std::uint16_t page_count) {
    key_set allowed{keys::esc};
    if (page > 1) allowed.add(keys::up).add(keys::pgup);
    if (page < page_count) allowed.add(keys::down).add(keys::pgdn);
    return allowed;
}

void begin_page(std::string_view label) {
    pc::set_text_color(0);
    pc::clear_window();
    // Frames are drawn at absolute screen positions, so the window's own edges are read back here.
    const pc::rect w = pc::window();
    draw_double_frame(w.left, w.top, w.right, w.bottom);
    put_at(65, 2, 8, label);
    // put_at leaves its colour selected, so black is set again for the page text.
    pc::set_text_color(0);
}

void put_at(int col, int row, int color, std::string_view text) {
    pc::set_text_color(color);
    pc::go_to(col, row);
    pc::put(text);
}

std::uint8_t read_page_key(std::uint16_t page, std::uint16_t page_count) {
    hide_cursor();
    return read_key(page_keys(page, page_count));
}
