// SPDX-License-Identifier: GPL-3.0-or-later
// The connections as a hostile pupil or an unlucky school network meets them: hundreds of
// slow connections beside a class handing in, deadlines for a header, a body and an idle
// connection, the caps on open connections, and the address behind the trusted proxy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <thread>

#include "server/klasserver_process.hpp"
#include "server/played_game.hpp"
#include "server/raw_connection.hpp"

namespace {

using nlohmann::json;
using test::klasserver_process;
using test::raw_connection;
using test::status_of;

struct ready_game {
    std::string ticket, body;
};

class connections_test : public ::testing::Test {
protected:
    void SetUp() override {
        klas = server.make_class("Klas 3b");
        ASSERT_FALSE(klas.code.empty());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "serve's log:\n" << server.log();
    }

    std::string path(const std::string& rest = "") const { return "/api/v1/klassen/" + klas.code + rest; }

    std::vector<ready_game> play(int count) {
        std::vector<ready_game> games;
        for (int i = 0; i < count; ++i) {
            const auto r = server.client()->Post(path("/spellen"), "", "application/json");
            if (!r || r->status != 201) {
                ADD_FAILURE() << "no ticket";
                return games;
            }
            const json t = json::parse(r->body);
            test::game_plan plan;
            plan.name = "Kind " + std::to_string(i + 1);
            plan.think_ms = 200 + 41 * i;
            const test::played_game game = test::play_recorded_game(plan, t.at("zaad").get<std::uint32_t>());
            if (game.score < 0) {
                ADD_FAILURE() << "the pupil did not finish the game";
                return games;
            }
            games.push_back({t.at("ticket").get<std::string>(), test::hand_in_body(game)});
        }
        server.set_clock_offset(3600);
        return games;
    }

    // A GET on a raw connection, the whole answer read (the server closes it).
    static std::string get_once(raw_connection& c, const std::string& target) {
        if (!c.send_text("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) return {};
        return c.answer();
    }

    klasserver_process server;
    klasserver_process::made_class klas;
};

// 200 connections send their header a byte at a time while 30 pupils hand in at once: every
// pupil is answered and every game entered.
TEST_F(connections_test, two_hundred_slow_connections_leave_the_class_served) {
    server.start();
    const std::vector<ready_game> games = play(30);
    ASSERT_EQ(games.size(), 30u);

    std::vector<std::unique_ptr<raw_connection>> slow;
    for (int i = 0; i < 200; ++i) slow.push_back(std::make_unique<raw_connection>(server.port()));
    const std::string header = "POST " + path("/spellen/" + games[0].ticket) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Langzaam: " +
                               std::string(200, 'a');
    std::atomic<bool> handing_in{true};
    std::atomic<int> bytes_sent{0};
    std::thread trickle([&] {
        for (std::size_t at = 0; handing_in && at < header.size(); ++at) {
            for (auto& s : slow)
                if (s->send_text(header.substr(at, 1))) ++bytes_sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // A second of trickling first: every slow connection is in, part-way through its header.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<int> statuses(games.size(), 0);
    std::barrier all_ready(static_cast<std::ptrdiff_t>(games.size()));
    std::vector<std::thread> pupils;
    for (std::size_t i = 0; i < games.size(); ++i)
        pupils.emplace_back([&, i] {
            auto client = server.client();
            all_ready.arrive_and_wait();
            const auto r = client->Post(path("/spellen/" + games[i].ticket), games[i].body, "application/json");
            statuses[i] = r ? r->status : -1;
        });
    for (auto& p : pupils) p.join();
    handing_in = false;
    trickle.join();

    EXPECT_EQ(statuses, std::vector<int>(games.size(), 200));
    // The slow ones were really there, all of them sending.
    EXPECT_GE(bytes_sent.load(), 200);
    const auto list = server.client()->Get(path("/toplijst"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
}

// Past the header's or the body's deadline the connection gets a 408 with the reason and is
// closed, however steadily the bytes trickle in; past the idle limit it is closed.
TEST_F(connections_test, a_connection_past_its_deadline_is_closed) {
    server.start({"--header-timeout", "1", "--body-timeout", "1", "--idle-timeout", "1"});
    const struct {
        const char* what;
        std::string opening;
        bool trickle;
        int status;  // of the one answer before the close; 0: closed without one
    } cases[] = {
        {"a header that never ends", "GET /api/v1/gezond HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langzaam: ", true, 408},
        {"a body that never ends",
         "POST " + path("/afleidingen") +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{",
         true, 408},
        {"a kept-open connection left idle", "GET /api/v1/gezond HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, 200},
        {"a connection that never sends a byte", "", false, 0},
    };
    for (const auto& c : cases) {
        raw_connection conn(server.port());
        ASSERT_TRUE(conn.connected()) << c.what;
        if (!c.opening.empty()) {
            ASSERT_TRUE(conn.send_text(c.opening)) << c.what;
        }
        std::string got;
        bool open = true;
        // A byte every 100 ms for up to 15 s: far past every deadline of a second.
        for (int i = 0; open && i < 150; ++i) {
            if (c.trickle) conn.send_text("a");
            open = conn.read_for(100, got);
        }
        EXPECT_FALSE(open) << c.what << " still open";
        EXPECT_EQ(status_of(got), c.status) << c.what << ": " << got;
        EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << c.what << ": " << got;
        if (c.status == 408) {
            EXPECT_NE(got.find(R"({"fout":"Het verzoek kwam niet op tijd binnen."})"), std::string::npos) << got;
        }
    }
    // The server itself is as it was.
    raw_connection after(server.port());
    EXPECT_EQ(status_of(get_once(after, "/api/v1/gezond")), 200);
}

// A HEAD that the adapter refuses before any route (a body over the limit) gets the answer's
// head and length, never its body, as a HEAD a route answers does.
TEST_F(connections_test, a_refused_head_gets_no_body) {
    server.start();
    raw_connection conn(server.port());
    ASSERT_TRUE(conn.send_text("HEAD /api/v1/gezond HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000\r\n\r\n"));
    const std::string got = conn.answer();
    EXPECT_EQ(status_of(got), 413) << got;
    const std::size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << got;
    EXPECT_EQ(got.substr(head_end + 4), "") << got;
    EXPECT_EQ(got.find("Content-Length: 0\r\n"), std::string::npos) << "the length of the GET's answer: " << got;
}

// Over a cap a new connection gets a quick 503 with a Dutch reason. The trusted proxy, through
// which a whole school may come, counts only in all.
TEST_F(connections_test, over_a_cap_a_quick_503_with_a_dutch_reason) {
    server.start({"--max-per-address", "3", "--max-connections", "6", "--trusted-proxy", "127.0.0.2"});
    const auto refused = [](const std::string& answer, const std::string& what) {
        EXPECT_EQ(status_of(answer), 503) << what << ": " << answer;
        const std::size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << what;
        EXPECT_EQ(json::parse(answer.substr(body + 4), nullptr, false),
                  json({{"fout", "Er zijn nu te veel verbindingen met de server; probeer het zo opnieuw."}}))
            << what;
        EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << what;
    };
    std::vector<std::unique_ptr<raw_connection>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<raw_connection>(server.port()));
    // Accepted in the order they came: the fourth after these three.
    for (auto& h : held) ASSERT_TRUE(h->send_text("G"));
    raw_connection fourth(server.port());
    refused(get_once(fourth, "/api/v1/gezond"), "the fourth from one address");

    // Three more through the proxy fill the cap in all; beyond it anyone is refused.
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<raw_connection>(server.port(), "127.0.0.2"));
    for (std::size_t i = 3; i < held.size(); ++i) ASSERT_TRUE(held[i]->send_text("G"));
    raw_connection seventh(server.port(), "127.0.0.3");
    refused(get_once(seventh, "/api/v1/gezond"), "the seventh in all");

    // One gone, and a new connection is served again.
    held.pop_back();
    int status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        raw_connection again(server.port(), "127.0.0.2");
        status = status_of(get_once(again, "/api/v1/gezond"));
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200);
}

// Behind the trusted proxy the API counts wrong class codes against the pupil's forwarded
// address, not the proxy's: one pupil's guesses never lock out the school.
TEST_F(connections_test, behind_the_trusted_proxy_the_api_sees_the_forwarded_address) {
    server.start({"--trusted-proxy", "127.0.0.2"});
    const auto into_minute =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() %
        60'000;
    if (into_minute > 45'000) std::this_thread::sleep_for(std::chrono::milliseconds(60'100 - into_minute));
    const auto via_proxy = [&](const std::string& pupil, const std::string& code, const std::string& from = "127.0.0.2") {
        raw_connection c(server.port(), from);
        c.send_text("GET /api/v1/klassen/" + code + "/toplijst HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: " +
                    pupil + "\r\nConnection: close\r\n\r\n");
        return status_of(c.answer());
    };
    const std::string alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    for (std::size_t i = 0; i < 30; ++i) {
        const std::string guess = "ZZZZZZZ" + alphabet.substr(i, 1);
        EXPECT_EQ(via_proxy("10.0.0.7", guess == klas.code ? "ZZZZZZ22" : guess), 404) << guess;
    }
    EXPECT_EQ(via_proxy("10.0.0.7", klas.code), 429) << "the guessing pupil";
    EXPECT_EQ(via_proxy("10.0.0.8", klas.code), 200) << "another pupil behind the same proxy";
    // From anyone but the proxy the header counts for nothing: the guesses were not theirs.
    EXPECT_EQ(via_proxy("10.0.0.7", klas.code, "127.0.0.3"), 200) << "a forged header";
}

}  // namespace
