// SPDX-License-Identifier: GPL-3.0-or-later
// Stuck tests fail with their name instead of hanging the suite: a run on the scripted
// machine that goes astray becomes a failure of the running test, and a test that runs
// longer than any test should in real time (a loop that never reaches the machine) ends
// the suite with its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/scripted_machine.hpp"

namespace {

// Far beyond the slowest test, also under the sanitizers on a busy machine.
constexpr unsigned real_time_limit_s = 300;

char running_test[512] = "";

void on_alarm(int) {
    const char prefix[] = "\nwatchdog: ";
    const char suffix[] = " ran longer than the real-time limit and was stopped\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    n = write(STDERR_FILENO, running_test, std::strlen(running_test));
    n = write(STDERR_FILENO, suffix, sizeof suffix - 1);
    _exit(124);
}

class real_time_watchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::snprintf(running_test, sizeof running_test, "%s.%s", test.test_suite_name(), test.name());
        std::signal(SIGALRM, on_alarm);
        alarm(real_time_limit_s);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

std::string current_test() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
}

const bool installed = [] {
    test::scripted_machine::set_watchdog_handler([](const std::string& what, const test::scripted_machine& m) {
        ADD_FAILURE() << "watchdog stopped " << current_test() << ": " << what << "\n" << m.dump();
    });
    ::testing::UnitTest::GetInstance()->listeners().Append(new real_time_watchdog);
    return true;
}();

}  // namespace
