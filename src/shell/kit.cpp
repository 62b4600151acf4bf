// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/kit.hpp"

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"

// Reads keys, draws framed windows and handles the cursor for the text screen. Prompts go through
// read_key, which loops until it gets an accepted key and reports an unexpected Esc in a flag that
// read_name checks after each read. Text goes through the console, relative to the current window,
// while frames, backdrop dots and restored characters go straight to video memory at absolute
// positions. Two pairs depend on call order: save_cursor_shape before show_cursor, and
// copy_screen_chars before restore_rect, each sharing one saved state per thread.
const key_set extended_keys{keys::f1,   keys::home, keys::up,   keys::pgup, keys::left, keys::right,
                            keys::end,  keys::down, keys::pgdn, keys::ins,  keys::del};

// One larger than the screen in both directions, so one-based columns and rows index it directly.
// There is a single buffer per thread: a second copy over the same cells replaces the first.
thread_local std::uint16_t screen_chars[81][26];

const std::string credit_line = "  Parabolaris 1.01 (c) Kwadratix Leermiddelen  "_cp437;

void play_tone(unsigned tone_hz, unsigned wait_ms) {
    pc::tone_on(tone_hz);
    pc::wait_ms(wait_ms);
    pc::tone_off();
}

void sounded_wait(unsigned tone_hz, unsigned wait_ms) {
    if (sound_on == 1) play_tone(tone_hz, wait_ms);
    else pc::wait_ms(wait_ms);
}

void ask_name(std::string& name) {
    open_framed_window({15, 6, 68, 19});
    write_at(7, 4, "Wat is je naam? ");
    write_at(7, 10, "Tik je naam in en druk op [Enter]");
    // Window coordinates: with the window's corner at (15, 6), the name is typed from screen
    // column 21, row 11.
    pc::go_to(7, 6);
    read_name(name);
}

void wait_any_key() {
    if (pc::read_console_key() == 0) pc::read_console_key();
}

void reject_beep() {
    if (sound_on == 1) play_tone(500, 20);
}

std::uint8_t read_key(const key_set& allowed) { return read_key(allowed, key_reader{}); }

std::uint8_t read_key(const key_set& allowed, const key_reader& reader) {
    // Cleared on entry, so afterwards the flag speaks for this call alone. When the reader brings
    // its own flag, escape_pressed stays untouched.
    std::uint8_t& esc_flag = reader.esc_flag ? *reader.esc_flag : escape_pressed;
    esc_flag = 0;
    // Only prompts that take extended keys read past the 0; elsewhere the scan code stays pending.
    const bool wants_extended = allowed.intersects(reader.extended);
    // One bit per key code: bit code % 8 of byte code / 8. Enter (13) sets bit 5 of byte 1.
    std::uint8_t wanted[32] = {};
    for (int code = 0; code < 256; ++code)
        if (allowed.contains(static_cast<std::uint8_t>(code))) wanted[code / 8] |= static_cast<std::uint8_t>(1 << (code % 8));
    for (;;) {
        pc::expect_keys(wanted, wants_extended);
        std::uint8_t key = pc::read_console_key();
        // The scan code replaces the 0, so from here on Up (72) and a typed 'H' are the same key
        // to the caller.
        if (wants_extended && key == 0) key = pc::read_console_key();
        // Esc ends any prompt. A caller that allows Esc gets it as an ordinary key with the flag
        // still 0.
        if (key == keys::esc && !allowed.contains(keys::esc)) {
            esc_flag = 1;
            return keys::esc;
        }
        if (allowed.contains(key)) return key;
        if (reader.bell_on_reject) pc::put_char(7);
        else reject_beep();
    }
}

// Two bytes per cell and 160 per row of 80 columns: (1, 1) gives 0 and (80, 25) gives 24 * 160 +
// 158 = 3998.
std::uint16_t cell_offset(int col, int row) { return static_cast<std::uint16_t>((row - 1) * 160 + (col - 1) * 2); }

void write_at(int col, int row, std::string_view cp437_text) {
    pc::go_to(col, row);
    pc::put(cp437_text);
}

void select_window(const pc::rect& r, int text_color, int background) {
    pc::set_window(r.left, r.top, r.right, r.bottom);
    pc::set_text_color(text_color);
    pc::set_background(background);
}

// count must not be negative: the cast would turn it into an enormous length.
void write_blanks(int col, int row, int count) {
    write_at(col, row, std::string(static_cast<std::size_t>(count), ' '));
}

std::string root_text() { return std::string(1, static_cast<char>(root_sign)); }

void open_framed_window(const pc::rect& r, int background, int text_color) {
    select_window(r, text_color, background);
    pc::clear_window();
    draw_double_frame(r.left, r.top, r.right, r.bottom);
}

namespace {

// Glyphs: top-left, horizontal, top-right, vertical, bottom-left, bottom-right.
void draw_frame(int left, int top, int right, int bottom, const std::uint8_t (&g)[6]) {
    // Frames go straight into video memory, so the console cursor is untouched.
    pc::set_video_char(left, top, g[0]);
    // The lines run on into the corner cells, so the right and bottom corners have to be drawn
    // after the lines that reach them.
    for (int i = 1; i <= right - left; ++i) pc::set_video_char(left + i, top, g[1]);
    pc::set_video_char(right, top, g[2]);
    for (int i = 1; i <= bottom - top; ++i) pc::set_video_char(left, top + i, g[3]);
    for (int i = 1; i <= bottom - top; ++i) pc::set_video_char(right, top + i, g[3]);
    pc::set_video_char(left, bottom, g[4]);
    for (int i = 1; i <= right - left; ++i) pc::set_video_char(left + i, bottom, g[1]);
    pc::set_video_char(right, bottom, g[5]);
}

}  // namespace

void draw_double_frame(int left, int top, int right, int bottom) {
    draw_frame(left, top, right, bottom, {201, 205, 187, 186, 200, 188});
}

void draw_single_frame(int left, int top, int right, int bottom) {
    draw_frame(left, top, right, bottom, {218, 196, 191, 179, 192, 217});
}

namespace {
// The shape show_cursor sets when nothing has been saved yet on this thread.
thread_local pc::cursor_shape saved_cursor{6, 7};
}

void hide_cursor() {
    pc::cursor_shape shape = pc::get_cursor_shape();
    shape.start = 32;
    pc::set_cursor_shape(shape);
}

// Call this while the cursor is visible; after hide_cursor it would save the hidden shape, and
// show_cursor would then keep the cursor hidden.
void save_cursor_shape() { saved_cursor = pc::get_cursor_shape(); }

void show_cursor() { pc::set_cursor_shape(saved_cursor); }

void fill_background() {
    pc::set_window(1, 1, pc::screen_cols, pc::screen_rows);
    pc::set_background(0);
    pc::set_text_color(1);
    pc::clear_window();
    // The first 250 rounds place glyph 250, the last 80 a full stop. Cells may be drawn twice, so
    // the number of visible dots varies.
    for (int i = 0; i < 250 + 80; ++i) {
        const int col = 1 + pc::random(80);
        const int row = 1 + pc::random(25);
        // The bottom-right cell is set directly: writing it through the console would scroll.
        const std::uint8_t dot = i < 250 ? 250 : '.';
        pc::set_video_char(col, row, dot);
    }
}

// Bounds are inclusive and unchecked: columns must stay within 80 and rows within 25, or the copy
// runs outside screen_chars.
void copy_screen_chars(int left, int top, int right, int bottom) {
    for (int col = left; col <= right; ++col)
        for (int row = top; row <= bottom; ++row) screen_chars[col][row] = pc::video_char(col, row);
}

// Puts back characters only, from the low byte of each saved cell. The rectangle should lie within
// what was copied earlier, since other cells hold older contents or zero.
void restore_rect(int left, int top, int right, int bottom) {
    for (int col = left; col <= right; ++col)
        for (int row = top; row <= bottom; ++row)
            pc::set_video_char(col, row, static_cast<std::uint8_t>(screen_chars[col][row] & 0xFF));
}

void write_credit_line() {
    pc::go_to(1, 20);
    for (char c : credit_line) pc::put_char(static_cast<std::uint8_t>(c));
}

void read_name(std::string& name) {
    // An Esc still flagged from an earlier prompt skips the question and leaves the name alone.
    // This test must precede read_key, which clears the flag.
    if (escape_pressed == 1) return;
    show_cursor();
    const int p_col = pc::where_col();
    const int p_row = pc::where_row();
    const key_set alnum = key_set::range('0', '9') | key_set::range('A', 'Z') | key_set::range('a', 'z');
    const key_set more = alnum | key_set{keys::backspace, keys::enter, ' '};
    // The first key must be a letter or digit, so Enter cannot be given before something is typed.
    std::uint8_t key = read_key(alnum);
    if (escape_pressed) return;
    std::string typed(1, static_cast<char>(key));
    pc::put_char(key);
    for (;;) {
        key = read_key(more);
        if (escape_pressed) return;
        if (key == keys::enter) {
            // Once Backspace has emptied the text, Enter is ignored, so an accepted name has at
            // least one character.
            if (!typed.empty()) break;
        } else if (key == keys::backspace) {
            if (!typed.empty()) {
                typed.pop_back();
                pc::go_to(p_col, p_row);
                // Wipes the whole field from its start and writes the shortened text again; 33
                // blanks more than cover the 23 characters a name can have.
                pc::put(std::string(33, ' '));
                pc::go_to(p_col, p_row);
                pc::put(typed);
            }
        } else if (typed.size() < 23) {
            // At 23 characters further keys are dropped silently: read_key has already accepted
            // them, so no beep sounds.
            typed += static_cast<char>(key);
            pc::put_char(key);
        }
    }
    // The caller's string changes only here, after Enter; each Esc return above leaves it as it
    // was.
    name = typed;
}
