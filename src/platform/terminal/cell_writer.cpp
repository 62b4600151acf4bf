// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/cell_writer.hpp"

#include <curses.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <map>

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
    clear_ = capability("clear");
    erase_below_ = capability("ed");
    cup_ = capability("cup");
    home_ = capability("home");
    cr_ = capability("cr");
    cuf1_ = capability("cuf1");
    cub1_ = capability("cub1");
    cuu1_ = capability("cuu1");
    cud1_ = capability("cud1");
    const char* names[one_parameter_count] = {"hpa", "vpa", "cuf", "cub", "cuu", "cud", "ech", "rep", "setaf", "setab"};
    for (int i = 0; i < one_parameter_count; ++i) {
        format_[static_cast<std::size_t>(i)] = capability(names[i]);
        sizes_[static_cast<std::size_t>(i)].clear();
    }
    // Where the terminal driver turns LF into CR LF, LF is no move down in the same column.
    termios modes{};
    if (cud1_ == "\n" && tcgetattr(STDOUT_FILENO, &modes) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR))
        cud1_.clear();
    repeats_ = false;
    if (!format_[rep_].empty()) {
        const std::string a = term::with(format_[rep_], 'a', 5), b = term::with(format_[rep_], 'b', 5);
        repeats_ = a.size() > 1 && a[0] == 'a' && b.size() > 1 && b[0] == 'b' && a.substr(1) == b.substr(1);
    }
    // Only the xterm entries list rep. Run inside tmux under such a TERM, it repeats only
    // ASCII characters; inside screen, none at all.
    repeats_ascii_only_ = std::getenv("TMUX") != nullptr;
    if (std::getenv("STY") != nullptr) repeats_ = false;
    std::string reset_params;
    ansi_ = sgr_parameters(sgr0_, reset_prefix_, reset_params) && (reset_params.empty() || reset_params == "0") &&
            bold_ == "\033[1m" && blink_ == "\033[5m" && rev_ == "\033[7m" &&
            (!colours_ ||
             (!parameters_of(term::with(format_[setaf_], 1)).empty() && !parameters_of(term::with(format_[setab_], 1)).empty()));
    for (int attr = 0; attr < 256; ++attr) pens_[static_cast<std::size_t>(attr)] = look_of(static_cast<std::uint8_t>(attr));
    table_lines_ = table_cols_ = 0;
    pen_costs_.clear();
    costs_now_ = {};
    costs_round_ = 1;
    costs_from_ = ~std::uint64_t{0};
    pen_known_ = false;
    cursor_known_ = false;
    glyphs_known_ = false;
    // The reset's character set choice undoes a line-drawing set. Curses has reset it at
    // the start, and nothing here draws curses' line characters: it is sent once.
    prefix_sent_ = false;
}

// A one-parameter string (for rep the tail that repeats the last character n times more).
std::string cell_writer::with(int capability, int n) const {
    if (n < 0) n = 0;
    const std::string& format = format_[static_cast<std::size_t>(capability)];
    return capability == rep_ ? (repeats_ ? term::with(format, 'a', n + 1).substr(1) : std::string{}) : term::with(format, n);
}

std::size_t cell_writer::with_size(int capability, int n) {
    if (n < 0) n = 0;
    auto& sizes = sizes_[static_cast<std::size_t>(capability)];
    if (sizes.size() <= static_cast<std::size_t>(n)) sizes.resize(static_cast<std::size_t>(n) + 1, 0);
    std::uint8_t& known = sizes[static_cast<std::size_t>(n)];
    if (known != 0 && known != 255) return known - 1u;
    const std::size_t size = with(capability, n).size();
    known = static_cast<std::uint8_t>(std::min<std::size_t>(size + 1, 255));
    return size;
}

std::string cell_writer::address(int row, int col) const {
    return row == 0 && col == 0 && !home_.empty() ? home_ : term::with(cup_, row, col);
}

std::size_t cell_writer::address_size(int row, int col) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
    return table_size(address_sizes_, at, [&] { return address(row, col).size(); });
}

std::string cell_writer::ansi_pen_change(const pen& from, bool known, const pen& want) const {
    auto colour = [&](int format, int n) { return parameters_of(term::with(format_[static_cast<std::size_t>(format)], n)); };
    // -1 is the terminal's own colour: 39 and 49, or nothing after a reset.
    auto colours = [&](const pen& old, std::vector<std::string>& params) {
        if (!colours_) return;
        const bool reset = old.fg == -2;
        if (want.fg != old.fg && !(reset && want.fg < 0)) params.push_back(want.fg < 0 ? "39" : colour(setaf_, want.fg));
        if (want.bg != old.bg && !(reset && want.bg < 0)) params.push_back(want.bg < 0 ? "49" : colour(setab_, want.bg));
    };
    auto length = [](const std::vector<std::string>& params) {
        std::size_t n = 0;
        for (const std::string& p : params) n += p.size() + 1;
        return n;
    };
    // From the current pen: modes switched off (22, 25, 27) and on, changed colours.
    std::vector<std::string> step;
    if (known) {
        if (from.bold != want.bold) step.push_back(want.bold ? "1" : "22");
        if (from.blink != want.blink) step.push_back(want.blink ? "5" : "25");
        if (from.reverse != want.reverse) step.push_back(want.reverse ? "7" : "27");
        colours(from, step);
    }
    // Or from a reset: the empty first parameter.
    std::vector<std::string> reset{""};
    if (want.bold) reset.push_back("1");
    if (want.blink) reset.push_back("5");
    if (want.reverse) reset.push_back("7");
    pen unknown;
    unknown.fg = unknown.bg = -2;
    colours(unknown, reset);
    const bool resetting = !known || length(reset) < length(step);
    const std::vector<std::string>& params = resetting ? reset : step;
    std::string out = resetting && !prefix_sent_ ? reset_prefix_ : std::string{};
    out += "\033[";
    for (std::size_t i = 0; i < params.size(); ++i) out += (i ? ";" : "") + params[i];
    return out + 'm';
}

std::string cell_writer::pen_change(const pen& from, bool known, const pen& want) const {
    if (known && from == want) return {};
    if (ansi_) return ansi_pen_change(from, known, want);
    // No terminal has a common string to switch one mode off: reset, then set what is wanted.
    std::string out;
    pen now = from;
    if (!known || (from.bold && !want.bold) || (from.blink && !want.blink) || (from.reverse && !want.reverse)) {
        out += sgr0_;
        now = pen{};
        now.fg = now.bg = -2;  // not every terminal's reset restores the colours
    }
    if (want.bold && !now.bold) out += bold_;
    if (want.blink && !now.blink) out += blink_;
    if (want.reverse && !now.reverse) out += rev_;
    if (colours_) {
        if (want.fg != now.fg) out += term::with(format_[setaf_], want.fg);
        if (want.bg != now.bg) out += term::with(format_[setab_], want.bg);
    }
    return out;
}

namespace {
std::uint64_t packed(int fg, int bg, bool bold, bool blink, bool reverse) {
    return static_cast<std::uint64_t>(fg + 2) | static_cast<std::uint64_t>(bg + 2) << 9 | std::uint64_t{bold} << 18 |
           std::uint64_t{blink} << 19 | std::uint64_t{reverse} << 20;
}
}  // namespace

std::size_t cell_writer::pen_cost(const pen& want) {
    if (pen_known_ && pen_ == want) return 0;
    const std::uint64_t from = (pen_known_ ? packed(pen_.fg, pen_.bg, pen_.bold, pen_.blink, pen_.reverse) << 21 : 0) |
                               std::uint64_t{pen_known_} << 42 | std::uint64_t{prefix_sent_} << 43;
    const std::uint64_t to = packed(want.fg, want.bg, want.bold, want.blink, want.reverse);
    // The few pens asked for from the current one, then every pair seen.
    if (from != costs_from_) {
        costs_from_ = from;
        ++costs_round_;  // forgets the slots of the pen before
    }
    cost_slot& slot = costs_now_[(to * 0x9E3779B97F4A7C15u) >> 58];
    if (slot.round == costs_round_ && slot.to == to) return slot.cost;
    std::size_t cost = 0;
    auto found = pen_costs_.find(from | to);
    if (found != pen_costs_.end()) {
        cost = found->second;
    } else {
        cost = pen_change(pen_, pen_known_, want).size();
        if (pen_costs_.size() > 20000) pen_costs_.clear();
        pen_costs_.emplace(from | to, cost);
    }
    slot = {to, costs_round_, static_cast<std::uint32_t>(cost)};
    return cost;
}

void cell_writer::set_pen(const pen& want) {
    if (pen_known_ && pen_ == want) return;
    const std::string change = pen_change(pen_, pen_known_, want);
    if (ansi_ && !prefix_sent_ && !reset_prefix_.empty() && change.starts_with(reset_prefix_))
        prefix_sent_ = true;  // nothing here changes the character set again
    out_ += change;
    pen_ = want;
    pen_known_ = true;
}

cell_writer::pen cell_writer::pen_for(std::uint8_t attr) const { return pens_[attr]; }

cell_writer::pen cell_writer::look_of(std::uint8_t attr) const {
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

cell_writer::pen cell_writer::pen_for_item(const item& it) const {
    if (!it.blanks_only) return it.look;
    // A blank shows its background alone: keep what the pen has, bar that.
    pen p = pen_known_ ? pen_ : it.look;
    p.bg = it.look.bg;
    p.reverse = false;
    return p;
}

// The cheapest move up or down from row `from` to `to` in the same column; none when the
// terminal has no way.
std::size_t cell_writer::vertical_move(int from, int to, step& how) {
    std::size_t cost = none;
    const int d = std::abs(to - from);
    auto consider = [&](const step& s) {
        const std::size_t size = unit_of(s);
        if (size != 0 && size * static_cast<std::size_t>(s.times) < cost) {
            cost = size * static_cast<std::size_t>(s.times);
            how = s;
        }
    };
    if (d <= 4) consider({to > from ? &cud1_ : &cuu1_, 0, 0, d});
    consider({nullptr, to > from ? cud_ : cuu_, d, 1});
    consider({nullptr, vpa_, to, 1});
    return cost;
}

// The cheapest move left or right from column `from` to `to` in the same row: a string, or
// CR and then a few steps right.
std::size_t cell_writer::horizontal_move(int from, int to, step (&how)[2]) {
    std::size_t cost = none;
    auto consider = [&](const step& s, const step& then) {
        const std::size_t size = unit_of(s);
        if (size == 0 || (then.times > 0 && then.fixed->empty())) return;
        const std::size_t total = size * static_cast<std::size_t>(s.times) +
                                  (then.times > 0 ? then.fixed->size() * static_cast<std::size_t>(then.times) : 0);
        if (total >= cost) return;
        cost = total;
        how[0] = s;
        how[1] = then;
    };
    const step nothing;
    consider({nullptr, hpa_, to, 1}, nothing);
    if (to == 0) consider({&cr_, 0, 0, 1}, nothing);
    if (to > 0 && to <= 3) consider({&cr_, 0, 0, 1}, {&cuf1_, 0, 0, to});
    const int d = std::abs(to - from);
    if (to > from) {
        if (d <= 3) consider({&cuf1_, 0, 0, d}, nothing);
        consider({nullptr, cuf_, d, 1}, nothing);
    } else {
        if (d <= 4) consider({&cub1_, 0, 0, d}, nothing);
        consider({nullptr, cub_, d, 1}, nothing);
    }
    return cost;
}

// A move's size from a table of the frame's terminal (`size + 1`; 0: not worked out yet,
// 255: none, or too long for a byte, worked out each time).
template <typename work_out>
std::size_t cell_writer::table_size(std::vector<std::uint8_t>& table, std::size_t at, work_out&& work) {
    std::uint8_t& known = table[at];
    if (known != 0 && known != 255) return known - 1u;
    const std::size_t size = work();
    known = static_cast<std::uint8_t>(size >= 254 ? 255 : size + 1);
    return size;
}

std::size_t cell_writer::move_cost(int row, int col, int& how) {
    how = 0;
    if (cursor_known_ && row == row_ && col == col_) return 0;
    const std::size_t absolute = address_size(row, col);
    how = -1;
    if (!cursor_known_) return absolute;
    // Up or down in the same column, then left or right in the same row.
    const std::size_t lines = static_cast<std::size_t>(table_lines_), cols = static_cast<std::size_t>(cols_);
    const std::size_t vertical_cost =
        row == row_ ? 0 : table_size(vertical_sizes_, static_cast<std::size_t>(row_) * lines + static_cast<std::size_t>(row), [&] {
            step vertical;
            return vertical_move(row_, row, vertical);
        });
    std::size_t horizontal_cost =
        col == col_ ? 0 : table_size(horizontal_sizes_, static_cast<std::size_t>(col_) * cols + static_cast<std::size_t>(col), [&] {
            step horizontal[2];
            return horizontal_move(col_, col, horizontal);
        });
    int rewrite = 0;
    // Or the cells between written again, when they are drawn already and show in this pen.
    const int d = col - col_, first = col_ - layout_->left;
    if (row == row_ && d > 0 && pen_known_ && d <= 8 && first >= 0) {
        const int index = (row - layout_->top) * pc::screen_cols + first;
        std::size_t bytes = 0;
        bool same = true;
        for (int j = index; same && j < index + d; ++j) {
            same = !pending_[static_cast<std::size_t>(j)] && glyph_bytes_[cells_[j * 2]] != 0;
            if (!same) break;
            const pen look = pen_for(cells_[j * 2 + 1]);
            same = look == pen_ || ((*glyphs_)[cells_[j * 2]] == L' ' && !look.reverse && !pen_.reverse && look.bg == pen_.bg);
            bytes += glyph_bytes_[cells_[j * 2]];
        }
        if (same && bytes < horizontal_cost) {
            horizontal_cost = bytes;
            rewrite = d;
        }
    }
    if (vertical_cost == none || horizontal_cost == none || vertical_cost + horizontal_cost >= absolute) return absolute;
    how = rewrite;
    return vertical_cost + horizontal_cost;
}

void cell_writer::go_to(int row, int col) {
    int how = 0;
    move_cost(row, col, how);
    if (how < 0) {
        out_ += address(row, col);
    } else if (how > 0) {
        const int index = (row - layout_->top) * pc::screen_cols + col_ - layout_->left;
        for (int j = index; j < index + how; ++j) put_glyph(cells_[j * 2]);
    } else {
        auto append = [&](const step& s) {
            const std::string move = s.fixed ? *s.fixed : with(s.capability, s.n);
            for (int i = 0; i < s.times; ++i) out_ += move;
        };
        if (row != row_) {
            step vertical;
            vertical_move(row_, row, vertical);
            append(vertical);
        }
        if (col != col_) {
            step horizontal[2];
            horizontal_move(col_, col, horizontal);
            append(horizontal[0]);
            append(horizontal[1]);
        }
    }
    row_ = row;
    col_ = col;
    cursor_known_ = true;
}

void cell_writer::put_glyph(std::uint8_t code) {
    out_.append(glyph_text_[code].data(), glyph_bytes_[code]);
    // Past the last column the cursor waits to wrap, differently per terminal.
    if (++col_ >= cols_) cursor_known_ = false;
}

void cell_writer::draw(const std::uint8_t* cells, const std::array<wchar_t, 256>& glyphs, const std::vector<int>& changed,
                       const pc::screen_layout& layout, int cols, int cursor_cell) {
    cols_ = cols;
    cells_ = cells;
    glyphs_ = &glyphs;
    layout_ = &layout;
    const int lines = std::max(LINES, layout.top + pc::screen_rows);
    if (lines != table_lines_ || cols != table_cols_) {
        table_lines_ = lines;
        table_cols_ = cols;
        const auto l = static_cast<std::size_t>(lines), c = static_cast<std::size_t>(cols);
        address_sizes_.assign(l * c, 0);
        vertical_sizes_.assign(l * l, 0);
        horizontal_sizes_.assign(c * c, 0);
    }
    // The glyphs in the locale's encoding, once: a character the locale lacks as '?'.
    if (!glyphs_known_ || glyphs != glyphs_encoded_) {
        for (std::size_t g = 0; g < 256; ++g) {
            std::mbstate_t state{};
            std::size_t length = std::wcrtomb(glyph_text_[g].data(), glyphs[g], &state);
            if (length == static_cast<std::size_t>(-1)) {
                glyph_text_[g][0] = '?';
                length = 1;
            }
            glyph_bytes_[g] = static_cast<std::uint8_t>(length);
        }
        glyphs_encoded_ = glyphs;
        glyphs_known_ = true;
    }
    // Either the changed cells, or for a large change all of them on a terminal cleared
    // first to the commonest background, whichever is shorter.
    struct state {
        pen p;
        bool pen_known, prefix_sent, cursor_known;
        int row, col;
    };
    const state before{pen_, pen_known_, prefix_sent_, cursor_known_, row_, col_};
    encode(changed, cursor_cell);
    if (changed.size() >= 400 && erase_keeps_colour_ && !erase_below_.empty()) {
        std::map<int, int> count;
        for (int i = 0; i < pc::screen_cols * pc::screen_rows; ++i) {
            const pen q = pen_for(cells[i * 2 + 1]);
            if (glyphs[cells[i * 2]] == L' ' && !q.reverse) ++count[q.bg];
        }
        const pen surround = pen_for(0x00);
        const bool fills = layout.left == 0 && layout.top == 0 && cols == pc::screen_cols && LINES == pc::screen_rows;
        std::vector<std::pair<int, int>> candidates;  // count, background
        for (auto [colour, n] : count)
            if (fills || colour == surround.bg) candidates.push_back({n, colour});
        std::sort(candidates.rbegin(), candidates.rend());
        if (candidates.size() > 2) candidates.resize(2);
        std::string best = std::move(out_);
        state best_state{pen_, pen_known_, prefix_sent_, cursor_known_, row_, col_};
        auto restore = [&](const state& s) {
            pen_ = s.p;
            pen_known_ = s.pen_known;
            prefix_sent_ = s.prefix_sent;
            cursor_known_ = s.cursor_known;
            row_ = s.row;
            col_ = s.col;
        };
        for (auto [n, bg] : candidates) {
            out_.clear();
            restore(before);
            pen p = pen_known_ ? pen_ : surround;
            if (!pen_known_ && ansi_) {
                p.fg = -1;  // only the background shows on a blank
                p.bold = p.blink = false;
            }
            p.bg = bg;
            p.reverse = false;
            set_pen(p);
            out_ += address(0, 0);
            out_ += erase_below_;
            row_ = col_ = 0;
            cursor_known_ = true;
            std::vector<int> all;
            for (int i = 0; i < pc::screen_cols * pc::screen_rows; ++i) {
                const pen q = pen_for(cells[i * 2 + 1]);
                if (glyphs[cells[i * 2]] != L' ' || q.reverse || q.bg != bg) all.push_back(i);
            }
            // The same cells from the same pen and cursor as without the clear (the terminal
            // shows this background already, as on the first screen): the clear only adds bytes.
            const bool same_start = pen_ == before.p && pen_known_ == before.pen_known && prefix_sent_ == before.prefix_sent &&
                                    cursor_known_ == before.cursor_known && row_ == before.row && col_ == before.col;
            if (same_start && all == changed) continue;
            encode(all, cursor_cell);
            if (out_.size() < best.size()) {
                best = std::move(out_);
                best_state = {pen_, pen_known_, prefix_sent_, cursor_known_, row_, col_};
            }
        }
        out_ = std::move(best);
        restore(best_state);
    }
    flush();
}

void cell_writer::encode(const std::vector<int>& changed, int cursor_cell) {
    const std::uint8_t* cells = cells_;
    const std::array<wchar_t, 256>& glyphs = *glyphs_;
    const pc::screen_layout& layout = *layout_;
    const int cols = cols_;
    auto glyph_at = [&](int index) { return glyphs[cells[index * 2]]; };
    auto attr_at = [&](int index) { return cells[index * 2 + 1]; };
    pending_.assign(pc::screen_cols * pc::screen_rows, 0);
    for (int index : changed) pending_[static_cast<std::size_t>(index)] = 1;
    // A blank an erase with background `bg` makes.
    auto erases_as = [&](int index, int bg) {
        if (!erase_keeps_colour_ || glyph_at(index) != L' ') return false;
        const pen q = pen_for(attr_at(index));
        return !q.reverse && q.bg == bg;
    };
    const pen surround = pen_for(0x00);  // the black around a centred screen
    const bool screen_at_right_edge = layout.left + pc::screen_cols == cols;

    // The runs: erases of blank runs worth it, and runs one pen writes, across short gaps.
    std::vector<item> items;
    for (std::size_t k = 0; k < changed.size();) {
        const int index = changed[k];
        const int row_end = (index / pc::screen_cols + 1) * pc::screen_cols;
        const pen want = pen_for(attr_at(index));
        const bool blank = glyph_at(index) == L' ' && !want.reverse;
        // Blanks an erase makes from `from`: where they stop, and the changed ones among them.
        auto blank_run = [&](std::size_t at, int from, int& end, std::size_t& changed_in) {
            end = from;
            while (end < row_end && erases_as(end, want.bg)) ++end;
            changed_in = 0;
            while (at + changed_in < changed.size() && changed[at + changed_in] < end) ++changed_in;
        };
        auto erase_worth = [&](std::size_t at, int from, item& erase) {
            int end = 0;
            std::size_t in_run = 0;
            blank_run(at, from, end, in_run);
            if (in_run == 0) return std::size_t{0};
            const int span = changed[at + in_run - 1] - from + 1;
            const bool to_end = end == row_end && (screen_at_right_edge || surround.bg == want.bg) && !el_.empty();
            if (to_end && el_.size() < static_cast<std::size_t>(span)) {
                erase = {item::erase_to_end, from, row_end, true, want};
                return in_run;
            }
            const std::size_t count = with_size(ech_, span);
            if (count != 0 && count < static_cast<std::size_t>(span)) {
                erase = {item::erase_count, from, from + span, true, want};
                return in_run;
            }
            return std::size_t{0};
        };
        if (blank) {
            item erase{};
            if (const std::size_t taken = erase_worth(k, index, erase)) {
                items.push_back(erase);
                k += taken;
                continue;
            }
        }
        item run{item::text, index, index + 1, blank, want};
        std::size_t next = k + 1;
        while (next < changed.size() && changed[next] < row_end) {
            const int target = changed[next];
            const int gap = target - run.end;
            if (gap > 4) break;
            // The first visible character fixes the pen; blanks need only its background.
            pen look = run.look;
            bool blanks_only = run.blanks_only;
            bool fits = true;
            for (int j = run.end; fits && j <= target; ++j) {
                const pen q = pen_for(attr_at(j));
                const bool b = glyph_at(j) == L' ' && !q.reverse;
                if (blanks_only && !b) {
                    fits = q.bg == look.bg && !q.reverse;
                    look = q;
                    blanks_only = false;
                } else {
                    fits = b ? (!look.reverse && q.bg == look.bg) : q == look;
                }
            }
            if (!fits) break;
            item erase{};
            if (gap == 0 && glyph_at(target) == L' ' && erase_worth(next, target, erase) > 0) break;
            run.look = look;
            run.blanks_only = blanks_only;
            run.end = target + 1;
            ++next;
        }
        items.push_back(run);
        k = next;
    }

    auto draw_item = [&](const item& it) {
        const int row = layout.top + it.first / pc::screen_cols;
        const int col = layout.left + it.first % pc::screen_cols;
        go_to(row, col);
        set_pen(pen_for_item(it));
        if (it.kind == item::erase_to_end) {
            out_ += el_;
        } else if (it.kind == item::erase_count) {
            out_ += with(ech_, it.end - it.first);
        } else {
            bool repeated_to_last = false;
            for (int j = it.first; j < it.end;) {
                const wchar_t glyph = glyph_at(j);
                int n = 1;
                while (j + n < it.end && glyph_at(j + n) == glyph) ++n;
                put_glyph(cells[j * 2]);
                // A REP that leaves the cursor on the last column leaves some terminals waiting
                // to wrap there and others not: only where nothing follows, the cursor then unknown.
                const bool to_last = col + (j + n - it.first) == cols - 1;
                const bool repeatable = repeats_ && (glyph < 0x80 || !repeats_ascii_only_);
                const std::size_t tail = n > 1 && repeatable ? with_size(rep_, n - 1) : 0;
                if (tail != 0 && (!to_last || j + n == it.end) &&
                    tail < glyph_bytes_[cells[j * 2]] * static_cast<std::size_t>(n - 1)) {
                    out_ += with(rep_, n - 1);
                    col_ += n - 1;
                    repeated_to_last = to_last;
                } else {
                    for (int m = 1; m < n; ++m) put_glyph(cells[j * 2]);
                    repeated_to_last = false;
                }
                j += n;
            }
            if (repeated_to_last || col_ >= cols_) cursor_known_ = false;
        }
        for (int j = it.first; j < it.end; ++j) pending_[static_cast<std::size_t>(j)] = 0;
    };

    // Next the run that costs the least to reach and to switch the pen for; in reading
    // order when there are too many to compare each time.
    std::vector<char> done(items.size(), 0);
    const bool choose = items.size() <= 400;
    // With few runs, each is priced with the cheapest one after it as well.
    const bool look_ahead = items.size() <= 48;
    // What reaching an item and switching the pen for it costs; `above` or more when the
    // pen alone costs that much (the route is then not worked out).
    // Runs of one look (and the same blanks_only) want the same pen from any pen: it is
    // priced once per group until the pen may have changed (a new `round`).
    std::vector<std::size_t> group(items.size());
    std::vector<const item*> group_of;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t g = 0;
        while (g < group_of.size() && !(group_of[g]->look == items[i].look && group_of[g]->blanks_only == items[i].blanks_only)) ++g;
        if (g == group_of.size()) group_of.push_back(&items[i]);
        group[i] = g;
    }
    std::vector<std::size_t> group_cost(group_of.size(), 0);
    std::vector<unsigned> group_round(group_of.size(), 0);
    unsigned round = 0;
    auto cost_of = [&](std::size_t i, std::size_t above) {
        const item& it = items[i];
        const std::size_t g = group[i];
        if (group_round[g] != round) {
            group_round[g] = round;
            group_cost[g] = pen_cost(pen_for_item(it));
        }
        const std::size_t pen_bytes = group_cost[g];
        if (pen_bytes >= above) return pen_bytes;
        const int row = layout.top + it.first / pc::screen_cols;
        const int col = layout.left + it.first % pc::screen_cols;
        int how = 0;
        return move_cost(row, col, how) + pen_bytes;
    };
    // With many runs only those within five rows of the cursor are compared: a frame must
    // not cost the program noticeable time.
    const bool near_only = items.size() > 200;
    std::size_t first_pending = 0;
    for (std::size_t n = 0; n < items.size(); ++n) {
        std::size_t pick = n;
        ++round;
        while (first_pending < items.size() && done[first_pending]) ++first_pending;
        if (choose) {
            pick = first_pending;
            std::size_t best = std::numeric_limits<std::size_t>::max();
            std::size_t from = 0, to = items.size();
            if (near_only) {
                const int here = cursor_known_ ? row_ - layout.top : items[first_pending].first / pc::screen_cols;
                auto row_of = [&](std::size_t i) { return items[i].first / pc::screen_cols; };
                from = first_pending;
                while (from < items.size() && row_of(from) < here - 5) ++from;
                to = from;
                while (to < items.size() && row_of(to) <= here + 5) ++to;
            }
            for (std::size_t i = from; i < to; ++i) {
                if (done[i]) continue;
                std::size_t cost = cost_of(i, best);
                if (look_ahead && cost < best && n + 1 < items.size()) {
                    // Where drawing it leaves the cursor and the pen.
                    const int saved_row = row_, saved_col = col_;
                    const bool saved_known = cursor_known_, saved_pen_known = pen_known_;
                    const pen saved_pen = pen_;
                    const item& it = items[i];
                    pen_ = pen_for_item(it);
                    pen_known_ = true;
                    row_ = layout.top + it.first / pc::screen_cols;
                    col_ = layout.left + (it.kind == item::text ? it.end : it.first) % pc::screen_cols +
                           (it.kind == item::text && it.end % pc::screen_cols == 0 ? pc::screen_cols : 0);
                    cursor_known_ = col_ < cols_;
                    ++round;
                    std::size_t then = std::numeric_limits<std::size_t>::max();
                    for (std::size_t j = 0; j < items.size(); ++j)
                        if (!done[j] && j != i) then = std::min(then, cost_of(j, then));
                    cost += then;
                    ++round;
                    row_ = saved_row;
                    col_ = saved_col;
                    cursor_known_ = saved_known;
                    pen_ = saved_pen;
                    pen_known_ = saved_pen_known;
                }
                if (cost < best) {
                    best = cost;
                    pick = i;
                }
            }
        }
        done[pick] = 1;
        draw_item(items[pick]);
    }
    if (cursor_cell >= 0)
        go_to(layout.top + cursor_cell / pc::screen_cols, layout.left + cursor_cell % pc::screen_cols);
}

void cell_writer::clear(std::uint8_t attr, int cols) {
    cols_ = cols;
    // Curses' refresh just before has reset the character set, and nothing here changes it.
    prefix_sent_ = true;
    // Only the background shows on a blank.
    pen p = pen_for(attr);
    if (ansi_ && colours_) p.fg = -1;
    p.bold = p.blink = false;
    set_pen(p);
    out_ += clear_;  // also puts the cursor home
    row_ = col_ = 0;
    cursor_known_ = true;
    flush();
}

void cell_writer::hand_back(int curses_row, int curses_col) {
    if (!pen_known_ && !cursor_known_) return;  // nothing written since curses last did
    out_ += sgr0_;
    out_ += op_;
    if (curses_row >= 0 && curses_col >= 0) out_ += term::with(cup_, curses_row, curses_col);
    flush();
    pen_known_ = false;
    cursor_known_ = false;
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
