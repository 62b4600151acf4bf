// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/cell_writer.hpp"

#include <curses.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "platform/machine.hpp"

namespace term {
namespace {

std::string with(const std::string& format, int a) {
    if (format.empty()) return {};
    const char* s = tiparm(format.c_str(), a);
    return s != nullptr ? s : std::string{};
}

std::string with(const std::string& format, int a, int b) {
    if (format.empty()) return {};
    const char* s = tiparm(format.c_str(), a, b);
    return s != nullptr ? s : std::string{};
}

// The shortest of the candidates that exist.
void keep_shorter(std::string& best, std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
}

// The parameters of an attribute string "ESC [ params m" after `prefix`; false for any other form.
bool sgr_parameters(const std::string& s, std::string& prefix, std::string& params) {
    const std::size_t csi = s.rfind("\033[");
    if (csi == std::string::npos || s.size() < csi + 3 || s.back() != 'm') return false;
    params = s.substr(csi + 2, s.size() - csi - 3);
    if (params.find_first_not_of("0123456789;") != std::string::npos) return false;
    prefix = s.substr(0, csi);
    return true;
}

std::string parameters_of(const std::string& s) {
    std::string prefix, params;
    return sgr_parameters(s, prefix, params) && prefix.empty() ? params : std::string{};
}

}  // namespace

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

void cell_writer::setup(pc::colour_depth depth) {
    depth_ = depth;
    colours_ = depth != pc::colour_depth::mono;
    erase_keeps_colour_ = tigetflag("bce") > 0;
    sgr0_ = capability("sgr0");
    op_ = capability("op");
    bold_ = capability("bold");
    blink_ = capability("blink");
    rev_ = capability("rev");
    el_ = capability("el");
    cup_ = capability("cup");
    hpa_ = capability("hpa");
    vpa_ = capability("vpa");
    cuf_ = capability("cuf");
    cuf1_ = capability("cuf1");
    cub_ = capability("cub");
    cub1_ = capability("cub1");
    ech_ = capability("ech");
    setaf_ = capability("setaf");
    setab_ = capability("setab");
    std::string reset_params;
    ansi_ = sgr_parameters(sgr0_, reset_prefix_, reset_params) && (reset_params.empty() || reset_params == "0") &&
            bold_ == "\033[1m" && blink_ == "\033[5m" && rev_ == "\033[7m" &&
            (!colours_ || (!parameters_of(with(setaf_, 1)).empty() && !parameters_of(with(setab_, 1)).empty()));
    pen_known_ = false;
    cursor_known_ = false;
}

void cell_writer::set_ansi_pen(const pen& want) {
    auto colours = [&](const pen& from, std::vector<std::string>& params) {
        if (!colours_) return;
        if (want.fg != from.fg) params.push_back(parameters_of(with(setaf_, want.fg)));
        if (want.bg != from.bg) params.push_back(parameters_of(with(setab_, want.bg)));
    };
    auto length = [](const std::vector<std::string>& params) {
        std::size_t n = 0;
        for (const std::string& p : params) n += p.size() + 1;
        return n;
    };
    // From the current pen: modes switched off (22, 25, 27) and on, changed colours.
    std::vector<std::string> step;
    if (pen_known_) {
        if (pen_.bold != want.bold) step.push_back(want.bold ? "1" : "22");
        if (pen_.blink != want.blink) step.push_back(want.blink ? "5" : "25");
        if (pen_.reverse != want.reverse) step.push_back(want.reverse ? "7" : "27");
        colours(pen_, step);
    }
    // Or from a reset: the empty first parameter.
    std::vector<std::string> reset{""};
    if (want.bold) reset.push_back("1");
    if (want.blink) reset.push_back("5");
    if (want.reverse) reset.push_back("7");
    pen unknown;
    unknown.fg = unknown.bg = -2;
    colours(unknown, reset);
    const bool resetting = !pen_known_ || length(reset) < length(step);
    const std::vector<std::string>& params = resetting ? reset : step;
    if (resetting && !prefix_sent_) {
        out_ += reset_prefix_;
        prefix_sent_ = true;  // nothing here changes the character set again
    }
    out_ += "\033[";
    for (std::size_t i = 0; i < params.size(); ++i) out_ += (i ? ";" : "") + params[i];
    out_ += 'm';
    pen_ = want;
    pen_known_ = true;
}

cell_writer::pen cell_writer::pen_for(std::uint8_t attr) const {
    const pc::cell_look look = pc::look_for(attr, depth_);
    pen p;
    if (colours_) {
        p.fg = look.fg;
        p.bg = look.bg;
    }
    p.bold = look.bold;
    p.blink = look.blink;
    p.reverse = look.reverse;
    return p;
}

void cell_writer::set_pen(const pen& want) {
    if (pen_known_ && pen_ == want) return;
    if (ansi_) {
        set_ansi_pen(want);
        return;
    }
    // No terminal has a common string to switch one mode off: reset, then set what is wanted.
    if (!pen_known_ || (pen_.bold && !want.bold) || (pen_.blink && !want.blink) || (pen_.reverse && !want.reverse)) {
        out_ += sgr0_;
        pen_ = pen{};
        pen_.fg = pen_.bg = -2;  // not every terminal's reset restores the colours
    }
    if (want.bold && !pen_.bold) out_ += bold_;
    if (want.blink && !pen_.blink) out_ += blink_;
    if (want.reverse && !pen_.reverse) out_ += rev_;
    if (colours_) {
        if (want.fg != pen_.fg) out_ += with(setaf_, want.fg);
        if (want.bg != pen_.bg) out_ += with(setab_, want.bg);
    }
    pen_ = want;
    pen_known_ = true;
}

std::string cell_writer::move(int row, int col) const {
    if (cursor_known_ && row == row_ && col == col_) return {};
    std::string best = with(cup_, row, col);
    if (cursor_known_ && row == row_) {
        keep_shorter(best, with(hpa_, col));
        if (col > col_) keep_shorter(best, col == col_ + 1 && !cuf1_.empty() ? cuf1_ : with(cuf_, col - col_));
        if (col < col_) keep_shorter(best, col == col_ - 1 && !cub1_.empty() ? cub1_ : with(cub_, col_ - col));
    }
    if (cursor_known_ && col == col_) keep_shorter(best, with(vpa_, row));
    return best;
}

void cell_writer::go_to(int row, int col) {
    out_ += move(row, col);
    row_ = row;
    col_ = col;
    cursor_known_ = true;
}

void cell_writer::put_glyph(wchar_t glyph) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(bytes, glyph, &state);
    if (length == static_cast<std::size_t>(-1)) {
        out_ += '?';
    } else {
        out_.append(bytes, length);
    }
    // Past the last column the cursor waits to wrap, differently per terminal.
    if (++col_ >= cols_) cursor_known_ = false;
}

void cell_writer::draw(const std::uint8_t* cells, const std::array<wchar_t, 256>& glyphs, const std::vector<int>& changed,
                       const pc::screen_layout& layout, int cols, int cursor_cell) {
    cols_ = cols;
    auto glyph_at = [&](int index) { return glyphs[cells[index * 2]]; };
    auto attr_at = [&](int index) { return cells[index * 2 + 1]; };
    // A blank the erase strings can make with `p`: same background, not reversed.
    auto erases_as = [&](int index, const pen& p) {
        if (glyph_at(index) != L' ') return false;
        const pen q = pen_for(attr_at(index));
        return !q.reverse && !p.reverse && q.bg == p.bg;
    };
    const pen surround = pen_for(0x00);  // the black around a centred screen

    for (std::size_t k = 0; k < changed.size(); ++k) {
        const int index = changed[k];
        const int row = layout.top + index / pc::screen_cols;
        const int col = layout.left + index % pc::screen_cols;
        const int row_end = (index / pc::screen_cols + 1) * pc::screen_cols;
        const pen want = pen_for(attr_at(index));

        if (erase_keeps_colour_ && glyph_at(index) == L' ' && !want.reverse) {
            // Blanks to the end of the row: one erase, when the cells right of the screen may go too.
            bool blank_tail = layout.left + pc::screen_cols == cols || surround.bg == want.bg;
            for (int j = index; blank_tail && j < row_end; ++j) blank_tail = erases_as(j, want);
            // Blanks from here on that an erase makes (changed or not), and the changed cells among them.
            int run_end = index + 1;
            while (run_end < row_end && erases_as(run_end, want)) ++run_end;
            std::size_t in_run = 1;
            while (k + in_run < changed.size() && changed[k + in_run] < run_end) ++in_run;
            const int span = changed[k + in_run - 1] - index + 1;  // up to the last changed one
            std::size_t in_tail = 0;
            while (k + in_tail < changed.size() && changed[k + in_tail] < row_end) ++in_tail;
            const std::string erase_run = with(ech_, span);
            if (blank_tail && !el_.empty() && in_tail > el_.size()) {
                go_to(row, col);
                set_pen(want);
                out_ += el_;
                k += in_tail - 1;
                continue;
            }
            if (!erase_run.empty() && erase_run.size() + with(cuf_, span).size() < static_cast<std::size_t>(span)) {
                go_to(row, col);
                set_pen(want);
                out_ += erase_run;
                k += in_run - 1;
                continue;
            }
        }

        // A short gap of unchanged cells in the current look is cheaper to write again than to jump.
        if (cursor_known_ && pen_known_ && row == row_ && col > col_ && col_ >= layout.left) {
            const int first = index - (col - col_);
            std::size_t gap_bytes = 0;
            bool same_look = true;
            for (int j = first; same_look && j < index; ++j) {
                same_look = pen_for(attr_at(j)) == pen_;
                gap_bytes += glyph_at(j) < 0x80 ? 1 : glyph_at(j) < 0x800 ? 2 : 3;
            }
            if (same_look && gap_bytes <= move(row, col).size())
                for (int j = first; j < index; ++j) put_glyph(glyph_at(j));
        }
        go_to(row, col);
        set_pen(want);
        put_glyph(glyph_at(index));
    }
    if (cursor_cell >= 0)
        go_to(layout.top + cursor_cell / pc::screen_cols, layout.left + cursor_cell % pc::screen_cols);
    flush();
}

void cell_writer::hand_back(int curses_row, int curses_col) {
    if (!pen_known_ && !cursor_known_) return;  // nothing written since curses last did
    out_ += sgr0_;
    out_ += op_;
    if (curses_row >= 0 && curses_col >= 0) out_ += with(cup_, curses_row, curses_col);
    flush();
    pen_known_ = false;
    cursor_known_ = false;
    prefix_sent_ = false;
}

void cell_writer::flush() {
    std::size_t done = 0;
    while (done < out_.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;  // the terminal is gone; the input side notices
        }
    }
    out_.clear();
}

}  // namespace term
