// SPDX-License-Identifier: GPL-3.0-or-later
// The display side of presenting video memory on a terminal of any size, kept
// apart from the terminal library: where the 80 x 25 screen goes, which cells
// changed since the terminal was last drawn, and the message for a small terminal.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace pc {

// Where the 80 x 25 screen sits on a terminal of lines x cols (0-based origin); centred when larger.
struct screen_layout {
    bool fits;
    int top;
    int left;
};
screen_layout layout_for(int lines, int cols);

// What the terminal shows of video memory, to send only the cells that changed.
class screen_diff {
public:
    // Forget what the terminal shows: the next changes() reports every cell.
    void invalidate() { valid_ = false; }
    // The terminal shows this character and attribute in every cell (just cleared).
    void assume_everywhere(std::uint8_t ch, std::uint8_t attr);
    // Fills `changed` with the indices (0-1999, row * 80 + col) of cells whose character
    // or attribute differ from what is shown, and records them as shown.
    void changes(const std::uint8_t* cells, std::vector<int>& changed);

private:
    std::array<std::uint8_t, video_bytes> shown_{};
    bool valid_ = false;
};

// One line of text at a 0-based terminal position.
struct placed_line {
    int row;
    int col;
    std::string text;
};
// The Dutch request to enlarge the window, word-wrapped and centred on a terminal of
// lines x cols; never a character outside it.
std::vector<placed_line> too_small_message(int lines, int cols);

}  // namespace pc
