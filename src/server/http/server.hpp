// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP adapter: connections on a few I/O threads, each request's work on a bounded pool
// of its own, the answer written back on the connection. A slow or idle connection costs its
// buffer, never a thread. Nothing here knows a class, a ticket or a game, and nothing outside
// this folder's server.cpp sees the library underneath.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "server/http/message.hpp"

namespace server::http {

struct limits {
    // However slowly the bytes come: the whole header, then the whole body.
    std::chrono::milliseconds header_time{10'000};
    std::chrono::milliseconds body_time{30'000};
    // A kept-open connection waiting for its next request.
    std::chrono::milliseconds idle_time{20'000};
    // Writing one answer (a reader that takes nothing is dropped).
    std::chrono::milliseconds write_time{30'000};
    // Open connections in all, and from one address (a school behind one NAT shares one);
    // the trusted proxy's own connections count only in all.
    std::size_t max_connections = 4096;
    std::size_t max_per_address = 512;
    std::size_t header_bytes = 16 * 1024;  // request line and header fields
    std::size_t uri_bytes = 8 * 1024;
    std::size_t body_bytes = 256 * 1024;
    // Threads that run the routes (the database's work), and requests that may wait for one.
    std::size_t workers = 32;
    std::size_t max_waiting = 4096;
    // How often an event stream gets a comment that keeps it open through proxies. A stream
    // has no request deadline; it counts in the caps as any connection does.
    std::chrono::milliseconds stream_keep_alive{15'000};
};

// Why the adapter refuses: the request itself (its status says how), or the server's load.
enum class refusal_cause { request, too_many_connections, too_busy };

struct hooks {
    // A route's answer: runs on the worker pool; may throw (the refusal for 500 is sent).
    std::function<void(request&, response&)> handle;
    // The adapter's own refusals (400, 413, 414, 431, 500, and 503 for the causes of load).
    // req is what was read, or nullptr when the request line itself was not.
    std::function<response(int status, const request* req, refusal_cause cause)> refusal;
    // Every answer, just before it is written (headers common to all).
    std::function<void(const request* req, response& res)> finish;
    // Every answer written (its body as sent: empty for a HEAD), and how long since its first byte arrived.
    std::function<void(const request* req, const response& res, double ms)> log;
};

// One request read from bytes as a connection reads it, with the same limits and checks: the
// request, or the status of the refusal. For the fuzzer, which has no socket.
std::variant<request, int> parse_request(std::string_view bytes, const limits& limits, const std::string& peer,
                                         const std::string& trusted_proxy = "");

class server {
public:
    server(const limits& limits, std::string trusted_proxy, hooks hooks);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Binds and listens (port 0: any free one); false when it cannot.
    bool listen(const std::string& host, int port);
    int port() const;
    // Serves until stop(), then finishes the requests under way and returns.
    void run();
    // From any thread: no new connection, idle ones closed, answers under way finished.
    void stop();

    // Open connections now, for tests and the log.
    std::size_t open_connections() const;

    struct impl;  // the library's side, in server.cpp alone

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace server::http
