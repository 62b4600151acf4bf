// SPDX-License-Identifier: GPL-3.0-or-later
// Sends changed cells to the terminal itself, from the terminal's own control strings:
// runs of changed cells drawn in the order that costs the fewest cursor moves and pen
// changes (so the cells of one look go together), the shortest move (absolute, relative,
// CR, LF, BS, or writing a short gap again), erases for blank runs and row ends, REP for
// repeated characters, no foreground change for blanks, and no reset at the end of a
// frame, since the terminal keeps its state until the next one.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/palette.hpp"
#include "platform/screen_layout.hpp"

namespace term {

// A terminfo string capability, or "" when the terminal lacks it; curses must be set up.
std::string capability(const char* name);

class cell_writer {
public:
    // Reads the terminal's strings; curses must be set up.
    void setup(pc::colour_depth depth);
    // Writes the changed cells (indices into the 80 x 25 `cells`, ascending) at `layout`
    // on a terminal `cols` wide, then puts the cursor on `cursor_cell` (-1: leave it).
    void draw(const std::uint8_t* cells, const std::array<wchar_t, 256>& glyphs, const std::vector<int>& changed,
              const pc::screen_layout& layout, int cols, int cursor_cell);
    // The terminal can be cleared to a background colour (bce and a way to erase it all).
    bool can_clear() const { return erase_keeps_colour_ && !clear_.empty(); }
    // Clears the whole terminal `cols` wide to the look of `attr`'s blank.
    void clear(std::uint8_t attr, int cols);
    // Before curses writes again: the attributes it assumes (none) and the cursor where it
    // last put it; from then on the writer knows neither.
    void hand_back(int curses_row, int curses_col);

private:
    struct pen {
        int fg = -1, bg = -1;  // -1: the terminal's default
        bool bold = false, blink = false, reverse = false;
        bool operator==(const pen&) const = default;
    };
    // A run of changed cells in one screen row, drawn in one go with one pen.
    struct item {
        enum kind_t { text, erase_count, erase_to_end } kind;
        int first, end;  // cell indices [first, end)
        bool blanks_only;  // any foreground will do
        pen look;
    };
    pen pen_for(std::uint8_t attr) const;
    pen look_of(std::uint8_t attr) const;
    std::array<pen, 256> pens_{};
    // Appends the cells `changed` and the cursor's move to the frame.
    void encode(const std::vector<int>& changed, int cursor_cell);
    // The string that changes the pen from `from` (unknown unless `known`) to `want`.
    std::string pen_change(const pen& from, bool known, const pen& want) const;
    std::string ansi_pen_change(const pen& from, bool known, const pen& want) const;
    std::size_t pen_cost(const pen& want);
    void set_pen(const pen& want);
    // The pen an item is drawn with from the current one.
    pen pen_for_item(const item& it) const;

    // The cheapest way from the cursor to (row, col): its length, and `how`: -1 the
    // absolute address, 0 relative moves (or none), n > 0 the n cells between written again.
    std::size_t move_cost(int row, int col, int& how);
    // A move is a string sent `times` over: a fixed one, or a one-parameter one with `n`.
    // The moves are priced many times a frame, so only by their sizes, from tables; the
    // strings are put together for the moves sent.
    struct step {
        const std::string* fixed = nullptr;
        int capability = 0, n = 0, times = 0;
    };
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t unit_of(const step& s) { return s.fixed ? s.fixed->size() : with_size(s.capability, s.n); }
    std::size_t vertical_move(int from, int to, step& how);
    std::size_t horizontal_move(int from, int to, step (&how)[2]);
    template <typename work_out>
    static std::size_t table_size(std::vector<std::uint8_t>& table, std::size_t at, work_out&& work);
    void go_to(int row, int col);
    std::string with(int capability, int n) const;
    // with(capability, n).size(), from a table of sizes: the moves are priced many times a frame.
    std::size_t with_size(int capability, int n);
    std::string address(int row, int col) const;
    std::size_t address_size(int row, int col);
    // The character of the code page's `code` in the frame's glyphs.
    void put_glyph(std::uint8_t code);
    void flush();

    pc::colour_depth depth_ = pc::colour_depth::mono;
    bool colours_ = false;
    bool erase_keeps_colour_ = false;  // bce: erasing fills with the current background
    // ANSI terminals (ECMA-48 attribute strings): one combined string per change, and
    // single modes switched off without a reset.
    bool ansi_ = false;
    std::string reset_prefix_;  // what the reset sends before its ESC [ m (a character set choice)
    bool prefix_sent_ = false;
    std::string sgr0_, op_, bold_, blink_, rev_, el_, clear_, erase_below_, cup_, home_, cr_, cuf1_, cub1_, cuu1_, cud1_;
    enum { hpa_, vpa_, cuf_, cub_, cuu_, cud_, ech_, rep_, setaf_, setab_, one_parameter_count };
    std::array<std::string, one_parameter_count> format_;
    // Sizes plus one (0: not worked out yet; 255: look again, too long for a byte).
    std::array<std::vector<std::uint8_t>, one_parameter_count> sizes_;
    // For the terminal's size: by row * cols + col, from row * lines + to row, from column *
    // cols + to column.
    std::vector<std::uint8_t> address_sizes_, vertical_sizes_, horizontal_sizes_;
    int table_lines_ = 0, table_cols_ = 0;
    bool repeats_ = false;  // rep is the character and then a tail that depends on the count alone
    bool repeats_ascii_only_ = false;

    // The frame being drawn.
    const std::uint8_t* cells_ = nullptr;
    const std::array<wchar_t, 256>* glyphs_ = nullptr;
    const pc::screen_layout* layout_ = nullptr;
    std::array<std::uint8_t, 256> glyph_bytes_{};
    std::array<std::array<char, MB_LEN_MAX>, 256> glyph_text_{};  // the glyphs in the locale's encoding
    std::array<wchar_t, 256> glyphs_encoded_{};  // the glyphs glyph_text_ holds
    bool glyphs_known_ = false;
    std::vector<char> pending_;
    std::unordered_map<std::uint64_t, std::size_t> pen_costs_;  // by the pens from and to
    // From the current pen, by the pen asked for; a slot of an earlier round is empty.
    struct cost_slot {
        std::uint64_t to = 0;
        std::uint32_t round = 0, cost = 0;
    };
    std::array<cost_slot, 64> costs_now_{};
    std::uint32_t costs_round_ = 1;
    std::uint64_t costs_from_ = ~std::uint64_t{0};

    std::string out_;
    pen pen_{};
    bool pen_known_ = false;
    int row_ = 0, col_ = 0;
    bool cursor_known_ = false;
    int cols_ = 0;
};

}  // namespace term
