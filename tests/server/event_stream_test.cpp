// SPDX-License-Identifier: GPL-3.0-or-later
// Server-sent events on the HTTP adapter, on a loopback port: events as a browser's
// EventSource reads them, kept open past the request deadlines with comments, the client's
// leaving noticed, a reader that takes nothing dropped, streams counted in the caps.
#include "server/http/event_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/http/server.hpp"
#include "server/raw_connection.hpp"

namespace {

namespace http = server::http;
using namespace std::chrono_literals;
using test::raw_connection;
using test::status_of;

// The adapter alone, with a route /strom that opens a stream and any other path answered "ok".
class stream_server {
public:
    explicit stream_server(http::limits limits) {
        http::hooks hooks;
        hooks.handle = [this](http::request& req, http::response& res) {
            if (req.path != "/strom") return res.set_content("ok", "text/plain");
            auto stream = std::make_shared<http::event_stream>(64 * 1024);
            stream->on_close([this] {
                const std::lock_guard lock(mutex_);
                ++closed_;
                changed_.notify_all();
            });
            res.stream = stream;
            const std::lock_guard lock(mutex_);
            streams_.push_back(stream);
            changed_.notify_all();
        };
        hooks.refusal = [](int status, const http::request*, http::refusal_cause) {
            http::response res;
            res.status = status;
            res.set_content("geweigerd", "text/plain");
            return res;
        };
        server_ = std::make_unique<http::server>(limits, "", hooks);
        EXPECT_TRUE(server_->listen("127.0.0.1", 0));
        runner_ = std::thread([this] { server_->run(); });
    }
    ~stream_server() {
        server_->stop();
        runner_.join();
    }
    int port() const { return server_->port(); }
    void stop() { server_->stop(); }

    // The n-th stream opened (from 1), once its route has run.
    std::shared_ptr<http::event_stream> stream(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return streams_.size() >= n; });
        return streams_.size() >= n ? streams_[n - 1] : nullptr;
    }
    // Waits until this many streams have ended; false when they did not within 10 s.
    bool wait_closed(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return closed_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<http::event_stream>> streams_;
    int closed_ = 0;
    std::unique_ptr<http::server> server_;
    std::thread runner_;
};

http::limits quick_limits() {
    http::limits l;
    l.header_time = 300ms;
    l.body_time = 300ms;
    l.idle_time = 300ms;
    l.stream_keep_alive = 100ms;
    return l;
}

// Reads until `wanted` has arrived (or the connection closes, or 5 s pass).
bool read_until(raw_connection& c, std::string& got, const std::string& wanted) {
    for (int i = 0; i < 50 && got.find(wanted) == std::string::npos; ++i)
        if (!c.read_for(100, got)) break;
    return got.find(wanted) != std::string::npos;
}

// Asks for the stream; what came up to the end of the answer's header.
std::string open_stream(raw_connection& c) {
    std::string got;
    if (c.send_text("GET /strom HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) read_until(c, got, "\r\n\r\n");
    return got;
}

TEST(event_stream, events_arrive_as_sent_and_the_stream_outlives_the_request_deadlines) {
    stream_server server(quick_limits());
    raw_connection c(server.port());
    std::string got = open_stream(c);
    EXPECT_EQ(status_of(got), 200) << got;
    EXPECT_NE(got.find("Content-Type: text/event-stream; charset=utf-8\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Cache-Control: no-store\r\n"), std::string::npos) << got;

    const auto stream = server.stream(1);
    ASSERT_TRUE(stream);
    got.clear();
    // A line break in the data never ends the event: each line is a data line of its own.
    EXPECT_TRUE(stream->send("stand", "regel 1\nregel 2\r\nregel 3", "7"));
    EXPECT_TRUE(read_until(c, got, "\n\n"));
    EXPECT_EQ(got, "id: 7\nevent: stand\ndata: regel 1\ndata: regel 2\ndata: regel 3\n\n");

    // Five times the header's and the idle deadline: still open, kept so by comments.
    got.clear();
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(c.read_for(100, got)) << "closed after " << i * 100 << " ms";
    EXPECT_NE(got.find(": \n\n"), std::string::npos) << got;
    EXPECT_TRUE(stream->is_open());
    got.clear();
    EXPECT_TRUE(stream->send("", "{\"naam\":\"Anna\"}"));
    EXPECT_TRUE(read_until(c, got, "data: {\"naam\":\"Anna\"}\n\n")) << got;
}

TEST(event_stream, a_client_that_leaves_is_noticed_and_sending_then_fails) {
    stream_server server(quick_limits());
    {
        raw_connection c(server.port());
        ASSERT_EQ(status_of(open_stream(c)), 200);
    }
    const auto stream = server.stream(1);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(server.wait_closed(1));
    EXPECT_FALSE(stream->is_open());
    EXPECT_FALSE(stream->send("stand", "niemand luistert"));
}

TEST(event_stream, a_reader_that_takes_nothing_is_dropped_not_buffered) {
    stream_server server(quick_limits());
    raw_connection c(server.port());
    std::string got = open_stream(c);
    ASSERT_EQ(status_of(got), 200);
    const auto stream = server.stream(1);
    ASSERT_TRUE(stream);
    // Never read from now on: the socket's buffers fill, then the stream's own bound of 64 kB.
    const std::string event(16 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < 200u * 1024 * 1024 && stream->send("vol", event)) {
        sent += event.size();
        if (sent % (1024 * 1024) == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(sent, 200u * 1024 * 1024) << "never dropped";
    EXPECT_FALSE(stream->is_open());
    EXPECT_TRUE(server.wait_closed(1));
    // The connection is gone at once, not after the write's deadline.
    // What the socket still held arrives, then the close (3 s without a byte: still open).
    bool open = true;
    for (int quiet = 0; open && quiet < 30;) {
        const std::size_t before = got.size();
        open = c.read_for(100, got);
        quiet = got.size() == before ? quiet + 1 : 0;
    }
    EXPECT_FALSE(open);
}

TEST(event_stream, streams_count_in_the_caps_and_end_when_the_server_stops) {
    http::limits limits = quick_limits();
    limits.max_per_address = 1;
    stream_server server(limits);
    raw_connection c(server.port());
    ASSERT_EQ(status_of(open_stream(c)), 200);
    ASSERT_TRUE(server.stream(1));
    raw_connection second(server.port());
    ASSERT_TRUE(second.send_text("GET /anders HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(status_of(second.answer()), 503);

    server.stop();
    EXPECT_TRUE(server.wait_closed(1));
    std::string got;
    bool open = true;
    for (int i = 0; open && i < 50; ++i) open = c.read_for(100, got);
    EXPECT_FALSE(open);
}

}  // namespace
