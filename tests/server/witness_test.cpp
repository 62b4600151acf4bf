// SPDX-License-Identifier: GPL-3.0-or-later
// Games followed live: checkpoints sent while the game runs, stamped by the real klasserver
// (its clock moved on by the test as the pupil's clock moves), then the hand-in checked
// against them; games not followed wait for the teacher.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <regex>

#include "net/record_json.hpp"
#include "server/klasserver_process.hpp"
#include "server/list_entries.hpp"
#include "game/record_digest.hpp"
#include "server/played_game.hpp"
#include "server/raw_connection.hpp"
#include "server/storage.hpp"

namespace {

using nlohmann::json;
using test::klasserver_process;

class witness_test : public ::testing::Test {
protected:
    void SetUp() override {
        klas = server.make_class("Klas 3b", true);
        server.start();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "serve's log:\n" << server.log();
    }

    struct game {
        std::string ticket;
        test::played_game played;
        std::chrono::steady_clock::time_point issued;
    };
    // A ticket and the scripted pupil's game on its seed, finished or (with `way`) ended so.
    game play(std::optional<game_outcome> way = std::nullopt, const std::string& name = "Eerlijk") {
        test::game_plan plan;
        plan.name = name;
        if (way) {
            plan.think_ms = 0;
            plan.wrong_tries = {{{0, 0}, 3}, {{0, 1}, 3}, {{0, 2}, 3}, {{0, 3}, 1}};  // ten faults
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            server.set_clock_offset(0);
            game g;
            g.issued = std::chrono::steady_clock::now();
            const auto t = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen", "", "application/json");
            EXPECT_EQ(t->status, 201);
            const json ticket = json::parse(t->body);
            g.ticket = ticket.at("ticket").get<std::string>();
            g.played = test::play_recorded_game(plan, ticket.at("zaad").get<std::uint32_t>());
            if (way ? g.played.ending && g.played.ending->way == *way : g.played.score >= 0) return g;
        }
        ADD_FAILURE() << "no game ended as planned";
        return {};
    }
    // Sends checkpoints [from, to) of the game, each when the server's clock stands where the
    // pupil's clock stood at its reading (counted from the ticket), on this instance.
    // With `digests`, those in place of the game's own (a forger's).
    // With `late`, that checkpoint arrives `late_ms` later than its reading (the network).
    void send_checkpoints(const game& g, std::size_t from, std::size_t to, const klasserver_process& on,
                          const std::vector<std::string>* digests = nullptr, std::size_t late = SIZE_MAX,
                          long long late_ms = 0) {
        const game_record& timing = g.played.record;
        for (std::size_t k = from; k < to && k < g.played.checkpoints.size(); ++k) {
            test::game_checkpoint c = g.played.checkpoints[k];
            if (digests) c.digest = (*digests)[k];
            const auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g.issued).count();
            server.set_clock_offset_ms((timing.clock[k] - timing.clock.front()) * 10 - real_ms + (k == late ? late_ms : 0));
            const json body{{"volgnummer", k}, {"toetsen", c.counts.keys}, {"klaar", c.counts.ready},
                            {"klok", c.counts.clock}, {"digest", c.digest}};
            const auto r = on.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + g.ticket + "/controle",
                                             body.dump(), "application/json");
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 202) << r->body;
        }
    }
    // The hand-in a moment after the game's last reading.
    json hand_in(const game& g, const std::string& body, int status, const klasserver_process& on) {
        const auto& clock = g.played.record.clock;
        const auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g.issued).count();
        server.set_clock_offset_ms((clock.back() - clock.front()) * 10 + 500 - real_ms);
        const auto r = on.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + g.ticket, body, "application/json");
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, status) << r->body;
        return json::parse(r->body, nullptr, false);
    }
    std::vector<test::entry> list() const {
        const auto r = server.client()->Get("/api/v1/klassen/" + klas.code + "/toplijst");
        return test::entries(json::parse(r->body).at("toplijst"));
    }

    klasserver_process server;
    klasserver_process::made_class klas;
};

// The forgery of a real game: its readings rescaled to no time at all, the keys left alone.
json rescaled_to_nothing(const game_record& record) {
    json forged = json::parse(record_to_json(record));
    for (json& reading : forged["klok"]) reading = record.clock.front();
    return forged;
}

struct forgery {
    json record;
    int score = 0;
    std::vector<std::string> digests;  // at each of the honest game's checkpoints
};

forgery forged_from(const test::played_game& honest) {
    forgery f;
    f.record = rescaled_to_nothing(honest.record);
    game_record forged;
    std::string why;
    EXPECT_TRUE(record_from_json(f.record.dump(), forged, why)) << why;
    f.score = replay_score_game(forged).score;
    std::vector<record_counts> at;
    for (const test::game_checkpoint& c : honest.checkpoints) at.push_back(c.counts);
    f.digests = record_prefix_digests(forged, at);
    return f;
}

std::string reason_of(const json& refusal) {
    return refusal.is_object() && refusal.contains("fout") ? refusal["fout"].get<std::string>() : "";
}

TEST_F(witness_test, a_compressed_record_is_refused_against_its_checkpoints_and_the_honest_game_enters) {
    // The forger's record vouched for by the honest game's checkpoints: not the game followed.
    const game g = play();
    ASSERT_GT(g.played.checkpoints.size(), 10u);
    ASSERT_EQ(g.played.checkpoints.size(), g.played.record.clock.size());
    const forgery f = forged_from(g.played);
    ASSERT_GT(f.score, g.played.score) << "no time means more points";
    send_checkpoints(g, 0, g.played.checkpoints.size(), server);
    EXPECT_EQ(reason_of(hand_in(g, test::hand_in_body(g.played.name, f.score, f.record.dump()), 422, server)),
              "De opname is niet het spel dat de klasserver tijdens het spelen volgde.");
    EXPECT_EQ(list(), test::default_list_entries());

    // The forger's own digests, sent as the real game went on: the readings run too fast.
    const game h = play();
    const forgery fh = forged_from(h.played);
    send_checkpoints(h, 0, h.played.checkpoints.size(), server, &fh.digests);
    EXPECT_EQ(reason_of(hand_in(h, test::hand_in_body(h.played.name, fh.score, fh.record.dump()), 422, server)),
              "De klokstanden van de opname lopen sneller dan de tijd die de klasserver tijdens het spel zag.");
    EXPECT_EQ(list(), test::default_list_entries());

    // The honest game: followed, accepted, in the list at once.
    const json accepted = hand_in(g, test::hand_in_body(g.played), 200, server);
    EXPECT_FALSE(accepted.contains("wacht")) << accepted;
    EXPECT_EQ(list(), test::with_entered(test::default_list_entries(), {g.played.name, g.played.score}));
}

}  // namespace

namespace {

class witness_teacher_test : public witness_test {
protected:
    // The teacher's session cookie and the page's token.
    std::pair<std::string, std::string> sign_in() const { return sign_in(klas); }
    std::pair<std::string, std::string> sign_in(const klasserver_process::made_class& to) const {
        const auto r = server.client()->Post("/leraar/inloggen", "klascode=" + to.code + "&sleutel=" + to.key,
                                             "application/x-www-form-urlencoded");
        EXPECT_EQ(r->status, 303);
        const std::string set = r->get_header_value("Set-Cookie");
        const std::string cookie = set.substr(0, set.find(';'));
        std::smatch m;
        const std::string page = teacher_page(cookie);
        EXPECT_TRUE(std::regex_search(page, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{32})\"")));
        return {cookie, m[1].str()};
    }
    std::string teacher_page(const std::string& cookie, const std::string& path = "/leraar") const {
        const auto r = server.client()->Get(path, {{"Cookie", cookie}});
        return r ? r->body : "";
    }
    int post_form(const std::string& cookie, const std::string& path, const std::string& body) const {
        const auto r = server.client()->Post(path, {{"Cookie", cookie}}, body, "application/x-www-form-urlencoded");
        return r ? r->status : -1;
    }
};

// The board's stream, opened on an instance with the teacher's cookie.
class board_stream {
public:
    board_stream(const klasserver_process& on, const std::string& cookie) : c_(on.port()) {
        c_.send_text("GET /leraar/live/stroom HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\nCookie: " + cookie +
                     "\r\n\r\n");
        // Its headers: the board is registered from then on.
        wait_for("\r\n\r\n");
    }
    // Reads until the text has come (true) or 10 s pass.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 100 && got.find(text, seen_) == std::string::npos; ++i)
            if (!c_.read_for(100, got)) break;
        const std::size_t at = got.find(text, seen_);
        if (at == std::string::npos) return false;
        seen_ = at + text.size();
        return true;
    }
    // What comes within half a second.
    void read_a_moment() {
        for (int i = 0; i < 5; ++i) c_.read_for(100, got);
    }
    std::string got;

private:
    test::raw_connection c_;
    std::size_t seen_ = 0;
};

TEST_F(witness_teacher_test, a_game_cut_off_halfway_waits_for_the_teacher_and_enters_once_approved) {
    const game g = play();
    const std::size_t half = g.played.checkpoints.size() / 2;
    // The server is out of reach for the second half: those checkpoints never arrive.
    send_checkpoints(g, 0, half, server);
    const json waiting = hand_in(g, test::hand_in_body(g.played), 200, server);
    EXPECT_EQ(waiting.value("wacht", false), true) << waiting;
    EXPECT_EQ(waiting.value("melding", ""),
              "Je spel is niet live gevolgd en wacht op de leraar: het telt voor de toplijst zodra de leraar het goedkeurt.");
    EXPECT_EQ(waiting.value("plaats", -1), 0);
    EXPECT_EQ(list(), test::default_list_entries());

    // A game with no checkpoints at all (queued offline) waits too.
    const game offline = play();
    EXPECT_EQ(hand_in(offline, test::hand_in_body(offline.played), 200, server).value("wacht", false), true);
    EXPECT_EQ(list(), test::default_list_entries());

    const auto [cookie, csrf] = sign_in();
    const std::string page = teacher_page(cookie);
    EXPECT_NE(page.find("niet live gevolgd"), std::string::npos);
    EXPECT_NE(page.find("Alle goedkeuren"), std::string::npos);
    // The download says so in its last two columns, live gevolgd and wacht op leraar; once
    // approved, the game waits no more.
    const auto game_rows_ending = [this, session = cookie](const std::string& end) {
        const std::string csv = teacher_page(session, "/leraar/uitslagen.csv");
        int n = 0;
        for (std::size_t at = csv.find("\r\nspel"); at != std::string::npos; at = csv.find("\r\nspel", at + 2))
            n += csv.compare(csv.find("\r\n", at + 2) - end.size(), end.size(), end) == 0;
        return n;
    };
    EXPECT_EQ(game_rows_ending(";nee;ja"), 2);
    // Another page's form, without the token, approves nothing.
    EXPECT_EQ(post_form(cookie, "/leraar/goedkeuren", "ticket=" + g.ticket), 403);
    EXPECT_EQ(list(), test::default_list_entries());

    board_stream board(server, cookie);
    EXPECT_EQ(post_form(cookie, "/leraar/goedkeuren", "csrf=" + csrf + "&ticket=" + g.ticket), 303);
    EXPECT_EQ(list(), test::with_entered(test::default_list_entries(), {g.played.name, g.played.score}));
    // The live board's list changes with the approval.
    EXPECT_TRUE(board.wait_for("event: ingeleverd")) << board.got;
    // Approved once: a second click changes nothing.
    EXPECT_EQ(post_form(cookie, "/leraar/goedkeuren", "csrf=" + csrf + "&ticket=" + g.ticket), 303);
    const auto after_one = test::with_entered(test::default_list_entries(), {g.played.name, g.played.score});
    EXPECT_EQ(list(), after_one);

    EXPECT_EQ(post_form(cookie, "/leraar/goedkeuren", "csrf=" + csrf + "&ticket=alle"), 303);
    EXPECT_EQ(list(), test::with_entered(after_one, {offline.played.name, offline.played.score}));
    EXPECT_EQ(teacher_page(cookie).find("Alle goedkeuren"), std::string::npos);
    EXPECT_EQ(game_rows_ending(";nee;nee"), 2);
}

TEST_F(witness_teacher_test, one_checkpoint_held_up_by_the_network_leaves_the_game_to_the_teacher) {
    // Late by more than a stretch's tolerance, within the bound from the ticket: an honest game
    // on a busy network is kept and waits, never refused.
    const game g = play();
    const std::size_t late = g.played.checkpoints.size() / 2;
    send_checkpoints(g, 0, g.played.checkpoints.size(), server, nullptr, late, 900);
    const json waiting = hand_in(g, test::hand_in_body(g.played), 200, server);
    EXPECT_EQ(waiting.value("wacht", false), true) << waiting;
    EXPECT_EQ(list(), test::default_list_entries());
    const auto [cookie, csrf] = sign_in();
    EXPECT_EQ(post_form(cookie, "/leraar/goedkeuren", "csrf=" + csrf + "&ticket=" + g.ticket), 303);
    EXPECT_EQ(list(), test::with_entered(test::default_list_entries(), {g.played.name, g.played.score}));
}

// GAME OVER shares the ticket's route: its checkpoints are checked as a finished game's are,
// and one not followed live is marked but waits for nothing, since it never enters the list.
TEST_F(witness_teacher_test, a_game_over_is_checked_against_its_checkpoints_and_never_waits) {
    const game forged = play(game_outcome::game_over);
    ASSERT_FALSE(forged.played.checkpoints.empty());
    const json wrong{{"volgnummer", 0}, {"toetsen", forged.played.checkpoints[0].counts.keys},
                     {"klaar", forged.played.checkpoints[0].counts.ready}, {"klok", 1}, {"digest", std::string(64, 'a')}};
    const auto sent = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + forged.ticket + "/controle",
                                            wrong.dump(), "application/json");
    ASSERT_TRUE(sent && sent->status == 202);
    EXPECT_EQ(reason_of(hand_in(forged, test::hand_in_body(forged.played), 422, server)),
              "De opname is niet het spel dat de klasserver tijdens het spelen volgde.");

    const game g = play(game_outcome::game_over);
    send_checkpoints(g, 0, g.played.checkpoints.size() / 2, server);
    const json kept = hand_in(g, test::hand_in_body(g.played), 200, server);
    EXPECT_EQ(kept.value("afloop", ""), "GAME OVER") << kept;
    EXPECT_FALSE(kept.contains("wacht")) << kept;
    EXPECT_EQ(kept.value("plaats", -1), 0);
    EXPECT_EQ(list(), test::default_list_entries());

    const auto out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
    const json results = json::parse(out.out, nullptr, false);
    ASSERT_TRUE(results.contains("spellen")) << out.out << out.err;
    ASSERT_EQ(results["spellen"].size(), 1u);
    EXPECT_EQ(results["spellen"][0].value("afloop", ""), "GAME OVER");
    EXPECT_EQ(results["spellen"][0].value("live_gevolgd", true), false);
    EXPECT_EQ(results["spellen"][0].value("wacht_op_leraar", true), false);
    const auto [cookie, csrf] = sign_in();
    const std::string page = teacher_page(cookie);
    EXPECT_NE(page.find("niet live gevolgd"), std::string::npos);
    EXPECT_EQ(page.find("action=\"/leraar/goedkeuren\""), std::string::npos) << "nothing to approve";
}

TEST_F(witness_teacher_test, with_the_class_setting_on_an_unwitnessed_game_enters_at_once) {
    const auto [cookie, csrf] = sign_in();
    EXPECT_EQ(teacher_page(cookie).find("name=\"toelaten\" value=\"ja\" checked"), std::string::npos) << "off by default";
    EXPECT_EQ(post_form(cookie, "/leraar/live-controle", "csrf=" + csrf + "&toelaten=ja"), 303);
    EXPECT_NE(teacher_page(cookie).find("name=\"toelaten\" value=\"ja\" checked"), std::string::npos);
    const game g = play();
    const json entered = hand_in(g, test::hand_in_body(g.played), 200, server);
    EXPECT_FALSE(entered.contains("wacht")) << entered;
    EXPECT_EQ(list(), test::with_entered(test::default_list_entries(), {g.played.name, g.played.score}));
    EXPECT_NE(teacher_page(cookie).find("niet live gevolgd"), std::string::npos) << "still shown as not followed";
}

TEST_F(witness_teacher_test, a_race_gives_five_pupils_one_seed_and_ranks_them_by_score) {
    // Games without checkpoints count at once in this class: the race is what is tested.
    const klasserver_process::made_class race_class = server.make_class("Klas 4a");
    const auto [cookie, csrf] = sign_in(race_class);
    const auto ticket = [&] {
        const auto t = server.client()->Post("/api/v1/klassen/" + race_class.code + "/spellen", "", "application/json");
        EXPECT_EQ(t->status, 201);
        return json::parse(t->body);
    };
    const std::uint32_t before_race = ticket().at("zaad").get<std::uint32_t>();

    struct pupil {
        std::string name, ticket;
        std::uint32_t seed = 0;
        test::played_game game;
    };
    std::vector<pupil> pupils;
    // The scripted pupil loses its way on a few seeds; then the teacher starts another race.
    for (int race = 0; race < 10 && pupils.size() < 5; ++race) {
        EXPECT_EQ(post_form(cookie, "/leraar/wedstrijd", "csrf=" + csrf + "&actie=start"), 303);
        EXPECT_NE(teacher_page(cookie).find("Wedstrijd beëindigen"), std::string::npos);
        pupils.clear();
        for (int i = 0; i < 5; ++i) {
            const json t = ticket();
            test::game_plan plan;
            plan.name = "Leerling " + std::to_string(i + 1);
            plan.think_ms = 700 + 450 * static_cast<std::uint64_t>(i);
            pupil p{plan.name, t.at("ticket").get<std::string>(), t.at("zaad").get<std::uint32_t>(), {}};
            p.game = test::play_recorded_game(plan, p.seed);
            if (p.game.score < 0) break;
            pupils.push_back(std::move(p));
        }
        if (pupils.size() < 5) {
            EXPECT_EQ(post_form(cookie, "/leraar/wedstrijd", "csrf=" + csrf + "&actie=einde"), 303);
        }
    }
    ASSERT_EQ(pupils.size(), 5u);
    for (const pupil& p : pupils) EXPECT_EQ(p.seed, pupils.front().seed) << p.name;
    EXPECT_NE(pupils.front().seed, before_race);
    EXPECT_EQ(pupils.front().game.seen.equations, pupils.back().game.seen.equations) << "the same equations";
    server.set_clock_offset(3600);
    for (const pupil& p : pupils) {
        const auto r = server.client()->Post("/api/v1/klassen/" + race_class.code + "/spellen/" + p.ticket,
                                             test::hand_in_body(p.game), "application/json");
        EXPECT_EQ(r->status, 200) << r->body;
    }
    EXPECT_EQ(post_form(cookie, "/leraar/wedstrijd", "csrf=" + csrf + "&actie=einde"), 303);
    EXPECT_NE(ticket().at("zaad").get<std::uint32_t>(), pupils.front().seed) << "a game after the race";

    std::vector<std::pair<std::string, int>> expected;
    for (const pupil& p : pupils) expected.emplace_back(p.name, p.game.score);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ASSERT_GT(expected.front().second, expected.back().second) << "slower pupils score less";

    const json kept = json::parse(teacher_page(cookie, "/leraar/uitslagen.json"));
    const json& race = kept.at("wedstrijden").back();
    EXPECT_EQ(race.at("loopt"), false);
    std::vector<std::pair<std::string, int>> ranked;
    for (const json& place : race.at("ranglijst")) ranked.emplace_back(place.at("naam"), place.at("score"));
    EXPECT_EQ(ranked, expected);
    EXPECT_EQ(race.at("ranglijst")[0].at("plaats"), 1);

    const std::string csv = teacher_page(cookie, "/leraar/uitslagen.csv");
    const std::string number = std::to_string(race.at("nummer").get<int>());
    EXPECT_NE(csv.find("wedstrijd " + number + ", plaats 1;" + expected.front().first + ";" +
                       std::to_string(expected.front().second) + ";"),
              std::string::npos)
        << csv;
    const std::string page = teacher_page(cookie);
    EXPECT_NE(page.find("Wedstrijd starten"), std::string::npos);
    EXPECT_NE(page.find("<td>" + expected.front().first + "</td><td class=\"getal\">" +
                        std::to_string(expected.front().second) + "</td>"),
              std::string::npos);
    // Its games entered the class list as every game does.
    const auto r = server.client()->Get("/api/v1/klassen/" + race_class.code + "/toplijst");
    EXPECT_EQ(test::entries(json::parse(r->body).at("toplijst")).front(), (test::entry{expected.front().first, expected.front().second}));
}

TEST_F(witness_teacher_test, the_live_board_shows_a_pupils_progress_and_the_game_handed_in) {
    klasserver_process second(klasserver_process::beside{server});
    second.start();
    const auto [cookie, csrf] = sign_in();
    // The board is for the signed-in teacher alone, and the page loads only its own script.
    EXPECT_EQ(test::status_of([&] {
                  test::raw_connection c(server.port());
                  c.send_text("GET /leraar/live/stroom HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
                  return c.answer();
              }()),
              403);
    // A HEAD gets the stream's header alone, and the connection is not held for it.
    {
        test::raw_connection c(server.port());
        c.send_text("HEAD /leraar/live/stroom HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " + cookie +
                    "\r\n\r\n");
        std::string head;
        bool open = true;
        for (int i = 0; i < 50 && open; ++i) open = c.read_for(100, head);
        EXPECT_FALSE(open) << "the connection stays open after the HEAD: " << head;
        EXPECT_EQ(test::status_of(head), 200) << head;
        EXPECT_NE(head.find("Content-Type: text/event-stream; charset=utf-8\r\n"), std::string::npos) << head;
        ASSERT_NE(head.find("\r\n\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << head;
    }
    const std::string page = teacher_page(cookie, "/leraar/live");
    EXPECT_NE(page.find("<script src=\"/leraar/live.js\" defer></script>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);

    // A board on each instance (on PostgreSQL: SQLite's events stay in their process); the other
    // class's teacher has a board too.
    const bool shared = !test::postgres_cluster().empty();
    board_stream here(server, cookie), there(shared ? second : server, cookie);
    const klasserver_process::made_class other = server.make_class("Klas 4a", true);
    board_stream elsewhere(server, sign_in(other).first);

    const game g = play();
    const test::game_checkpoint& c = g.played.checkpoints.front();
    const json first{{"volgnummer", 0}, {"toetsen", c.counts.keys}, {"klaar", c.counts.ready}, {"klok", c.counts.clock},
                     {"digest", c.digest},
                     {"voortgang", {{"fase", 2}, {"vergelijking", 3}, {"punten", 120}, {"fouten", 1}, {"naam", "Eerlijk"}}}};
    const auto sent = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + g.ticket + "/controle",
                                            first.dump(), "application/json");
    ASSERT_EQ(sent->status, 202) << sent->body;
    for (board_stream* board : {&here, &there}) {
        ASSERT_TRUE(board->wait_for("event: voortgang")) << board->got;
        ASSERT_TRUE(board->wait_for("\n\n")) << board->got;
        for (const char* shown : {"\"naam\":\"Eerlijk\"", "\"fase\":2", "\"vergelijking\":3", "\"punten\":120", "\"fouten\":1"})
            EXPECT_NE(board->got.find(shown), std::string::npos) << shown << " in " << board->got;
        EXPECT_EQ(board->got.find(g.ticket), std::string::npos) << "the ticket stays off the board";
    }
    const auto standing = json::parse(teacher_page(cookie, "/leraar/live/stand"));
    ASSERT_EQ(standing.at("spelers").size(), 1u) << standing;
    EXPECT_EQ(standing["spelers"][0].at("naam"), "Eerlijk");

    send_checkpoints(g, 1, g.played.checkpoints.size(), server);
    hand_in(g, test::hand_in_body(g.played), 200, shared ? second : server);
    for (board_stream* board : {&here, &there}) {
        ASSERT_TRUE(board->wait_for("event: ingeleverd")) << board->got;
        EXPECT_TRUE(board->wait_for("\"score\":" + std::to_string(g.played.score))) << board->got;
    }
    EXPECT_TRUE(json::parse(teacher_page(cookie, "/leraar/live/stand")).at("spelers").empty());

    // A game the server refuses leaves the board as well: its pupil's game is over.
    const game f = play();
    const test::game_checkpoint& fc = f.played.checkpoints.front();
    const json playing{{"volgnummer", 0}, {"toetsen", fc.counts.keys}, {"klaar", fc.counts.ready}, {"klok", fc.counts.clock},
                       {"digest", fc.digest}, {"voortgang", {{"fase", 1}, {"vergelijking", 1}, {"punten", 0}, {"fouten", 0}}}};
    ASSERT_EQ(server.client()
                  ->Post("/api/v1/klassen/" + klas.code + "/spellen/" + f.ticket + "/controle", playing.dump(), "application/json")
                  ->status,
              202);
    ASSERT_TRUE(here.wait_for("event: voortgang")) << here.got;
    ASSERT_EQ(json::parse(teacher_page(cookie, "/leraar/live/stand")).at("spelers").size(), 1u);
    hand_in(f, test::hand_in_body(f.played.name, f.played.score + 100, record_to_json(f.played.record)), 422, server);
    EXPECT_TRUE(here.wait_for("event: geweigerd")) << here.got;
    EXPECT_TRUE(json::parse(teacher_page(cookie, "/leraar/live/stand")).at("spelers").empty());
    elsewhere.read_a_moment();
    EXPECT_EQ(elsewhere.got.find("event: "), std::string::npos) << "another class's board: " << elsewhere.got;
}

// The board's events keep names for half an hour; erasing a pupil takes them out at once: the
// games that showed the name leave the board, and others' events keep only others' names.
TEST_F(witness_test, erasing_a_pupil_takes_their_name_out_of_the_live_boards_events) {
    // Eerlijk's game enters the list, then Bert's hand-in carries that list.
    const game first = play();
    send_checkpoints(first, 0, first.played.checkpoints.size(), server);
    hand_in(first, test::hand_in_body(first.played), 200, server);
    const game bert = play(std::nullopt, "Bert");
    send_checkpoints(bert, 0, bert.played.checkpoints.size(), server);
    hand_in(bert, test::hand_in_body(bert.played), 200, server);
    // Eerlijk plays again: the board sees the game before the name is typed and after.
    const game again = play();
    for (const bool named : {false, true}) {
        const test::game_checkpoint& c = again.played.checkpoints.at(named ? 1 : 0);
        json progress{{"fase", named ? 1 : 0}, {"vergelijking", 0}, {"punten", 0}, {"fouten", 0}};
        if (named) progress["naam"] = "Eerlijk";
        const json body{{"volgnummer", named ? 1 : 0}, {"toetsen", c.counts.keys}, {"klaar", c.counts.ready},
                        {"klok", c.counts.clock}, {"digest", c.digest}, {"voortgang", progress}};
        ASSERT_EQ(server.client()
                      ->Post("/api/v1/klassen/" + klas.code + "/spellen/" + again.ticket + "/controle", body.dump(),
                             "application/json")
                      ->status,
                  202);
    }
    const auto events = [&] { return server::open_storage(server.database_url())->live_events_since(klas.code, 0); };
    ASSERT_EQ(events().size(), 4u);

    const auto erased = test::run_klasserver({"--database", server.database_url(), "wis-leerling", klas.code, " eerlijk"});
    EXPECT_EQ(erased.out, "gewist van Eerlijk: 1 spel, 0 oefeningen, 0 afleidingen, 1 plaats in de toplijst\n") << erased.err;
    // Left: Bert's hand-in alone, its list without Eerlijk's place; nothing of the game under way,
    // so the board shows nobody playing.
    const auto left = events();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].data_json.find("Eerlijk"), std::string::npos) << left[0].data_json;
    const json data = json::parse(left[0].data_json);
    EXPECT_EQ(data.value("naam", ""), "Bert") << data;
    EXPECT_EQ(data.at("toplijst").size(), 9u) << data;
}

TEST_F(witness_test, checkpoints_sent_to_one_instance_witness_the_hand_in_at_another) {
    klasserver_process second(klasserver_process::beside{server});
    second.start();
    const game g = play();
    const std::size_t half = g.played.checkpoints.size() / 2;
    send_checkpoints(g, 0, half, server);
    send_checkpoints(g, half, g.played.checkpoints.size(), second);
    const json accepted = hand_in(g, test::hand_in_body(g.played), 200, second);
    EXPECT_FALSE(accepted.contains("wacht")) << accepted;
    EXPECT_EQ(list(), test::with_entered(test::default_list_entries(), {g.played.name, g.played.score}));
}

TEST_F(witness_test, broken_checkpoints_get_a_dutch_reason) {
    const game g = play();
    const std::string path = "/api/v1/klassen/" + klas.code + "/spellen/" + g.ticket + "/controle";
    const std::string digest(64, 'a');
    const struct {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"not JSON", "{", 400},
        {"an unknown field", json{{"volgnummer", 0}, {"toetsen", 0}, {"klaar", 0}, {"klok", 1}, {"digest", digest}, {"x", 1}}.dump(), 400},
        {"a number not fitting its readings", json{{"volgnummer", 3}, {"toetsen", 0}, {"klaar", 0}, {"klok", 1}, {"digest", digest}}.dump(), 400},
        {"a negative count", json{{"volgnummer", 0}, {"toetsen", -1}, {"klaar", 0}, {"klok", 1}, {"digest", digest}}.dump(), 400},
        {"a short digest", json{{"volgnummer", 0}, {"toetsen", 0}, {"klaar", 0}, {"klok", 1}, {"digest", "ab"}}.dump(), 400},
        {"too many", json{{"volgnummer", 5000}, {"toetsen", 0}, {"klaar", 0}, {"klok", 5001}, {"digest", digest}}.dump(), 400},
    };
    for (const auto& c : cases) {
        const auto r = server.client()->Post(path, c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_FALSE(reason_of(json::parse(r->body, nullptr, false)).empty()) << c.what;
    }
    const auto unknown = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + std::string(32, 'f') + "/controle",
                                               json{{"volgnummer", 0}, {"toetsen", 0}, {"klaar", 0}, {"klok", 1}, {"digest", digest}}.dump(),
                                               "application/json");
    EXPECT_EQ(unknown->status, 422);
    // None of them counted: the honest game is still followed in full.
    send_checkpoints(g, 0, g.played.checkpoints.size(), server);
    EXPECT_FALSE(hand_in(g, test::hand_in_body(g.played), 200, server).contains("wacht"));
}

}  // namespace

namespace {

// The digest the pupil's program computes (without a crypto library) is SHA-256 itself.
TEST(record_digest, sha256_gives_the_published_digests) {
    const struct {
        std::string input;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        sha256 h;
        // Fed in uneven pieces, as a recording grows.
        for (std::size_t at = 0; at < v.input.size(); at += 7) h.add(v.input.data() + at, std::min<std::size_t>(7, v.input.size() - at));
        EXPECT_EQ(hex_of(h.digest()), v.digest) << v.input.substr(0, 20);
    }
}

}  // namespace
