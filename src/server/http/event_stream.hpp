// SPDX-License-Identifier: GPL-3.0-or-later
// Server-sent events on a connection that stays open. A route answers with
// response::stream set to one of these; from then on any thread may send events on it until
// it closes. What the reader has not taken yet is held up to a bound: a reader that falls
// further behind is dropped, never buffered without end.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace server::http {

class event_stream {
public:
    // What it may hold for a reader that falls behind, beyond what the socket holds.
    explicit event_stream(std::size_t max_pending_bytes = 256 * 1024) : max_pending_(max_pending_bytes) {}
    event_stream(const event_stream&) = delete;
    event_stream& operator=(const event_stream&) = delete;

    // One event ("event: NAME", each line of data as "data: ...", optionally "id: ..."); an empty
    // name sends a plain message. False once the stream is closed: the client left, was too
    // slow, or the server stops.
    bool send(std::string_view name, std::string_view data, std::string_view id = {});
    // A comment line, which readers ignore (the adapter sends one now and then by itself).
    bool comment(std::string_view text);
    bool is_open() const;
    // Ends the stream from the server's side.
    void close();
    // Called once, on an I/O thread, when the connection of the stream has ended, for whatever
    // reason; never from inside send() or close(), so it may take the locks their callers hold.
    // Set after the end, it is called at once.
    void on_close(std::function<void()> callback);

    // The adapter's side.
    void attach(std::function<void()> wake);  // called (outside the lock) when bytes are waiting or it closes
    std::string take();                       // what is waiting, emptied
    void finish();                            // the connection ended: on_close is called

private:
    bool append(std::string text);
    void closed_now(std::unique_lock<std::mutex>& lock);

    const std::size_t max_pending_;
    mutable std::mutex mutex_;
    std::string pending_;
    bool open_ = true;
    bool finished_ = false;
    std::function<void()> wake_;
    std::function<void()> on_close_;
};

}  // namespace server::http
