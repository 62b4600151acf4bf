// SPDX-License-Identifier: GPL-3.0-or-later
// The browser as the PC: the page's text grid, its keys, a WebAudio square wave, the
// browser's clock, its print dialog. The page's side lives in web/page.js; every call
// here goes to a function there, and the blocking ones suspend the program on a promise.
#pragma once
#include <functional>

#include "platform/machine.hpp"

namespace web {

class web_machine : public pc::machine {
public:
    void present(const pc::screen_view& view) override;
    pc::key_event wait_key() override;
    bool key_ready() override;
    void expect_keys(const std::uint8_t (&allowed)[32], bool extended) override;
    void speaker(unsigned tone_hz) override;
    void sleep_ms(unsigned wait_ms) override;
    void bell() override;
    pc::clock_reading now() override;
    int printer_write(const std::uint8_t* bytes, std::size_t count) override;
    int printer_end_job() override;
    void work_under_way(bool under_way) override;

    // Work that can wait until the first screen stands: done once, the first time the
    // program looks for a key (the pupil is reading the screen by then).
    void before_first_key(std::function<void()> work) { first_key_work_ = std::move(work); }

private:
    void do_first_key_work();
    std::function<void()> first_key_work_;
};

}  // namespace web
