// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/clock.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace server {

millis clock_now() {
    millis now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (const char* file = std::getenv("KLASSERVER_TEST_CLOCK_FILE"); file && *file) {
        std::ifstream in(file);
        // Whole seconds, or with a fraction for the checkpoints' milliseconds.
        double seconds = 0;
        if (in >> seconds) now += static_cast<millis>(std::llround(seconds * 1000));
    }
    return now;
}

}  // namespace server
