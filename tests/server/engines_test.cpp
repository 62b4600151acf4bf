// SPDX-License-Identifier: GPL-3.0-or-later
// The class server as a school board runs it: several instances on one database, instances
// and the database killed under load, a stop in the middle of a request, and requests that are
// broken, oversized, slow or full of SQL and HTML. Runs on whichever engine the suite is given.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

#include "server/klasserver_process.hpp"
#include "server/list_entries.hpp"
#include "server/played_game.hpp"
#include "server/raw_connection.hpp"

namespace {

using nlohmann::json;
using test::klasserver_process;

using test::entries;
using test::entry;

// The list that the game's own rule gives for these games handed in one after another,
// each below the equal scores already listed. The order among different scores does not matter.
std::vector<entry> list_after(const std::vector<entry>& games) {
    std::vector<entry> list = test::default_list_entries();
    for (const entry& e : games) list = test::with_entered(list, e);
    return list;
}

struct pending_game {
    std::string ticket;
    entry shown;
    std::string body;
};

using test::raw_connection;
using test::status_of;

class engines_test : public ::testing::Test {
protected:
    explicit engines_test(const std::string& cluster = test::postgres_cluster()) : first(cluster) {}
    void SetUp() override {
        klas = first.make_class("Klas 3b");
        ASSERT_FALSE(klas.code.empty());
        first.start();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "first instance's log:\n" << first.log();
    }

    std::string path(const std::string& rest = "") const { return "/api/v1/klassen/" + klas.code + rest; }

    // Games played with tickets taken from these instances in turn, their time passed on the shared clock.
    std::vector<pending_game> play(int count, const std::vector<const klasserver_process*>& from) {
        std::vector<pending_game> games;
        while (games.size() < static_cast<std::size_t>(count)) {
            const auto r = from[games.size() % from.size()]->client()->Post(path("/spellen"), "", "application/json");
            if (!r || r->status != 201) {
                ADD_FAILURE() << "no ticket: " << (r ? r->body : httplib::to_string(r.error()));
                return games;
            }
            const json t = json::parse(r->body);
            test::game_plan plan;
            plan.name = "Kind " + std::to_string(games.size() + 1);
            plan.think_ms = 200 + 37 * games.size();  // scores that differ, and some that tie
            test::played_game game = test::play_recorded_game(plan, t.at("zaad").get<std::uint32_t>());
            if (game.score < 0) {
                ADD_FAILURE() << "the pupil did not finish the game of seed " << t.at("zaad");
                return games;
            }
            games.push_back({t.at("ticket").get<std::string>(), {game.name, game.score}, test::hand_in_body(game)});
        }
        first.set_clock_offset(3600);
        return games;
    }

    // What the teacher's export says was kept: one (name, score) per game.
    std::vector<entry> kept_games() const {
        const auto out = test::run_klasserver({"--database", first.database_url(), "uitslagen", klas.code});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        std::vector<entry> kept = entries(json::parse(out.out, nullptr, false).value("spellen", json::array()));
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    std::vector<entry> list_from(const klasserver_process& instance) const {
        const auto r = instance.client()->Get(path("/toplijst"));
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : httplib::to_string(r.error()));
        return r && r->status == 200 ? entries(json::parse(r->body).at("toplijst")) : std::vector<entry>{};
    }

    // Hands each game in until the server acknowledges it or says it already has it, at the
    // instances in turn (the one that broke off is passed over). Answers that tell neither
    // must be a 503 with a reason; anything else fails the test.
    void hand_in_all(const std::vector<pending_game>& games, const std::vector<const klasserver_process*>& to,
                     std::atomic<int>& acknowledged, int workers = 8) {
        std::atomic<std::size_t> next{0};
        std::mutex failures_mutex;
        std::vector<std::string> failures;
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                for (std::size_t i; (i = next++) < games.size();) {
                    bool tried = false;
                    for (int attempt = 0; attempt < 400; ++attempt) {
                        const klasserver_process& at = *to[(i + static_cast<std::size_t>(attempt + w)) % to.size()];
                        if (!at.running()) continue;
                        auto client = at.client();
                        client->set_read_timeout(10, 0);
                        const auto r = client->Post(path("/spellen/" + games[i].ticket), games[i].body,
                                                    "application/json");
                        if (!r) {  // the instance went away in the middle: the hand-in may or may not be kept
                            tried = true;
                            continue;
                        }
                        if (r->status == 200 || (r->status == 409 && tried)) {
                            ++acknowledged;
                            break;
                        }
                        const json body = json::parse(r->body, nullptr, false);
                        if (r->status != 503 || !body.contains("fout") || r->get_header_value("Retry-After").empty()) {
                            const std::lock_guard lock(failures_mutex);
                            failures.push_back(std::to_string(r->status) + " " + r->body);
                            break;
                        }
                        tried = true;
                        usleep(50'000);
                    }
                }
            });
        for (auto& t : threads) t.join();
        for (const std::string& f : failures) ADD_FAILURE() << "answer that tells neither: " << f;
    }

    static std::vector<entry> shown(const std::vector<pending_game>& games) {
        std::vector<entry> all;
        for (const pending_game& g : games) all.push_back(g.shown);
        return all;
    }

    void expect_each_kept_once(const std::vector<pending_game>& games, const std::vector<klasserver_process*>& at) {
        std::vector<entry> all = shown(games);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(kept_games(), all);
        // Equal scores keep the order they came in, which the threads chose: at a tie only the
        // scores must agree, everywhere else the entry itself; no entry is listed twice.
        const std::vector<entry> expected = list_after(shown(games));
        for (const klasserver_process* instance : at) {
            const std::vector<entry> listed = list_from(*instance);
            ASSERT_EQ(listed.size(), expected.size());
            for (std::size_t i = 0; i < listed.size(); ++i) {
                const auto same_score = std::count_if(expected.begin(), expected.end(),
                                                      [&](const entry& e) { return e.score == expected[i].score; });
                if (same_score == 1) EXPECT_EQ(listed[i], expected[i]) << "place " << i + 1;
                else EXPECT_EQ(listed[i].score, expected[i].score) << "place " << i + 1;
                EXPECT_EQ(std::count(listed.begin(), listed.end(), listed[i]), 1) << listed[i] << " listed twice";
            }
        }
    }

    klasserver_process first;
    klasserver_process::made_class klas;
};

TEST_F(engines_test, two_instances_on_one_database_are_one_server) {
    klasserver_process second(klasserver_process::beside{first});
    second.start();
    // Tickets from both, each game handed in at the other instance, all at once.
    const std::vector<pending_game> games = play(40, {&first, &second});
    ASSERT_EQ(games.size(), 40u);
    std::atomic<int> acknowledged{0};
    hand_in_all(games, {&second, &first}, acknowledged, static_cast<int>(games.size()));
    EXPECT_EQ(acknowledged, 40);
    expect_each_kept_once(games, {&first, &second});
    EXPECT_EQ(list_from(first), list_from(second));
}

TEST_F(engines_test, an_instance_killed_under_load_loses_no_acknowledged_hand_in) {
    klasserver_process second(klasserver_process::beside{first});
    second.start();
    const std::vector<pending_game> games = play(40, {&first, &second});
    ASSERT_EQ(games.size(), 40u);
    std::atomic<int> acknowledged{0};
    std::thread killer([&] {
        while (acknowledged < 10) usleep(1000);
        first.kill_hard();
    });
    hand_in_all(games, {&first, &second}, acknowledged);
    killer.join();
    EXPECT_EQ(acknowledged, 40);
    first.start();
    expect_each_kept_once(games, {&first, &second});
}

TEST_F(engines_test, the_only_instance_killed_under_a_load_of_hand_ins_kept_every_acknowledged_one) {
    const std::vector<pending_game> games = play(48, {&first});
    ASSERT_EQ(games.size(), 48u);
    std::vector<char> acknowledged(games.size(), 0);
    std::atomic<int> answered{0};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pupils;
    for (int w = 0; w < 16; ++w)
        pupils.emplace_back([&] {
            auto client = first.client();
            client->set_read_timeout(10, 0);
            for (std::size_t i; (i = next++) < games.size();) {
                const auto r = client->Post(path("/spellen/" + games[i].ticket), games[i].body, "application/json");
                if (r && r->status == 200) {
                    acknowledged[i] = 1;
                    ++answered;
                }
            }
        });
    while (answered < 12) usleep(200);
    first.kill_hard();
    for (auto& p : pupils) p.join();
    ASSERT_LT(answered, 48) << "the kill came after the last hand-in";

    // After the restart every acknowledged game is kept, and in the list where its score belongs.
    first.start();
    const std::vector<entry> kept = kept_games();
    const std::vector<entry> list = list_from(first);
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (!acknowledged[i]) continue;
        EXPECT_EQ(std::count(kept.begin(), kept.end(), games[i].shown), 1) << games[i].shown;
        if (games[i].shown.score > list.back().score) {
            EXPECT_EQ(std::count(list.begin(), list.end(), games[i].shown), 1) << games[i].shown;
        }
    }
    // The others handed in again: each is taken now or was taken before the kill, and kept once.
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (acknowledged[i]) continue;
        const auto r = first.client()->Post(path("/spellen/" + games[i].ticket), games[i].body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->status == 200 || r->status == 409) << r->status << " " << r->body;
    }
    expect_each_kept_once(games, {&first});
}

TEST_F(engines_test, sigterm_finishes_the_hand_in_under_way) {
    const std::vector<pending_game> games = play(1, {&first});
    ASSERT_EQ(games.size(), 1u);
    const std::string& body = games[0].body;
    raw_connection slow(first.port());
    ASSERT_TRUE(slow.send_text("POST " + path("/spellen/" + games[0].ticket) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body.substr(0, body.size() / 2)));
    usleep(200'000);
    std::thread stopping([&] { EXPECT_EQ(first.stop(), 0); });
    usleep(300'000);
    ASSERT_TRUE(slow.send_text(body.substr(body.size() / 2)));
    const std::string answer = slow.answer();
    stopping.join();
    EXPECT_EQ(status_of(answer), 200) << answer;
    // No new connection is taken once stopping, and the game is there after the restart.
    first.start();
    EXPECT_EQ(list_from(first), list_after(shown(games)));
}

// The log says which route, how it went and how long it took, never a class code or ticket.
TEST_F(engines_test, one_log_line_per_request_without_codes_or_tickets) {
    const std::vector<pending_game> games = play(1, {&first});
    ASSERT_EQ(games.size(), 1u);
    ASSERT_EQ(first.client()->Post(path("/spellen/" + games[0].ticket), games[0].body, "application/json")->status,
              200);
    ASSERT_EQ(first.client()->Get("/api/v1/gezond")->status, 200);
    const auto list = first.client()->Get(path("/toplijst?sleutel=" + klas.key));
    ASSERT_EQ(list->status, 200);
    // A HEAD's line counts no body: none was sent.
    const auto head = first.client()->Head(path("/toplijst"));
    ASSERT_EQ(head->status, 200);
    ASSERT_TRUE(head->body.empty());
    EXPECT_EQ(first.stop(), 0);
    std::vector<json> lines;
    std::istringstream log(first.log());
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("{")) lines.push_back(json::parse(line, nullptr, false));
    ASSERT_EQ(lines.size(), 5u) << first.log();
    // A line is written once its answer is sent, so two requests close together may swap.
    std::vector<std::tuple<std::string, std::string, int>> logged;
    for (const json& line : lines) {
        logged.emplace_back(line.value("pad", ""), line.value("methode", ""), line.value("status", 0));
        EXPECT_TRUE(line.contains("tijd") && line.contains("ms") && line.contains("methode")) << line;
        EXPECT_FALSE(line.contains("adres")) << "the pupils' addresses stay out of the log";
        if (line.value("pad", "").ends_with("/toplijst")) {
            const std::size_t sent = line.value("methode", "") == "HEAD" ? 0 : list->body.size();
            EXPECT_EQ(line.value("bytes", std::size_t{1}), sent) << line;
        }
    }
    std::sort(logged.begin(), logged.end());
    const std::vector<std::tuple<std::string, std::string, int>> expected{
        {"/api/v1/gezond", "GET", 200},
        {"/api/v1/klassen/…/spellen", "POST", 201},
        {"/api/v1/klassen/…/spellen/…", "POST", 200},
        {"/api/v1/klassen/…/toplijst", "GET", 200},
        {"/api/v1/klassen/…/toplijst", "HEAD", 200}};
    EXPECT_EQ(logged, expected);
    std::string all;
    for (const json& line : lines) all += line.dump() + "\n";
    for (const std::string& secret : {klas.code, klas.key, games[0].ticket, std::string("127.0.0.1")})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST_F(engines_test, broken_slow_and_hostile_requests_get_a_4xx_and_change_nothing) {
    // A class name full of SQL and HTML comes back byte for byte.
    const std::string hostile = "Klas 3b'); DROP TABLE classes;-- <script>&\"x\"</script>";
    const auto made = first.make_class(hostile);
    {
        const auto r = first.client()->Get("/api/v1/klassen/" + made.code + "/toplijst");
        ASSERT_TRUE(r && r->status == 200);
        EXPECT_EQ(json::parse(r->body).at("klas"), hostile);
    }
    const std::vector<pending_game> games = play(1, {&first});
    ASSERT_EQ(games.size(), 1u);
    const std::string hand_in = path("/spellen/" + games[0].ticket);
    json forged_name = json::parse(games[0].body);
    forged_name["naam"] = "'; DELETE FROM results;--";
    json html_name = json::parse(games[0].body);
    html_name["naam"] = "<img src=x onerror=alert(1)>";
    json nul_name = json::parse(games[0].body);
    nul_name["naam"] = std::string("Kind\0 1", 7);

    struct broken {
        std::string what, method, target, body;
        int status;
    };
    const std::vector<broken> requests{
        {"JSON cut off", "POST", hand_in, games[0].body.substr(0, 40), 400},
        {"not JSON at all", "POST", hand_in, "\xff\xfe<html>", 400},
        {"a name of SQL", "POST", hand_in, forged_name.dump(), 400},
        {"a name of HTML", "POST", hand_in, html_name.dump(), 400},
        {"a NUL in the name", "POST", hand_in, nul_name.dump(), 400},
        {"over 256 kB", "POST", hand_in, std::string(300 * 1024, '{'), 413},
        {"a ticket of SQL", "POST", path("/spellen/'%20OR%20'1'='1"), games[0].body, 422},
        {"a class code of SQL", "GET", "/api/v1/klassen/'%20OR%201=1--/toplijst", "", 404},
        {"an address of 10000 bytes", "GET", "/api/v1/klassen/" + std::string(10000, 'A'), "", 414},
        {"an unknown method", "BREW", path("/toplijst"), "", 400},
    };
    for (const broken& b : requests) {
        raw_connection c(first.port());
        std::string text = b.method + " " + b.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!b.body.empty())
            text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(b.body.size()) + "\r\n";
        ASSERT_TRUE(c.send_text(text + "\r\n" + b.body)) << b.what;
        const std::string answer = c.answer();
        EXPECT_EQ(status_of(answer), b.status) << b.what << ": " << answer.substr(0, 300);
        // Even an address too long to read gets the API's Dutch reason, which a client can show.
        if (b.status == 414) {
            EXPECT_NE(answer.find(R"({"fout":"Het adres is te lang."})"), std::string::npos) << answer;
        }
    }

    // Clients that send a byte a second hold a connection each, and the class still gets answers.
    std::vector<std::unique_ptr<raw_connection>> slow;
    for (int i = 0; i < 24; ++i) slow.push_back(std::make_unique<raw_connection>(first.port()));
    const std::string start = "POST " + hand_in + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (std::size_t second = 0; second < 3; ++second) {
        for (auto& s : slow) s->send_text(start.substr(second, 1));
        const auto r = first.client()->Get(path("/toplijst"));
        EXPECT_TRUE(r && r->status == 200) << "while slow clients wait: " << (r ? r->body : httplib::to_string(r.error()));
        sleep(1);
    }
    slow.clear();

    // Nothing of it was kept: the game itself still goes in, once.
    const auto r = first.client()->Post(hand_in, games[0].body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(kept_games(), shown(games));
    EXPECT_EQ(list_from(first), list_after(shown(games)));
    EXPECT_EQ(first.client()->Get("/api/v1/gezond")->status, 200);
}

// A cluster of the test's own, since this one kills it.
struct private_cluster {
    std::string dir;
    private_cluster() {
        std::string pattern = (std::filesystem::temp_directory_path() / "klasserver-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        if (test::postgres_cluster_script("start", dir) != 0) throw std::runtime_error("the private cluster did not start");
    }
    ~private_cluster() { test::postgres_cluster_script("stop", dir); }
};

class database_crash_test : protected private_cluster, public engines_test {
protected:
    database_crash_test() : engines_test(private_cluster::dir) {}
};

TEST_F(database_crash_test, the_database_killed_under_load_loses_no_acknowledged_hand_in) {
    klasserver_process second(klasserver_process::beside{first});
    second.start();
    const std::vector<pending_game> games = play(40, {&first, &second});
    ASSERT_EQ(games.size(), 40u);
    std::atomic<int> acknowledged{0};
    std::atomic<int> down_answers{0};
    std::thread crash([&] {
        while (acknowledged < 10) usleep(1000);
        ASSERT_EQ(test::postgres_cluster_script("kill", private_cluster::dir), 0);
        // While it is down both instances answer, with a 503 and a reason, and say nothing else.
        for (const klasserver_process* instance : {&first, &second}) {
            const auto r = instance->client()->Get(path("/toplijst"));
            ASSERT_TRUE(r) << httplib::to_string(r.error());
            EXPECT_EQ(r->status, 503) << r->body;
            EXPECT_EQ(json::parse(r->body).value("fout", ""),
                      "De database is nu niet bereikbaar; probeer het later opnieuw.");
            const auto health = instance->client()->Get("/api/v1/gezond");
            ASSERT_TRUE(health);
            EXPECT_EQ(health->status, 503);
            ++down_answers;
        }
        sleep(1);
        ASSERT_EQ(test::postgres_cluster_script("resume", private_cluster::dir), 0);
    });
    hand_in_all(games, {&first, &second}, acknowledged);
    crash.join();
    EXPECT_EQ(down_answers, 2);
    EXPECT_EQ(acknowledged, 40);
    EXPECT_TRUE(first.running() && second.running());
    expect_each_kept_once(games, {&first, &second});
    EXPECT_EQ(first.client()->Get("/api/v1/gezond")->status, 200);
}

}  // namespace
