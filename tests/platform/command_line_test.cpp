// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/command_line.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "support/fixture.hpp"

namespace {

// Checks that the version from pc::version() is also the one drawn on screen row 20 by
// write_credit_line, so that the two cannot drift apart.
class command_line_test : public test::pc_test {};

TEST_F(command_line_test, version_answered_is_the_one_on_the_title_screen) {
    write_credit_line();
    const std::string credit = m.row_text(20);
    // The blank after the version matters: without it a version 1.2 would also match 1.20.
    EXPECT_NE(credit.find("Parabolaris " + std::string(pc::version()) + " "), std::string::npos) << credit;
}

}  // namespace
