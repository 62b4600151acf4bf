// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/event_stream.hpp"

#include <utility>

namespace server::http {

namespace {

// Each line of the data its own "data:" line: a line break in the data never ends the event.
void add_field(std::string& out, std::string_view field, std::string_view value) {
    std::size_t at = 0;
    for (;;) {
        // A break at the very end leaves at equal to the size, so one more empty data line
        // follows; empty data still yields one "data: " line.
        const std::size_t end = value.find_first_of("\r\n", at);
        out.append(field).append(": ").append(value.substr(at, end == std::string_view::npos ? end : end - at));
        out += '\n';
        if (end == std::string_view::npos) return;
        // CR LF counts as one break: in "a\r\nb" end is 1 and at becomes 3. Stepping by one there
        // would add an empty line between a and b.
        at = end + (value[end] == '\r' && end + 1 < value.size() && value[end + 1] == '\n' ? 2 : 1);
    }
}

// For fields that must fit on one line: a break inside an id, name or comment would let the rest
// be read as a field of its own.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

bool event_stream::send(std::string_view name, std::string_view data, std::string_view id) {
    std::string text;
    if (!id.empty()) text += "id: " + one_line(id) + "\n";
    if (!name.empty()) text += "event: " + one_line(name) + "\n";
    add_field(text, "data", data);
    // The blank line is what makes the reader deliver the event.
    text += "\n";
    return append(std::move(text));
}

bool event_stream::comment(std::string_view text) { return append(": " + one_line(text) + "\n\n"); }

bool event_stream::is_open() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

bool event_stream::append(std::string text) {
    std::unique_lock lock(mutex_);
    if (!open_) return false;
    // Filling the bound exactly is still accepted; one byte more closes the stream and drops what
    // was pending. A single text larger than the bound closes even an empty stream.
    if (pending_.size() + text.size() > max_pending_) {
        closed_now(lock);
        return false;
    }
    const bool was_empty = pending_.empty();
    pending_ += text;
    // Only the step from empty to non-empty wakes, since one take() fetches everything gathered by
    // then. The callback is copied under the lock because finish() may clear it, and called after
    // unlocking so that it may use the stream again.
    std::function<void()> wake = was_empty ? wake_ : nullptr;
    lock.unlock();
    if (wake) wake();
    return true;
}

void event_stream::close() {
    std::unique_lock lock(mutex_);
    if (open_) closed_now(lock);
}

// Expects the mutex held through lock and returns with it released, so callers must not touch
// guarded fields afterwards.
void event_stream::closed_now(std::unique_lock<std::mutex>& lock) {
    open_ = false;
    pending_.clear();
    // The adapter ends the connection, then calls finish(): on_close runs there, never inside a send.
    std::function<void()> wake = wake_;
    lock.unlock();
    if (wake) wake();
}

void event_stream::on_close(std::function<void()> callback) {
    std::unique_lock lock(mutex_);
    // Tests finished_, not open_: after close() the connection may still be ending, and the
    // callback then waits for finish(). A later callback replaces one still waiting.
    if (!finished_) {
        on_close_ = std::move(callback);
        return;
    }
    lock.unlock();
    if (callback) callback();
}

void event_stream::attach(std::function<void()> wake) {
    std::unique_lock lock(mutex_);
    wake_ = std::move(wake);
    // Anything sent, or a close, before this call found no wake_ to run; this one wake makes up
    // for it.
    const bool waiting = !pending_.empty() || !open_;
    std::function<void()> now = waiting ? wake_ : nullptr;
    lock.unlock();
    if (now) now();
}

std::string event_stream::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

void event_stream::finish() {
    std::unique_lock lock(mutex_);
    wake_ = nullptr;
    open_ = false;
    pending_.clear();
    finished_ = true;
    // Taking the callback out under the lock makes a second finish() harmless, as when a session
    // ends its stream and is then destroyed.
    std::function<void()> callback = std::exchange(on_close_, nullptr);
    lock.unlock();
    if (callback) callback();
}

}  // namespace server::http
