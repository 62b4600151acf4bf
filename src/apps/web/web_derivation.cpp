// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/web/web_derivation.hpp"

#include <emscripten.h>

#include <cstdlib>
#include <vector>

// clang-format off
EM_JS(void, page_klas_code, (char* reply, int size), {
    stringToUTF8(window.parabolaris_klas ? parabolaris_klas.code() : "", reply, size);
});
// The answer: the status, a line break, the reason.
EM_ASYNC_JS(void, page_klas_hand_in_derivation, (const char* name, int sound, int root, const std::uint16_t* keys,
                                                 int key_count, const std::uint8_t* ready, int ready_count,
                                                 const double* clock, int clock_count, char* reply, int size), {
    const record = {
        seed: 0, sound, root,
        keys: HEAPU16.slice(keys >> 1, (keys >> 1) + key_count),
        ready: HEAPU8.slice(ready, ready + ready_count),
        clock: HEAPF64.slice(clock >> 3, (clock >> 3) + clock_count),
    };
    stringToUTF8(await parabolaris_klas.handInDerivation(UTF8ToString(name), record), reply, size);
});
// clang-format on

namespace web {

// Empty when the page has no parabolaris_klas object, so this may be called outside class mode
// too. The buffer holds at most 31 bytes of code plus the closing zero.
std::string klas_code() {
    char code[32] = {};
    page_klas_code(code, sizeof code);
    return code;
}

class_derivation::sender klas_derivation_sender() {
    return [](const std::string& name, const game_record& record) {
        // The page reads the clock through HEAPF64, so the readings must lie in memory as doubles.
        const std::vector<double> clock(record.clock.begin(), record.clock.end());
        std::vector<char> reply(4096);
        // The call returns only once the page's promise has settled; the vectors and the name stay
        // alive in this frame meanwhile. The seed is not passed, since the page's record carries 0
        // for a derivation.
        page_klas_hand_in_derivation(name.c_str(), record.sound, record.root, record.keys.data(),
                                     static_cast<int>(record.keys.size()), record.ready.data(),
                                     static_cast<int>(record.ready.size()), clock.data(),
                                     static_cast<int>(clock.size()), reply.data(), static_cast<int>(reply.size()));
        const std::string text(reply.data());
        const std::size_t newline = text.find('\n');
        // atoi stops at the line break: "403\nreden" gives status 403 and reason "reden". Without
        // a line break the reason is empty, and text that starts with no number gives status 0.
        return derivation_sent{std::atoi(text.c_str()), newline == std::string::npos ? "" : text.substr(newline + 1)};
    };
}

}  // namespace web
