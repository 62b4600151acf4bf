// SPDX-License-Identifier: GPL-3.0-or-later
#include "terse_encoder.hpp"

#include <curses.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>

#include "platform/cp437.hpp"

// term.h would bring macros named like every capability.
extern "C" int setupterm(const char* term, int fd, int* error);

namespace bench {
namespace {

// tigetstr reports an absent string as null and a name that is no string capability as (char*)-1.
// Both become an empty string here, which the encoder tests for before it uses most capabilities.
std::string string_cap(const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    return s;
}

// A cell holding 0 goes out as a space, so it also compares equal to a real space when repeated
// characters are counted.
std::uint32_t written(const cell& c) { return c.ch == 0 ? ' ' : c.ch; }

// The ECMA-48 parameter of a colour, as xterm's setaf and setab give it.
std::string colour_param(int colour, bool fg) {
    // A negative colour is the terminal's default. Otherwise the number picks the shortest form:
    // foreground 3 gives 33, background 12 gives 100 + 12 - 8 = 104, and foreground 200 gives
    // 38;5;200.
    if (colour < 0) return fg ? "39" : "49";
    if (colour < 8) return std::to_string((fg ? 30 : 40) + colour);
    if (colour < 16) return std::to_string((fg ? 90 : 100) + colour - 8);
    return std::string(fg ? "38;5;" : "48;5;") + std::to_string(colour);
}

// Starts with parameter 0, so the result does not depend on the pen the terminal had before. paint
// relies on this; sgr gives the shorter, relative form.
std::string full_sgr(const cell& p) {
    std::string s = "\033[0";
    if (p.bold) s += ";1";
    if (p.blink) s += ";5";
    if (p.reverse) s += ";7";
    s += ";" + colour_param(p.fg, true) + ";" + colour_param(p.bg, false) + "m";
    return s;
}

// Writing `ch` with pen `p` over a cell leaves what `want` shows.
bool writes_as(const cell& p, const cell& want) {
    // The wanted character is put into the pen's cell first, so the comparison turns only on what
    // the pen itself would change.
    cell w = p;
    w.ch = written(want);
    return !looks_different(w, want);
}

// One way to move the cursor: up to three strings, each repeated.
struct route {
    // The largest value means that no route has been found yet, so any real candidate is cheaper.
    std::size_t cost = std::numeric_limits<std::size_t>::max();
    // These point at strings owned elsewhere: members of the encoder, entries of its cache, or
    // best_route's own buffer. They must stay in place until emit has run.
    const std::string* part[3] = {nullptr, nullptr, nullptr};
    int times[3] = {0, 0, 0};
    // Fills the first free slot and drops a fourth string silently. Three are enough for
    // best_route: one vertical string and at most two horizontal ones.
    void add(const std::string& s, int n) {
        for (int i = 0; i < 3; ++i)
            if (part[i] == nullptr) {
                part[i] = &s;
                times[i] = n;
                return;
            }
    }
    void emit(std::string& out) const {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; part[i] != nullptr && k < times[i]; ++k) out += *part[i];
    }
};

struct item {
    // A text item writes its cells and moves the cursor along; ech erases a count of cells and el
    // erases to the row's end, and both leave the cursor at `begin`.
    enum kind_t { text, ech, el } kind;
    int row, begin, end;  // cells [begin, end) of the row
    bool visible;         // holds a visible character: `look` is its pen
    cell look;            // pen of a visible character, else a blank's look
};

}  // namespace

terse_encoder::terse_encoder(const char* term) {
    int error = 0;
    // File descriptor -1 will do because only the entry's strings are read. Passing `error` makes
    // setupterm return on failure instead of ending the program.
    if (setupterm(const_cast<char*>(term), -1, &error) != OK) throw std::runtime_error("no terminfo entry for the reference");
    // The order must match the enum `cap`, whose values index format_.
    const char* names[cap_count] = {"cup", "hpa", "vpa", "cuf", "cub", "cuu", "cud", "ech", "rep"};
    for (int i = 0; i < cap_count; ++i) format_[static_cast<std::size_t>(i)] = string_cap(names[i]);
    cuf1_ = string_cap("cuf1");
    cub1_ = string_cap("cub1");
    cuu1_ = string_cap("cuu1");
    cud1_ = string_cap("cud1");
    cr_ = string_cap("cr");
    home_ = string_cap("home");
    el_ = string_cap("el");
    ed_ = string_cap("ed");
    civis_ = string_cap("civis");
    cnorm_ = string_cap("cnorm");
    smcup_ = string_cap("smcup");
    smkx_ = string_cap("smkx");
    if (!format_[rep_].empty()) {
        // Each result is copied into a string at once, because tiparm reuses its buffer. Two
        // different characters with equal tails show that the tail carries the count alone, so
        // `with` can cache one tail per count for all characters.
        const std::string a = tiparm(format_[rep_].c_str(), 'a', 5), b = tiparm(format_[rep_].c_str(), 'b', 5);
        rep_ok_ = a.size() > 1 && a[0] == 'a' && b[0] == 'b' && a.substr(1) == b.substr(1);
    }
}

// A one-parameter string; for rep the tail after the character, repeating it n times more.
const std::string& terse_encoder::with(cap c, int n) const {
    // The cache is filled on demand from const methods. An entry of a single NUL is not worked out
    // yet; an empty one means that the terminal lacks the capability.
    auto& cache = cached_[c];
    // Moves keep pointers into the cache: it grows only once for any screen size.
    if (cache.size() <= static_cast<std::size_t>(n))
        cache.resize(std::max<std::size_t>(static_cast<std::size_t>(n) + 1, 4096), std::string(1, '\0'));
    std::string& s = cache[static_cast<std::size_t>(n)];
    if (s.size() == 1 && s[0] == '\0') {
        if (format_[c].empty()) {
            s.clear();
        } else if (c == rep_) {
            // The count includes the character itself, hence n + 1. For an entry that yields "a",
            // then ESC [ 4 b, when asked for five, n = 4 keeps only ESC [ 4 b.
            s = std::string(tiparm(format_[c].c_str(), 'a', n + 1)).substr(1);
        } else {
            s = tiparm(format_[c].c_str(), n);
        }
    }
    return s;
}

std::string terse_encoder::cup(int row, int col) const {
    // The home string does the same as cup to 0,0 and is preferred where the entry has it.
    if (row == 0 && col == 0 && !home_.empty()) return home_;
    return tiparm(format_[cup_].c_str(), row, col);
}

std::string terse_encoder::sgr(const cell& from, const cell& to) const {
    if (from.same_pen(to)) return {};
    // Two candidates are built: `step` names only the attributes that differ, while `reset` clears
    // everything and sets again what `to` needs. From bold red to the plain default pen, step
    // gives ESC [22;39m (8 bytes) and reset ESC [m (3 bytes).
    std::vector<std::string> step;
    if (from.bold != to.bold) step.push_back(to.bold ? "1" : "22");
    if (from.blink != to.blink) step.push_back(to.blink ? "5" : "25");
    if (from.reverse != to.reverse) step.push_back(to.reverse ? "7" : "27");
    if (from.fg != to.fg) step.push_back(colour_param(to.fg, true));
    if (from.bg != to.bg) step.push_back(colour_param(to.bg, false));
    // The empty first parameter counts as 0, the reset. Default colours are left out after it
    // because the reset already restores them.
    std::vector<std::string> reset{""};
    if (to.bold) reset.push_back("1");
    if (to.blink) reset.push_back("5");
    if (to.reverse) reset.push_back("7");
    if (to.fg >= 0) reset.push_back(colour_param(to.fg, true));
    if (to.bg >= 0) reset.push_back(colour_param(to.bg, false));
    auto joined = [](const std::vector<std::string>& params) {
        std::string s = "\033[";
        for (std::size_t i = 0; i < params.size(); ++i) s += (i ? ";" : "") + params[i];
        return s + "m";
    };
    std::string a = joined(step), b = joined(reset);
    // On equal length the step form is kept.
    if (b == "\033[m" || b.size() < a.size()) return b;
    return a;
}

// Holds for code points up to 0xFFFF: 0x41 takes one byte, 0xE9 two and 0x2500 three.
std::size_t terse_encoder::utf8_length(std::uint32_t ch) const { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3; }

std::string terse_encoder::encode(const snapshot& before, const snapshot& after) const {
    // Clearing first: to one of the three commonest backgrounds of the blanks after.
    std::map<int, int> count;
    // A shown background of -2 is what a reversed pen with the default foreground gives (see
    // pen_for). The clear below is done with reverse off and cannot produce it, so such blanks do
    // not count.
    for (const cell& c : after.cells)
        if (blank(c) && shown_bg(c) != -2) ++count[shown_bg(c)];
    std::vector<std::pair<int, int>> by_count;
    for (auto [bg, n] : count) by_count.push_back({n, bg});
    // Sorting backwards puts the highest count first; equal counts go to the higher colour number.
    std::sort(by_count.rbegin(), by_count.rend());
    // The value -3, no clearing, is always among the candidates. With three backgrounds that makes
    // 2 x 4 x 4 = 32 encodings to compare.
    std::vector<int> clear_to{-3};
    for (std::size_t i = 0; i < by_count.size() && i < 3; ++i) clear_to.push_back(by_count[i].second);
    std::string best;
    bool first = true;
    for (bool grouped : {true, false})
        for (int bg : clear_to)
            for (int gap : {0, 2, 4, 8}) {
                std::string candidate = encode_with(before, after, {grouped, bg, gap});
                // Only a strictly shorter candidate replaces the best, so ties go to the strategy
                // tried first.
                if (first || candidate.size() < best.size()) best = std::move(candidate);
                first = false;
            }
    return best;
}

std::string terse_encoder::encode_with(const snapshot& start, const snapshot& after, const strategy& how) const {
    const int rows = after.rows, cols = after.cols;
    std::string out;
    // A copy, because clearing first rewrites the cells that the rest of the method compares with.
    snapshot before = start;
    int row = before.cursor_row, col = before.cursor_col;
    // While the column is not known, best_route uses only moves that set it outright: hpa, CR or
    // cup.
    bool col_known = col < cols - 1;  // at the last column the cursor may wait to wrap
    cell pen = before.pen;
    // Hidden before anything is drawn; the opposite change comes at the very end, once the cursor
    // is in its place.
    if (before.cursor_visible && !after.cursor_visible) out += civis_;

    // Reads the local `before`, so after a clear it tells which cells differ from the cleared
    // screen and not from the original one.
    auto changed = [&](int r, int c) { return looks_different(before.at(r, c), after.at(r, c)); };

    if (how.clear_to != -3 && !ed_.empty()) {
        const int bg = how.clear_to;
        cell p = pen;
        // Erasing fills with the pen's background, so the pen must be set before ed_ is sent.
        // Reverse goes off so that the background itself is what shows.
        p.bg = bg;
        p.reverse = false;
        out += sgr(pen, p) + cup(0, 0) + ed_;
        pen = p;
        row = col = 0;
        col_known = true;
        // Brings the model in line with the cleared terminal, so blanks of this background no
        // longer count as changed.
        for (cell& c : before.cells) c = cell{' ', p.fg, p.bg, false, false, false};
    }

    // Pending cells, and the runs that make them.
    std::vector<char> pending(static_cast<std::size_t>(rows * cols), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) pending[static_cast<std::size_t>(r * cols + c)] = changed(r, c);
    auto is_pending = [&](int r, int c) { return pending[static_cast<std::size_t>(r * cols + c)] != 0; };

    // A blank run an erase makes from (r, c): its end (exclusive) and the last changed cell in it.
    auto blank_run = [&](int r, int c, int& end, int& last) {
        // With blanks of one background in columns 10 to 19, of which 10, 11 and 15 changed, a
        // call at column 10 gives end = 20 and last = 15. The caller then needs to erase only 6
        // cells.
        const int bg = shown_bg(after.at(r, c));
        end = c;
        last = c;
        while (end < cols && blank(after.at(r, end)) && shown_bg(after.at(r, end)) == bg) {
            if (changed(r, end)) last = end;
            ++end;
        }
    };
    std::vector<item> items;
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        while (c < cols) {
            if (!changed(r, c)) {
                ++c;
                continue;
            }
            const cell& a = after.at(r, c);
            if (blank(a) && shown_bg(a) != -2) {
                int end = 0, last = 0;
                blank_run(r, c, end, last);
                const int span = last - c + 1;
                // Erasing to the row end is right only if all cells up to there are blanks of one
                // background, and pays only if the string is shorter than the spaces. A 3-byte
                // string needs a span of at least 4.
                if (end == cols && !el_.empty() && el_.size() < static_cast<std::size_t>(span)) {
                    items.push_back({item::el, r, c, cols, false, a});
                    c = cols;
                    continue;
                }
                // The same test for a counted erase: ESC [12X takes 5 bytes where 12 spaces take
                // 12.
                if (!with(ech_, span).empty() && with(ech_, span).size() < static_cast<std::size_t>(span)) {
                    items.push_back({item::ech, r, c, last + 1, false, a});
                    c = last + 1;
                    continue;
                }
            }
            // A run of cells one pen writes, across short gaps of unchanged ones it writes alike.
            item run{item::text, r, c, c + 1, !blank(a), a};
            int next = c + 1;
            while (next < cols) {
                int gap = 0;
                while (next + gap < cols && !changed(r, next + gap) && gap <= how.rewrite_gap) ++gap;
                // The run ends when no changed cell follows within the allowed gap, so unchanged
                // cells at its tail are not written. With rewrite_gap 2, two unchanged cells
                // between changed ones are bridged and three are not.
                if (next + gap >= cols || gap > how.rewrite_gap) break;
                // The first visible character fixes the pen; the blanks so far must show in it.
                cell look = run.look;
                bool visible = run.visible;
                bool ok = true;
                for (int j = next; j <= next + gap && !visible; ++j)
                    if (!blank(after.at(r, j))) {
                        look = after.at(r, j);
                        visible = true;
                        // Blanks taken in so far were judged by background alone, so the first
                        // visible character must show that same background.
                        ok = shown_bg(look) == shown_bg(run.look);
                    }
                // Checks the gap as well as the changed cell after it, since all of them will be
                // written with this one pen. Before a visible character turns up, an equal shown
                // background is enough.
                for (int j = next; ok && j <= next + gap; ++j)
                    ok = visible ? writes_as(look, after.at(r, j))
                                 : blank(after.at(r, j)) && shown_bg(after.at(r, j)) == shown_bg(run.look);
                if (!ok) break;
                const cell& x = after.at(r, next + gap);
                // A blank run worth erasing starts its own item.
                if (blank(x) && gap == 0) {
                    int end = 0, last = 0;
                    blank_run(r, next, end, last);
                    const int span = last - next + 1;
                    // An erase leaves the cursor where it was, so a counted one must also pay for
                    // the move over the span. An erase to the row end needs no such move, as
                    // nothing follows it in the row.
                    if ((end == cols && el_.size() < static_cast<std::size_t>(span)) ||
                        with(ech_, span).size() + with(cuf_, span).size() < static_cast<std::size_t>(span))
                        break;
                }
                run.visible = visible;
                run.look = look;
                next += gap + 1;
                run.end = next;
            }
            items.push_back(run);
            c = run.end;
        }
    }

    // The pen an item is drawn with, starting from `p`.
    auto pen_for = [&](const item& it, const cell& p) {
        if (it.visible) {
            cell q = it.look;
            q.ch = ' ';
            return q;
        }
        // For blanks only the shown background matters. The other attributes stay as they are in
        // `p`, which keeps the pen change short.
        const int bg = shown_bg(it.look);
        cell q = p;
        // Erases need reverse off. Text blanks under a pen that is not reversed just take the
        // background, and -2 can be shown only by reversing the default foreground.
        if (it.kind != item::text || !q.reverse || bg == -2) {
            if (bg == -2) {
                q.reverse = true;
                q.fg = -1;
            } else {
                q.reverse = false;
                q.bg = bg;
            }
            return q;
        }
        // Reversed already: its foreground shows as the background.
        cell off = p;
        off.reverse = false;
        off.bg = bg;
        // If `p` is reversed with foreground 4 and the blanks must show 4, this pen equals `p` and
        // costs nothing, whereas `off` would have to end reverse and set the background.
        cell on = p;
        on.fg = bg;
        return sgr(p, off).size() <= sgr(p, on).size() ? off : on;
    };

    auto best_route = [&](int r, int c) {
        route best;
        // Nothing is sent when the cursor is surely there already. With an unknown column even the
        // same numbers need a move.
        if (col_known && r == row && c == col) {
            best.cost = 0;
            return best;
        }
        // Vertical, keeping the column.
        route v;
        v.cost = 0;
        if (r != row) {
            v.cost = std::numeric_limits<std::size_t>::max();
            const int d = std::abs(r - row);
            auto consider = [&](const std::string& s, int n) {
                if (s.empty() || s.size() * static_cast<std::size_t>(n) >= v.cost) return;
                v = route{};
                v.cost = s.size() * static_cast<std::size_t>(n);
                v.add(s, n);
            };
            if (r > row) {
                // One-step moves are tried only for short distances; beyond 8 rows only the
                // strings with a parameter compete.
                if (d <= 8) consider(cud1_, d);
                consider(with(cud_, d), 1);
            } else {
                if (d <= 8) consider(cuu1_, d);
                consider(with(cuu_, d), 1);
            }
            consider(with(vpa_, r), 1);
        }
        // Horizontal, keeping the row.
        route h;
        h.cost = 0;
        if (!col_known || c != col) {
            h.cost = std::numeric_limits<std::size_t>::max();
            auto consider = [&](const std::string& a, int n, const std::string* b, int m) {
                if (a.empty() || (b != nullptr && b->empty())) return;
                const std::size_t cost = a.size() * static_cast<std::size_t>(n) + (b ? b->size() * static_cast<std::size_t>(m) : 0);
                if (cost >= h.cost) return;
                h = route{};
                h.cost = cost;
                h.add(a, n);
                if (b) h.add(*b, m);
            };
            consider(with(hpa_, c), 1, nullptr, 0);
            // CR gives a known column from any starting one, so it stays usable when col_known is
            // false, followed by moves to the right if needed.
            if (c == 0) consider(cr_, 1, nullptr, 0);
            if (c > 0 && c <= 4) consider(cr_, 1, &cuf1_, c);
            if (c > 0) consider(cr_, 1, &with(cuf_, c), 1);
            if (col_known && c > col) {
                if (c - col <= 4) consider(cuf1_, c - col, nullptr, 0);
                consider(with(cuf_, c - col), 1, nullptr, 0);
                // Or the cells between written again, when they are done and show in this pen.
                if (c - col <= 8) {
                    std::size_t bytes = 0;
                    bool ok = true;
                    for (int j = col; ok && j < c; ++j) {
                        // The pen is the one in force now, since draw moves before it changes the
                        // pen. A cell still pending must not be passed over this way: its new
                        // content would be sent here and then again by its own item.
                        ok = !is_pending(r, j) && writes_as(pen, after.at(r, j));
                        bytes += utf8_length(written(after.at(r, j)));
                    }
                    if (ok && r == row && bytes < h.cost) {
                        h = route{};
                        h.cost = bytes;
                        h.times[0] = -(c - col);  // marks a rewrite of the gap
                    }
                }
            }
            if (col_known && c < col) {
                if (col - c <= 8) consider(cub1_, col - c, nullptr, 0);
                consider(with(cub_, col - c), 1, nullptr, 0);
            }
        }
        const bool rewrite = h.times[0] < 0;
        if (!(rewrite && r != row) && v.cost != std::numeric_limits<std::size_t>::max() &&
            h.cost != std::numeric_limits<std::size_t>::max()) {
            best = route{};
            best.cost = v.cost + h.cost;
            if (rewrite) {
                best.times[0] = h.times[0];
            } else {
                // At most one vertical string, then at most two horizontal ones, fills the three
                // slots exactly.
                for (int i = 0; i < 3 && v.part[i]; ++i) best.add(*v.part[i], v.times[i]);
                for (int i = 0; i < 3 && h.part[i]; ++i) best.add(*h.part[i], h.times[i]);
            }
        }
        // The route returned points into this string, so it must outlive the call. The next call
        // overwrites it: go emits its route at once, and the grouped search keeps only the cost.
        static thread_local std::string absolute_move;
        absolute_move = cup(r, c);
        // Also the fallback when no relative route exists, as best.cost is then still the largest
        // value.
        if (absolute_move.size() < best.cost) {
            best = route{};
            best.cost = absolute_move.size();
            best.add(absolute_move, 1);
        }
        return best;
    };

    auto go = [&](int r, int c) {
        const route m = best_route(r, c);
        // A negative count carries no strings. The cells from the current column up to `c` are
        // written again, which moves the cursor there.
        if (m.times[0] < 0) {
            for (int j = col; j < c; ++j) pc::append_utf8(out, written(after.at(r, j)));
        } else {
            m.emit(out);
        }
        row = r;
        col = c;
        col_known = true;
    };

    auto draw = [&](const item& it) {
        // Move first, then change the pen: best_route judged a rewrite of the gap by the old pen.
        go(it.row, it.begin);
        const cell p = pen_for(it, pen);
        out += sgr(pen, p);
        pen = p;
        if (it.kind == item::el) {
            out += el_;
        } else if (it.kind == item::ech) {
            out += with(ech_, it.end - it.begin);
        } else {
            int j = it.begin;
            bool repeated_to_last = false;
            while (j < it.end) {
                const std::uint32_t ch = written(after.at(it.row, j));
                // Counts equal characters from j on. For five in a row, one is written and the REP
                // tail for 4 more follows if it is shorter than writing them out.
                int k = 1;
                while (j + k < it.end && written(after.at(it.row, j + k)) == ch) ++k;
                pc::append_utf8(out, ch);
                // A REP that leaves the cursor on the last column leaves some emulators waiting
                // to wrap there (libvterm) and others not (xterm): only where nothing follows.
                const bool to_last = j + k == cols - 1;
                if (k > 1 && rep_ok_ && (!to_last || j + k == it.end) &&
                    with(rep_, k - 1).size() < utf8_length(ch) * static_cast<std::size_t>(k - 1)) {
                    out += with(rep_, k - 1);
                    repeated_to_last = to_last;
                } else {
                    for (int n = 1; n < k; ++n) pc::append_utf8(out, ch);
                    repeated_to_last = false;
                }
                j += k;
            }
            col = it.end;
            // After a write in the last column, or a REP that ends before it, terminals differ on
            // where the cursor is, so the next move must not be relative to this column.
            if (col >= cols || repeated_to_last) col_known = false;
        }
        // Covers the unchanged cells inside the item too, so later moves may write over them.
        for (int j = it.begin; j < it.end; ++j) pending[static_cast<std::size_t>(it.row * cols + j)] = 0;
    };

    std::vector<char> done(items.size(), 0);
    for (std::size_t n = 0; n < items.size(); ++n) {
        std::size_t pick = n;
        // A greedy choice, made anew after each draw because cursor and pen have changed: the
        // undrawn item with the cheapest move plus pen change goes next, the earlier one on a tie.
        // Its own bytes are not counted.
        if (how.grouped) {
            std::size_t best_cost = std::numeric_limits<std::size_t>::max();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (done[i]) continue;
                const std::size_t cost = best_route(items[i].row, items[i].begin).cost + sgr(pen, pen_for(items[i], pen)).size();
                if (cost < best_cost) {
                    best_cost = cost;
                    pick = i;
                }
            }
        }
        done[pick] = 1;
        draw(items[pick]);
    }
    // A hidden cursor is left where drawing ended, since its place cannot be seen.
    if (after.cursor_visible) go(after.cursor_row, after.cursor_col);
    if (!before.cursor_visible && after.cursor_visible) out += cnorm_;
    return out;
}

std::size_t terse_encoder::floor(const snapshot& before, const snapshot& after) const {
    std::size_t total = 0;
    const int n = after.rows * after.cols;
    for (int i = 0; i < n;) {
        const cell& a = after.cells[static_cast<std::size_t>(i)];
        // Blanks cost nothing here, because an erase may produce any number of them.
        if (blank(a) || !looks_different(before.cells[static_cast<std::size_t>(i)], a)) {
            ++i;
            continue;
        }
        int k = 1;
        // The index runs on over row ends, so equal characters that continue on the next row count
        // as one run.
        while (i + k < n && after.cells[static_cast<std::size_t>(i + k)].ch == a.ch &&
               looks_different(before.cells[static_cast<std::size_t>(i + k)], after.cells[static_cast<std::size_t>(i + k)]))
            ++k;
        std::size_t cost = utf8_length(a.ch) * static_cast<std::size_t>(k);
        // Ten ASCII characters cost 10 bytes written out, but 5 as a tail like ESC [10b; the
        // character that REP repeats is not added.
        if (rep_ok_) cost = std::min(cost, with(rep_, k).size());
        total += cost;
        i += k;
    }
    return total;
}

std::string terse_encoder::paint(const snapshot& s) const {
    // Sets autowrap, so the terminal's earlier setting does not matter.
    std::string out = "\033[?7h";
    for (int r = 0; r < s.rows; ++r) {
        // Each row starts with an absolute move, so it does not matter where writing the last
        // column left the cursor.
        out += cup(r, 0);
        for (int c = 0; c < s.cols; ++c) {
            out += full_sgr(s.at(r, c));
            pc::append_utf8(out, written(s.at(r, c)));
        }
    }
    // Comes after the cells because drawing them changes both the pen and the cursor's place.
    out += full_sgr(s.pen) + cup(s.cursor_row, s.cursor_col);
    out += s.cursor_visible ? cnorm_ : civis_;
    return out;
}

}  // namespace bench
