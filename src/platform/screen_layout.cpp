// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_layout.hpp"

#include <algorithm>
#include <sstream>

namespace pc {

// Centres the fixed screen on the terminal, finds the cells to send again and lays out a message
// for a terminal that is too small. Only screen_diff keeps state, a copy of what was last reported
// or assumed shown; the rest depends on arguments alone. A terminal of 30 lines by 100 columns
// gives top 2 and left 10.
screen_layout layout_for(int lines, int cols) {
    if (lines < screen_rows || cols < screen_cols) return {false, 0, 0};
    return {true, (lines - screen_rows) / 2, (cols - screen_cols) / 2};
}

void screen_diff::changes(const std::uint8_t* cells, std::vector<int>& changed) {
    changed.clear();
    for (int i = 0; i < screen_cols * screen_rows; ++i) {
        const int at = i * 2;
        // While valid_ is false the copy proves nothing, so even equal cells are reported.
        if (valid_ && shown_[at] == cells[at] && shown_[at + 1] == cells[at + 1]) continue;
        shown_[at] = cells[at];
        shown_[at + 1] = cells[at + 1];
        changed.push_back(i);
    }
    valid_ = true;
}

// Later changes() calls skip cells equal to this pair, so a wrong assumption leaves stale cells on
// the terminal.
void screen_diff::assume_everywhere(std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < video_bytes; i += 2) {
        shown_[i] = ch;
        shown_[i + 1] = attr;
    }
    valid_ = true;
}

namespace {

std::vector<std::string> wrap_words(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        // A word wider than the line loses its tail, so no line exceeds width.
        if (static_cast<int>(word.size()) > width) word.resize(static_cast<std::size_t>(width));
        // The 1 is the joining space: at width 10, "Het venster" needs 11 and breaks.
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<placed_line> too_small_message(int lines, int cols) {
    if (lines < 1 || cols < 1) return {};
    std::vector<std::string> text =
        wrap_words("Het venster is te klein: maak het minstens 80 x 25 tekens groot.", cols);
    // The current size, on a line of its own below a blank one, while there is room.
    const std::string now = "(nu " + std::to_string(cols) + " x " + std::to_string(lines) + ")";
    if (static_cast<int>(text.size()) + 2 <= lines && static_cast<int>(now.size()) <= cols) {
        text.push_back("");
        text.push_back(now);
    }
    // Keeps the first lines, and keeps top from going negative.
    if (static_cast<int>(text.size()) > lines) text.resize(static_cast<std::size_t>(lines));
    std::vector<placed_line> placed;
    // With 10 lines and 40 columns, two wrapped lines, the blank and the size make four, so top is
    // 3.
    const int top = (lines - static_cast<int>(text.size())) / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int col = (cols - static_cast<int>(text[i].size())) / 2;
        placed.push_back({top + static_cast<int>(i), std::max(col, 0), text[i]});
    }
    return placed;
}

}  // namespace pc
