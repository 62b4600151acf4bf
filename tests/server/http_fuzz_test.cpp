// SPDX-License-Identifier: GPL-3.0-or-later
// The running klasserver fed broken HTTP from several connections at once for a few seconds:
// request lines and headers mutated, Content-Length lied about, chunked bodies broken,
// requests pipelined, sent in pieces, or cut off by an early close. Whatever it answers must
// be HTTP with a status; afterwards it still serves, stops with 0, and its log holds no
// sanitizer report (scripts/test.sh runs this suite against the sanitized server too).
//   KLASSERVER_HTTP_FUZZ_SECONDS (default 3), KLASSERVER_HTTP_FUZZ_SEED (default: from the clock, printed)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "server/klasserver_process.hpp"
#include "server/raw_connection.hpp"

namespace {

using test::klasserver_process;
using test::raw_connection;

long long env_number(const char* name, long long otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoll(text) : otherwise;
}

class broken_requests {
public:
    broken_requests(std::uint64_t seed, std::string code) : random_(seed), code_(std::move(code)) {}

    struct plan {
        std::vector<std::string> pieces;  // sent one after another
        bool close_early = false;          // closed right after sending, without reading
    };

    plan next() {
        std::string text = base();
        switch (pick(7)) {
            case 0: text = flip_bytes(text); break;
            case 1: text = broken_request_line(text); break;
            case 2: text = broken_header(text); break;
            case 3: text = lying_length(); break;
            case 4: text = broken_chunks(); break;
            case 5: text = text + base(); break;  // pipelined
            default: break;
        }
        plan p;
        if (pick(4) == 0) {
            text.resize(pick(text.size() + 1));
            p.close_early = true;
        }
        // In pieces now and then: the parser's state across reads.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = pick(3) == 0 ? 1 + pick(8) : text.size() - at;
            p.pieces.push_back(text.substr(at, n));
            at += n;
        }
        return p;
    }

private:
    std::size_t pick(std::size_t below) { return below ? std::uniform_int_distribution<std::size_t>(0, below - 1)(random_) : 0; }
    char any_byte() { return static_cast<char>(pick(256)); }

    std::string base() {
        const std::string body = R"({"naam":"Kind","score":12,"opname":{"toetsen":[1,2,3]}})";
        switch (pick(5)) {
            case 0: return "GET /api/v1/klassen/" + code_ + "/toplijst HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            case 1: return "POST /api/v1/klassen/" + code_ + "/spellen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
            case 2:
                return "POST /api/v1/klassen/" + code_ + "/spellen/" + std::string(32, 'a') +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
            case 3: return "GET /leraar HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: leraar_sessie=" + std::string(32, 'f') + "\r\n\r\n";
            default: return "GET /api/v1/gezond HTTP/1.0\r\n\r\n";
        }
    }

    std::string flip_bytes(std::string text) {
        for (std::size_t n = 1 + pick(6); n > 0 && !text.empty(); --n) {
            const std::size_t at = pick(text.size());
            switch (pick(3)) {
                case 0: text[at] = any_byte(); break;
                case 1: text.insert(at, 1, any_byte()); break;
                default: text.erase(at, 1);
            }
        }
        return text;
    }

    std::string broken_request_line(std::string text) {
        const std::size_t end = text.find("\r\n");
        static const char* const lines[] = {
            "GET", "GET /", "GET / HTTP/9.9", "GET / HTTP/1.1 extra", " / HTTP/1.1", "GET  /  HTTP/1.1",
            "G\x01T / HTTP/1.1", "GET /\x7f HTTP/1.1", "GET http://evil/ HTTP/1.1", "GET * HTTP/1.1",
            "GET /%zz%00%ff HTTP/1.1", "POST /api/v1/klassen/%2e%2e/%2e%2e HTTP/1.1", "\r\nGET / HTTP/1.1",
        };
        std::string line = lines[pick(std::size(lines))];
        if (pick(4) == 0) line = std::string(pick(3) ? 4 : 20000, 'G') + " / HTTP/1.1";
        if (pick(4) == 0) line = "GET /" + std::string(9000 + pick(10000), 'a') + " HTTP/1.1";
        return line + (end == std::string::npos ? "\r\n\r\n" : text.substr(end));
    }

    std::string broken_header(std::string text) {
        static const char* const fields[] = {
            "NoColon", ": no name", "X-A:\x01\x02", "Host:", "Host: a\r\nHost: b", "Content-Length: -1",
            "Content-Length: 99999999999999999999", "Content-Length: 1, 2", "Transfer-Encoding: gzip, chunked",
            "Transfer-Encoding: chunked\r\nContent-Length: 5", " folded: line", "X-B: a\nX-C: b", "Expect: 100-continue",
            "Connection: keep-alive, upgrade", "Upgrade: websocket", "X-Forwarded-For: ::ffff:1.2.3.4, garbage",
        };
        std::string field = fields[pick(std::size(fields))];
        if (pick(5) == 0) field = "X-Lang: " + std::string(20000 + pick(5000), 'x');
        if (pick(5) == 0) {
            field.clear();
            for (int i = 0; i < 100; ++i) field += "X-" + std::to_string(i) + ": " + std::string(200, 'y') + "\r\n";
            field += "X-Last: 1";
        }
        const std::size_t end = text.find("\r\n");
        if (end == std::string::npos) return text;
        return text.substr(0, end + 2) + field + "\r\n" + text.substr(end + 2);
    }

    std::string lying_length() {
        const std::string body(pick(64), 'x');
        const std::string said = pick(2) ? std::to_string(body.size() + 1 + pick(1000)) : std::to_string(pick(body.size() + 1));
        return "POST /api/v1/klassen/" + code_ + "/afleidingen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + said +
               "\r\n\r\n" + body;
    }

    std::string broken_chunks() {
        std::string text = "POST /api/v1/klassen/" + code_ + "/spellen/" + std::string(32, 'b') +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        static const char* const chunks[] = {
            "5\r\nhello\r\n", "ffffffffffffffff\r\nx\r\n", "-1\r\n", "5\r\nhi\r\n", "3;ext=\"a\r\nabc\r\n",
            "zz\r\nabc\r\n", "4\r\nabcdXX", "0000000000000000000001\r\na\r\n", "40000\r\n", "1\r\n\r\n\r\n",
        };
        for (std::size_t n = 1 + pick(4); n > 0; --n) text += chunks[pick(std::size(chunks))];
        if (pick(2)) text += pick(2) ? "0\r\n\r\n" : "0\r\nTrailer: x\r\nX-" + std::string(pick(3) ? 5 : 20000, 't') + ": 1\r\n\r\n";
        return text;
    }

    std::mt19937_64 random_;
    std::string code_;
};

TEST(http_fuzz, broken_requests_on_many_connections_leave_the_server_up) {
    klasserver_process server;
    const std::string code = server.make_class("Klas 3b").code;
    server.start();
    const long long seconds = env_number("KLASSERVER_HTTP_FUZZ_SECONDS", 3);
    const auto seed = static_cast<std::uint64_t>(env_number(
        "KLASSERVER_HTTP_FUZZ_SEED", std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007));
    std::cerr << "http_fuzz: seed " << seed << " (KLASSERVER_HTTP_FUZZ_SEED), " << seconds << " s\n";

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<int> sent{0}, answered{0};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&, t] {
            broken_requests make(seed + static_cast<std::uint64_t>(t), code);
            while (std::chrono::steady_clock::now() < until) {
                const auto p = make.next();
                raw_connection c(server.port());
                for (const std::string& piece : p.pieces) {
                    if (!c.send_text(piece)) break;
                    if (p.pieces.size() > 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                ++sent;
                if (p.close_early) continue;
                std::string got;
                // Up to a second for an answer; a request still incomplete is simply left.
                for (int quiet = 0; quiet < 10;) {
                    const std::size_t before = got.size();
                    if (!c.read_for(100, got) || got.find("\r\n\r\n") != std::string::npos) break;
                    quiet = got.size() == before ? quiet + 1 : 0;
                }
                if (got.empty()) continue;
                ++answered;
                const int status = test::status_of(got);
                if (status < 100 || status > 599) {
                    const std::lock_guard lock(failures_mutex);
                    std::string shown;
                    for (const std::string& piece : p.pieces) shown += piece;
                    failures.push_back("not HTTP: " + got.substr(0, 80) + "\nfor: " + shown.substr(0, 300));
                }
            }
        });
    for (auto& c : clients) c.join();

    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_GT(answered.load(), 0) << "nothing answered of " << sent.load();
    const auto health = server.client()->Get("/api/v1/gezond");
    ASSERT_TRUE(health) << "the server is gone after " << sent.load() << " broken requests";
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    for (const char* report : {"Sanitizer", "runtime error:", "Assertion"}) {
        const std::size_t at = log.find(report);
        EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos || at < 200 ? 0 : at - 200, 2000);
    }
    std::cerr << "http_fuzz: " << sent.load() << " requests, " << answered.load() << " answered\n";
}

}  // namespace
