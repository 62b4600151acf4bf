// SPDX-License-Identifier: GPL-3.0-or-later
// A test on the scripted machine: a fresh PC, start-up state, and a private
// temporary directory as the current directory.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scripted_machine.hpp"

namespace test {

class pc_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs program code on the machine; returns its exit code, or -1 when the script ran out.
    int run(const std::function<void()>& body) { return m.run(body); }
    std::string screen() const { return m.dump(); }

    scripted_machine m;
    std::filesystem::path dir;

private:
    std::filesystem::path old_dir_;
};

}  // namespace test
