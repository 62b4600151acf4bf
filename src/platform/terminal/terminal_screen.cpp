// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_screen.hpp"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/ascii_glyphs.hpp"
#include "platform/cp437.hpp"
#include "platform/key_decode.hpp"
#include "platform/terminal/terminal_guard.hpp"

// The pure key decoder numbers curses keys itself; make sure it agrees with this curses.
static_assert(pc::curses_code::down == KEY_DOWN && pc::curses_code::up == KEY_UP);
static_assert(pc::curses_code::left == KEY_LEFT && pc::curses_code::right == KEY_RIGHT);
static_assert(pc::curses_code::home == KEY_HOME && pc::curses_code::end == KEY_END);
static_assert(pc::curses_code::backspace == KEY_BACKSPACE && pc::curses_code::f0 == KEY_F0);
static_assert(pc::curses_code::dc == KEY_DC && pc::curses_code::ic == KEY_IC);
static_assert(pc::curses_code::npage == KEY_NPAGE && pc::curses_code::ppage == KEY_PPAGE);
static_assert(pc::curses_code::enter == KEY_ENTER && pc::curses_code::btab == KEY_BTAB);
static_assert(pc::curses_code::a1 == KEY_A1 && pc::curses_code::a3 == KEY_A3 && pc::curses_code::b2 == KEY_B2);
static_assert(pc::curses_code::c1 == KEY_C1 && pc::curses_code::c3 == KEY_C3);
static_assert(pc::curses_code::resize == KEY_RESIZE && pc::curses_code::binding_base > KEY_MAX);

namespace term {
namespace {

cchar_t make_cell(wchar_t glyph, std::uint8_t attr, pc::colour_depth depth) {
    const pc::cell_look look = pc::look_for(attr, depth);
    attr_t modes = A_NORMAL;
    if (look.bold) modes |= A_BOLD;
    if (look.blink) modes |= A_BLINK;
    if (look.reverse) modes |= A_REVERSE;
    const wchar_t text[2] = {glyph, L'\0'};
    cchar_t cell{};
    setcchar(&cell, text, modes, static_cast<short>(look.pair), nullptr);
    return cell;
}

}  // namespace

bool terminal_screen::open(bool utf8, std::string& error) {
    // The window size from the kernel, even when LINES and COLUMNS are exported.
    use_tioctl(TRUE);
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    escape_wait_ms_ = pc::escape_wait_ms(std::getenv("ESCDELAY"), set("SSH_CONNECTION") || set("SSH_CLIENT") || set("SSH_TTY"));
    screen_ = newterm(nullptr, stdout, stdin);
    const char* name = std::getenv("TERM");
    const std::string advice = "zet TERM op het type van deze terminal (bijvoorbeeld xterm-256color).";
    if (screen_ == nullptr) {
        error = name == nullptr || *name == '\0' ? "TERM is niet gezet; " + advice
                                                  : std::string("het terminaltype \"") + name + "\" is onbekend; " + advice;
        return false;
    }
    set_term(screen_);
    // Without cursor addressing (TERM=dumb) the screen would come out as one stream of characters.
    if (capability("cup").empty()) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        error = std::string("het terminaltype \"") + (name ? name : "") + "\" kan de cursor niet plaatsen; " + advice;
        return false;
    }
    update_restore_sequence();
    // cbreak, not raw: Ctrl-C, Ctrl-Z and Ctrl-\ keep working as signals.
    cbreak();
    noecho();
    nonl();  // Enter arrives as 13
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // waiting happens in poll(), not in curses
    scrollok(stdscr, FALSE);
    set_escdelay(escape_wait_ms_);
    const auto bindings = pc::escape_bindings();
    for (std::size_t i = 0; i < bindings.size(); ++i)
        define_key(std::string(bindings[i].sequence).c_str(), pc::curses_code::binding_base + static_cast<int>(i));

    if (has_colors()) start_color();
    depth_ = pc::choose_colour_depth(has_colors(), COLORS, COLOR_PAIRS);
    if (depth_ == pc::colour_depth::ansi8) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // The richer depths draw no cell in pair 0: left at the terminal's own colours, curses
    // sends no colour of its own with each reset.
    if (depth_ == pc::colour_depth::xterm256 || depth_ == pc::colour_depth::ansi16) use_default_colors();
    if (depth_ != pc::colour_depth::mono)
        for (int attr = 0; attr < 128; ++attr) {
            const pc::cell_look look = pc::look_for(static_cast<std::uint8_t>(attr), depth_);
            if (look.pair != 0) init_pair(static_cast<short>(look.pair), static_cast<short>(look.fg), static_cast<short>(look.bg));
        }

    writer_.setup(depth_);

    for (int byte = 0; byte < 256; ++byte) {
        wchar_t glyph = static_cast<wchar_t>(pc::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
        if (byte == 0 || byte == 255) glyph = L' ';
        // A glyph the locale cannot show one column wide would shift the whole row.
        if (!utf8 || wcwidth(glyph) != 1) glyph = static_cast<wchar_t>(pc::ascii_lookalike(static_cast<std::uint8_t>(byte)));
        glyph_[static_cast<std::size_t>(byte)] = glyph;
    }

    // No flow control: Ctrl-S would freeze the screen until Ctrl-Q, as if the program hung;
    // both arrive as keys instead (19 and 17) and are refused like any other.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();  // after the curses mode calls, which set the terminal from this copy
    }

    paint_all();
    return true;
}

void terminal_screen::close() {
    if (screen_ == nullptr) return;
    hand_back();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
}

void terminal_screen::update_restore_sequence() {
    // CAN first: abandons a control sequence a signal may have cut in half.
    std::string bytes = "\030" + capability("sgr0") + capability("op") + capability("cnorm") + capability("rmkx");
    const std::string leave_alternate = capability("rmcup");
    if (!leave_alternate.empty()) {
        bytes += leave_alternate;
    } else {
        // No alternate screen: continue below the picture, as endwin does.
        const std::string address = capability("cup");
        if (!address.empty()) bytes += tiparm(address.c_str(), LINES - 1, 0);
        bytes += "\r\n";
    }
    set_restore_sequence(bytes);
}

void terminal_screen::show(const pc::screen_view& view) {
    for (int i = 0; i < pc::video_bytes; ++i) cells_[static_cast<std::size_t>(i)] = view.cells[i];
    cursor_col_ = view.cursor_col;
    cursor_row_ = view.cursor_row;
    cursor_visible_ = view.cursor_visible;
    have_view_ = true;
    draw();
}

void terminal_screen::hand_back() {
    int row = 0, col = 0;
    getyx(curscr, row, col);
    writer_.hand_back(row, col);
}

void terminal_screen::paint_all() {
    hand_back();
    layout_ = pc::layout_for(LINES, COLS);
    message_shown_ = false;
    cursor_state_sent_ = -1;
    cursor_cell_sent_ = -1;
    if (layout_.fits && writer_.can_clear()) {
        // Curses sends only what it has pending (the first time its set-up); the writer
        // clears the terminal to black itself, in a third of the bytes.
        werase(stdscr);
        clearok(stdscr, FALSE);
        clearok(newscr, FALSE);
        clearok(curscr, FALSE);
        wrefresh(stdscr);
        writer_.clear(0x00, COLS);
    } else {
        const cchar_t black = make_cell(L' ', 0x00, depth_);
        for (int row = 0; row < LINES; ++row) mvwhline_set(stdscr, row, 0, &black, COLS);
        clearok(curscr, TRUE);
        if (!layout_.fits) {
            diff_.invalidate();
            paint_message();
            return;
        }
        // Curses clears the terminal to black; the cells are drawn on that.
        wrefresh(stdscr);
    }
    diff_.assume_everywhere(' ', 0x00);
    for (std::size_t i = 0; i < shown_.size(); i += 2) {
        shown_[i] = ' ';
        shown_[i + 1] = 0x00;
    }
    if (have_view_) draw();
}

bool terminal_screen::looks_alike(std::uint8_t ch_a, std::uint8_t attr_a, std::uint8_t ch_b, std::uint8_t attr_b) const {
    if (ch_a == ch_b && attr_a == attr_b) return true;
    const pc::cell_look a = pc::look_for(attr_a, depth_), b = pc::look_for(attr_b, depth_);
    const bool blank_a = glyph_[ch_a] == L' ' && !a.reverse, blank_b = glyph_[ch_b] == L' ' && !b.reverse;
    if (blank_a || blank_b) return blank_a && blank_b && a.bg == b.bg;
    return glyph_[ch_a] == glyph_[ch_b] && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink &&
           a.reverse == b.reverse;
}

void terminal_screen::paint_message() {
    hand_back();
    const pc::cell_look look = pc::look_for(0x07, depth_);
    wattr_set(stdscr, look.bold ? A_BOLD : A_NORMAL, static_cast<short>(look.pair), nullptr);
    for (const pc::placed_line& line : pc::too_small_message(LINES, COLS))
        mvwaddnstr(stdscr, line.row, line.col, line.text.c_str(), static_cast<int>(line.text.size()));
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    curs_set(0);
    cursor_state_sent_ = 0;
    wrefresh(stdscr);
    message_shown_ = true;
}

void terminal_screen::draw() {
    if (!have_view_ || screen_ == nullptr) return;
    if (!layout_.fits) {
        if (!message_shown_) paint_message();
        return;
    }
    diff_.changes(cells_.data(), changed_);
    // A cell whose bytes changed but that looks the same (a blank in another foreground)
    // needs no drawing.
    std::erase_if(changed_, [&](int i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        const bool same = looks_alike(shown_[at], shown_[at + 1], cells_[at], cells_[at + 1]);
        shown_[at] = cells_[at];
        shown_[at + 1] = cells_[at + 1];
        return same;
    });
    const bool visible = cursor_visible_ && cursor_col_ >= 1 && cursor_col_ <= pc::screen_cols &&
                         cursor_row_ >= 1 && cursor_row_ <= pc::screen_rows;
    const int cell = visible ? (cursor_row_ - 1) * pc::screen_cols + cursor_col_ - 1 : -1;
    // Hidden before the cells are drawn, shown once it stands where it belongs.
    if (!visible && cursor_state_sent_ != 0) {
        curs_set(0);
        cursor_state_sent_ = 0;
    }
    if (!changed_.empty() || cell != cursor_cell_sent_) writer_.draw(cells_.data(), glyph_, changed_, layout_, COLS, cell);
    cursor_cell_sent_ = cell;
    if (visible && cursor_state_sent_ != 1) {
        curs_set(1);
        cursor_state_sent_ = 1;
    }
}

void terminal_screen::handle_resize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    update_restore_sequence();
    paint_all();
}

void terminal_screen::suspend() {
    hand_back();
    disarm_restore();
    endwin();
    stop_self();
    rearm_restore();
    resumed();
}

void terminal_screen::resumed() {
    // The shell may have changed the modes while we were stopped; after endwin the
    // refresh in paint_all also brings back the alternate screen and the keypad.
    reset_prog_mode();
    handle_resize();
}

bool terminal_screen::next_input(raw_input& in) {
    if (!held_.empty()) {
        in = held_.front();
        held_.pop_front();
        return true;
    }
    wint_t typed = 0;
    const int kind = wget_wch(stdscr, &typed);
    if (kind == ERR) return false;
    in = {kind, typed};
    return true;
}

// Curses has already waited the escape delay for a sequence it knows, so what follows the
// Esc belongs to it; the rest of one it does not know may still be on its way, and gets
// the same wait per byte. A sequence we cannot name is dropped whole, anything else is
// given back to be read as keys after the Esc.
bool terminal_screen::swallow_unknown_sequence() {
    std::u32string after;
    std::vector<raw_input> taken;
    raw_input in{};
    auto next = [&] {
        if (next_input(in)) return true;
        if (after.empty()) return false;  // a lone Esc: curses has waited for it already
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, escape_wait_ms_) > 0 && next_input(in);
    };
    while (next()) {
        taken.push_back(in);
        if (in.kind == KEY_CODE_YES) break;
        after.push_back(static_cast<char32_t>(in.typed));
        const pc::sequence_state state = pc::unknown_sequence(after);
        if (state == pc::sequence_state::complete) return true;
        if (state == pc::sequence_state::not_a_sequence) break;
    }
    held_.insert(held_.begin(), taken.begin(), taken.end());
    return false;
}

std::optional<pc::key_event> terminal_screen::read_key() {
    raw_input in{};
    while (next_input(in)) {
        if (in.kind == KEY_CODE_YES) {
            if (in.typed == KEY_RESIZE) {
                handle_resize();
                continue;
            }
            if (auto key = pc::decode_curses_key(static_cast<int>(in.typed))) return key;
            continue;
        }
        if (in.typed == 27 && swallow_unknown_sequence()) continue;
        if (auto key = pc::decode_input_char(static_cast<char32_t>(in.typed))) return key;
    }
    return std::nullopt;
}

void terminal_screen::bell() { beep(); }

}  // namespace term
