// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/help_screen.hpp"

#include "shell/kit.hpp"
#include "shell/page_viewer.hpp"
#include "theory/theory.hpp"

// Puts a help box over a running exercise and gives the exercise what it needs to come back.
// show_help_screen takes a console_snapshot, copies the screen's characters, draws its own screen
// and returns the snapshot, which the caller hands to rebuild_after_help. The characters travel in
// a shared buffer, so another copy_screen_chars before the rebuild would replace them.
console_snapshot save_console() { return {pc::window(), pc::where_col(), pc::where_row(), pc::text_attr()}; }

void restore_console(const console_snapshot& before) {
    // The cursor was stored relative to the window, so the window has to be back before go_to.
    pc::set_window(before.window.left, before.window.top, before.window.right, before.window.bottom);
    pc::set_text_attr(before.attr);
    pc::go_to(before.col, before.row);
    hide_cursor();
}

console_snapshot show_help_screen(const help_screen& help) {
    const console_snapshot before = save_console();
    copy_screen_chars(1, 1, pc::screen_cols, pc::screen_rows);

    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(1);
    pc::set_text_color(14);
    pc::clear_window();
    pc::go_to(help.footer_col, help.footer_row);
    pc::put(help.footer);

    pc::set_window(help.box.left, help.box.top, help.box.right, help.box.bottom);
    pc::set_background(3);
    pc::set_text_color(0);
    pc::clear_window();
    draw_double_frame(help.box.left, help.box.top, help.box.right, help.box.bottom);
    // Calling an empty std::function throws, so without write_text the box just stays blank.
    if (help.write_text) help.write_text();

    hide_cursor();
    if (read_key(key_set{keys::esc, keys::f1}) == keys::f1)
        page_viewer(study_pages, footer_b, study_page_window, help.first_theory_page);
    return before;
}

void rebuild_after_help(const console_snapshot& before, std::initializer_list<pc::rect> windows) {
    // Yellow text everywhere, so characters written back outside the windows show as inside them.
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(0);
    pc::set_text_color(14);
    pc::clear_window();
    for (const pc::rect& w : windows) {
        pc::set_window(w.left, w.top, w.right, w.bottom);
        pc::set_background(1);
        pc::set_text_color(14);
        pc::clear_window();
    }
    // Comes after the clears, which would blank the characters again.
    restore_rect(1, 1, pc::screen_cols, pc::screen_rows);
    restore_console(before);
}
