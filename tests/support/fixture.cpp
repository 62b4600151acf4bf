// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fixture.hpp"

#include <unistd.h>

#include "platform/pc.hpp"
#include "shell/state.hpp"

namespace test {

// Gives each test a reset program state and a scratch directory as current directory, and TearDown
// returns to the old one before removing it.
void pc_test::SetUp() {
    pc::install(&m);
    reset_program_state();
    old_dir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "parabolaris-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) FAIL() << "no temporary directory";
    dir = pattern;
    std::filesystem::current_path(dir);
}

void pc_test::TearDown() {
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    // Removal would fail if a test had taken away the owner's permissions.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace test
