// SPDX-License-Identifier: GPL-3.0-or-later
// Assertions on what the screen shows, with the cell that differs in the failure message.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.hpp"
#include "support/scripted_machine.hpp"

namespace test {

// Text at an absolute position, every cell in colour fg on background bg.
inline ::testing::AssertionResult shows(const scripted_machine& m, int col, int row, int fg, int bg,
                                        const std::string& utf8) {
    const int len = static_cast<int>(pc::to_cp437(utf8).size());
    const std::string seen = m.text(col, row, len);
    if (seen != utf8) return ::testing::AssertionFailure() << "(" << col << "," << row << ") \"" << seen << "\"";
    for (int i = 0; i < len; ++i)
        if (m.fg(col + i, row) != fg || m.bg(col + i, row) != bg)
            return ::testing::AssertionFailure() << "(" << col + i << "," << row << ") colour " << m.fg(col + i, row)
                                                 << " on " << m.bg(col + i, row);
    return ::testing::AssertionSuccess();
}

}  // namespace test
