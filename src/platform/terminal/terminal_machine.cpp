// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_machine.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/pc.hpp"
#include "platform/terminal/terminal_guard.hpp"

namespace term {
namespace {
// More than a keyboard buffer needs; a paste of a whole text is cut off here.
constexpr std::size_t max_queued_keys = 256;

terminal_size current_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {0, 0};
    return {size.ws_row, size.ws_col};
}

}  // namespace

terminal_machine::terminal_machine(terminal_screen& screen, sdl_speaker& speaker)
    : screen_(screen), speaker_(speaker), painted_size_(current_size()) {}

void terminal_machine::service() {
    // Resizes are merged: however many arrived, only the size at the end counts.
    bool resized = false;
    for (char event : take_events()) {
        switch (event) {
        case event_resize: resized = true; break;
        case event_suspend:
            speaker_.pause(true);
            screen_.suspend();
            speaker_.pause(false);
            resized = false;  // coming back repaints at the size of the moment
            painted_size_ = current_size();
            break;
        case event_continue:
            screen_.resumed();
            resized = false;
            painted_size_ = current_size();
            break;
        default: break;
        }
    }
    if (!resized) return;
    const terminal_size now = current_size();
    const terminal_size smallest = take_smallest_size();
    // A shrink and a grow back between two looks may have cost the terminal what it showed.
    const bool changed = now != painted_size_ || smallest.rows < now.rows || smallest.cols < now.cols;
    // A resize signal at the same size is the usual way to ask for a redraw: one is done,
    // and then no more until a key is read, so a storm of them costs a single repaint.
    if (!changed && redrawn_since_key_) return;
    redrawn_since_key_ = !changed;
    painted_size_ = now;
    screen_.handle_resize();
}

void terminal_machine::collect_keys() {
    while (auto key = screen_.read_key())
        if (keys_.size() < max_queued_keys) keys_.push_back(*key);
    // Keys typed while only the size message shows would answer questions nobody could read.
    if (!screen_.fits()) keys_.clear();
}

void terminal_machine::wait_for_input(long long timeout_ns, bool keys) {
    // Wake up in time to close the audio device after its silence.
    const long long close_in = speaker_.close_due_in_ns();
    const bool for_speaker = close_in >= 0 && (timeout_ns < 0 || close_in < timeout_ns);
    if (for_speaker) timeout_ns = close_in;
    pollfd fds[2] = {{event_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    timespec timeout{};
    if (timeout_ns >= 0) {
        timeout.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
    }
    const int ready = ppoll(fds, keys ? 2 : 1, timeout_ns >= 0 ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) throw pc::program_exit{1, "Wachten op de terminal is mislukt."};
    // A hung-up terminal reports itself ready for ever: end instead of spinning.
    if (ready > 0 && keys && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        throw pc::program_exit{1, "De verbinding met de terminal is verbroken."};
    if (for_speaker) speaker_.idle();
}

namespace {
long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
constexpr long long frame_ns = 20'000'000;
}  // namespace

void terminal_machine::present(const pc::screen_view& view) {
    service();
    std::copy(view.cells, view.cells + pc::video_bytes, presented_.begin());
    presented_view_ = view;
    presented_view_.cells = presented_.data();
    if (!presented_pending_) presented_at_ns_ = steady_ns();
    presented_pending_ = true;
}

void terminal_machine::show_presented() {
    if (!presented_pending_) return;
    presented_pending_ = false;
    screen_.show(presented_view_);
}

pc::key_event terminal_machine::wait_key() {
    for (;;) {
        service();
        collect_keys();
        // With a key typed ahead, the screen it changes is drawn at the next wait instead.
        if (keys_.empty()) show_presented();
        if (!keys_.empty()) {
            const pc::key_event key = keys_.front();
            keys_.pop_front();
            redrawn_since_key_ = false;
            return key;
        }
        wait_for_input(-1, true);
    }
}

bool terminal_machine::key_ready() {
    service();
    collect_keys();
    if (presented_pending_ && steady_ns() - presented_at_ns_ >= frame_ns) show_presented();
    return !keys_.empty();
}

void terminal_machine::speaker(unsigned tone_hz) { speaker_.set_tone(tone_hz); }

void terminal_machine::sleep_ms(unsigned wait_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
    // Keys typed meanwhile stay in the terminal's queue; only resizes and Ctrl-Z are handled.
    for (;;) {
        service();
        show_presented();
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
        if (left <= 0) return;
        wait_for_input(left, false);
    }
}

void terminal_machine::bell() { screen_.bell(); }

pc::clock_reading terminal_machine::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec,  static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace term
