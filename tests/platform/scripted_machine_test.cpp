// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted machine's watchdog: a program stuck in a loop ends the run with a report
// instead of hanging the suite.
#include <gtest/gtest.h>

#include <functional>

#include "platform/pc.hpp"
#include "support/fixture.hpp"

namespace {

class watchdog_test : public test::pc_test {
protected:
    // Runs body with the report caught here instead of failing this test.
    std::string stopped_by_watchdog(const std::function<void()>& body) {
        std::string report;
        auto before = test::scripted_machine::set_watchdog_handler(
            [&](const std::string& what, const test::scripted_machine&) { report = what; });
        m.run(body);
        test::scripted_machine::set_watchdog_handler(std::move(before));
        return report;
    }
};

TEST_F(watchdog_test, a_program_stuck_in_a_loop_ends_the_run_with_a_report) {
    const struct {
        const char* name;
        std::function<void(test::scripted_machine&)> script;
        std::function<void()> body;
        std::string report;
    } cases[] = {
        {"waits for ever", [](auto& m) { m.pass_ms(48ull * 3600 * 1000).key('x'); },
         [] {
             for (;;) pc::wait_ms(1000);
         },
         "the program waited 43201 s of virtual time without asking for a key"},
        {"polls for a key without time passing", [](auto& m) { m.pass_ms(1000).key('x'); },
         [] {
             for (;;) pc::key_waiting();
         },
         "the program drew or tested for a key 200001 times without asking for a key"},
        {"reads keys without end", [](auto& m) { m.type(std::string(30'000, '1')); },
         [] {
             for (;;) pc::read_console_key();
         },
         "the program read 20001 keys without ending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m = test::scripted_machine{};
        pc::install(&m);
        c.script(m);
        EXPECT_EQ(stopped_by_watchdog(c.body), c.report);
    }
    // A run that ends well is not reported.
    m = test::scripted_machine{};
    pc::install(&m);
    m.type("1");
    EXPECT_EQ(stopped_by_watchdog([] { pc::read_console_key(); }), "");
}

}  // namespace
