// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted machine that lets a test act as the pupil: whenever the script runs dry,
// the pupil looks at the screen and adds keys.
#pragma once
#include <functional>

#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

#include "support/scripted_machine.hpp"

namespace test {

class pupil_machine : public scripted_machine {
public:
    std::function<bool()> next;  // appends keys; false ends the run

    pc::key_event wait_key() override {
        if (script_empty() && next && !stopped_ && !next()) stopped_ = true;
        return scripted_machine::wait_key();
    }

private:
    bool stopped_ = false;
};

// Where a pupil stands in a drill whose questions allow three tries each.
struct attempt_counter {
    int question = 0;
    int attempt = 1;
    int last_question = -1, last_attempt = 0;

    // After a try: the next question once it was right or the third, else the next try.
    void answered(bool right) {
        last_question = question;
        last_attempt = attempt;
        if (right || attempt == 3) {
            ++question;
            attempt = 1;
        } else {
            ++attempt;
        }
    }
};

// A test whose program runs on a pupil machine.
class pupil_test : public pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        pc::install(&p);
    }
    // A fresh machine and start-up state for the next case of a table.
    void restart() {
        p = pupil_machine{};
        pc::install(&p);
        reset_program_state();
    }

    pupil_machine p;
};

}  // namespace test
