// A scripted machine that lets a test act as the pupil: whenever the script runs dry,
// the pupil looks at the screen and adds keys.
#pragma once
#include <functional>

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

}  // namespace test
