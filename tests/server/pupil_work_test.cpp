// SPDX-License-Identifier: GPL-3.0-or-later
// Everything a pupil does in class mode besides a finished game: games that end in GAME OVER
// or are left, and practice. Each is replayed on the real klasserver, kept with what the
// replay found, read back as the teacher reads it, and never enters the class list.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "net/record_json.hpp"
#include "server/klasserver_process.hpp"
#include "server/list_entries.hpp"
#include "server/played_game.hpp"
#include "server/played_practice.hpp"
#include "server/played_derivation.hpp"
#include "game/score_game.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/recording_store.hpp"
#include "support/scripted_machine.hpp"

namespace {

using nlohmann::json;

struct answer {
    int status = 0;
    json body;
};

class pupil_work_test : public ::testing::Test {
protected:
    void SetUp() override {
        klas = server.make_class("Klas 2c");
        ASSERT_FALSE(klas.code.empty());
        server.start();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "serve's log:\n" << server.log();
    }

    answer post(const std::string& path, const std::string& body) const {
        const auto r = server.client()->Post("/api/v1/klassen/" + klas.code + path, body, "application/json");
        if (!r) return {};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    std::vector<test::entry> list() const {
        const auto r = server.client()->Get("/api/v1/klassen/" + klas.code + "/toplijst");
        EXPECT_TRUE(r && r->status == 200);
        return r ? test::entries(json::parse(r->body).at("toplijst")) : std::vector<test::entry>{};
    }
    // What `klasserver uitslagen` gives the teacher.
    json results() const {
        const auto out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        return json::parse(out.out, nullptr, false);
    }

    struct ticketed {
        std::string ticket;
        test::played_game game;
    };
    // A ticket and a game played on its seed that ends as `way` (the pupil may lose its way on a seed).
    ticketed play_until(const test::game_plan& plan, game_outcome way) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const answer t = post("/spellen", "{}");
            EXPECT_EQ(t.status, 201);
            test::played_game game = test::play_recorded_game(plan, t.body.at("zaad").get<std::uint32_t>());
            if (game.ending && game.ending->way == way) return {t.body.at("ticket").get<std::string>(), std::move(game)};
        }
        ADD_FAILURE() << "no game ended as planned";
        return {};
    }
    void let_game_time_pass() { server.set_clock_offset(offset += 3600); }
    // A teacher's page, signed in with the class's key.
    std::string teacher_page(const std::string& path) const {
        const auto in = server.client()->Post("/leraar/inloggen", "klascode=" + klas.code + "&sleutel=" + klas.key,
                                              "application/x-www-form-urlencoded");
        EXPECT_TRUE(in && in->status == 303);
        if (!in) return {};
        const std::string set = in->get_header_value("Set-Cookie");
        const auto page = server.client()->Get(path, {{"Cookie", set.substr(0, set.find(';'))}});
        EXPECT_TRUE(page && page->status == 200);
        return page ? page->body : std::string();
    }

    test::klasserver_process server;
    test::klasserver_process::made_class klas;
    long long offset = 0;
};

test::game_plan ten_faults(const std::string& name) {
    test::game_plan plan;
    plan.name = name;
    plan.think_ms = 0;
    plan.wrong_tries = {{{0, 0}, 3}, {{0, 1}, 3}, {{0, 2}, 3}, {{0, 3}, 1}};
    return plan;
}

TEST_F(pupil_work_test, game_over_and_left_games_are_replayed_kept_and_never_listed) {
    const ticketed over = play_until(ten_faults("Noor"), game_outcome::game_over);
    test::game_plan leave;
    leave.name = "Sam";
    leave.think_ms = 0;
    leave.esc_at_result = true;
    const ticketed left = play_until(leave, game_outcome::abandoned);
    ASSERT_GT(left.game.ending->score, 900) << "a score that would have entered the list";
    let_game_time_pass();

    const json honest = json::parse(record_to_json(over.game.record));
    // The name's first letter: the keys after the intro's Enter.
    json changed_key = honest;
    ASSERT_EQ(changed_key["toetsen"][1], 'N');
    changed_key["toetsen"][1] = 'M';
    const struct {
        const char* forgery;
        std::string body;
    } forgeries[] = {
        // Fewer than five: a ticket is spent by five refused hand-ins.
        {"claimed finished", test::hand_in_body("Noor", over.game.ending->score, record_to_json(over.game.record))},
        {"claimed left", test::hand_in_body("Noor", over.game.ending->score, "afgebroken", honest.dump())},
        {"more points", test::hand_in_body("Noor", over.game.ending->score + 5, "GAME OVER", honest.dump())},
        {"a changed key", test::hand_in_body("Noor", over.game.ending->score, "GAME OVER", changed_key.dump())},
    };
    for (const auto& f : forgeries) {
        const answer a = post("/spellen/" + over.ticket, f.body);
        EXPECT_EQ(a.status, 422) << f.forgery << ": " << a.body;
        EXPECT_TRUE(a.body.contains("fout")) << f.forgery;
    }
    const answer unknown_outcome = post("/spellen/" + over.ticket, test::hand_in_body("Noor", 0, "gewonnen", honest.dump()));
    EXPECT_EQ(unknown_outcome.status, 400) << unknown_outcome.body;

    const answer a = post("/spellen/" + over.ticket, test::hand_in_body(over.game));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.at("plaats"), 0);
    EXPECT_EQ(a.body.at("afloop"), "GAME OVER");
    EXPECT_EQ(post("/spellen/" + over.ticket, test::hand_in_body(over.game)).status, 409);
    // The left game with a key more than its ending used.
    json key_added = json::parse(record_to_json(left.game.record));
    key_added["toetsen"].push_back(13);
    EXPECT_EQ(post("/spellen/" + left.ticket,
                   test::hand_in_body("Sam", left.game.ending->score, "afgebroken", key_added.dump())).status,
              422);
    const answer b = post("/spellen/" + left.ticket, test::hand_in_body(left.game));
    ASSERT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(b.body.at("plaats"), 0);
    EXPECT_EQ(b.body.at("afloop"), "afgebroken");
    EXPECT_EQ(list(), test::default_list_entries());

    const json kept = results();
    ASSERT_EQ(kept.at("spellen").size(), 2u) << kept;
    // Newest first.
    EXPECT_EQ(kept["spellen"][0].at("naam"), "Sam");
    EXPECT_EQ(kept["spellen"][0].at("afloop"), "afgebroken");
    EXPECT_EQ(kept["spellen"][0].at("score"), left.game.ending->score);
    EXPECT_EQ(kept["spellen"][1].at("naam"), "Noor");
    EXPECT_EQ(kept["spellen"][1].at("afloop"), "GAME OVER");
    EXPECT_EQ(kept["spellen"][1].at("fouten"), 10);
    // The teacher's overview says how each ended.
    const std::string page = teacher_page("/leraar");
    EXPECT_NE(page.find(">Noor</a> (GAME OVER)"), std::string::npos) << page;
    EXPECT_NE(page.find(">Sam</a> (afgebroken)"), std::string::npos) << page;
}

TEST_F(pupil_work_test, a_game_left_before_the_name_is_kept_without_one) {
    // Esc at the intro's Enter: the pupil never reached the name entry.
    const answer t = post("/spellen", "{}");
    ASSERT_EQ(t.status, 201);
    test::scripted_machine m;
    pc::install(&m);
    reset_program_state();
    recording_machine recorder(m);
    pc::machine* const plain = pc::swap_hardware(&recorder);
    test::recording_store store(recorder, t.body.at("zaad").get<std::uint32_t>());
    list_store* const before = install_list_store(&store);
    m.esc();
    m.run([] { run_score_game(last_score, last_score_valid); });
    install_list_store(before);
    pc::swap_hardware(plain);
    pc::install(nullptr);
    ASSERT_TRUE(store.ending);
    const std::string body = test::hand_in_body("", 0, "afgebroken", record_to_json(store.record));
    const answer a = post("/spellen/" + t.body.at("ticket").get<std::string>(), body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.at("afloop"), "afgebroken");
    EXPECT_EQ(results().at("spellen").at(0).at("naam"), "");
    // Only a game left before its name may come without one.
    const answer t2 = post("/spellen", "{}");
    EXPECT_EQ(post("/spellen/" + t2.body.at("ticket").get<std::string>(), test::hand_in_body("", 0, "GAME OVER", record_to_json(store.record))).status, 400);
}

TEST_F(pupil_work_test, practice_is_replayed_judged_by_the_server_and_kept_per_pupil) {
    // Exercise 3: a wrong answer, then Esc back to the menu.
    const test::played_practice solve = test::play_recorded_practice(practice_kind::solve, [](test::scripted_machine& m) {
        m.type("99").enter().pass_ms(2000).esc();
    });
    ASSERT_TRUE(solve.returned);
    // The derivation: five steps right, then Esc.
    const test::played_practice derivation =
        test::play_recorded_practice(practice_kind::derivation, [](test::scripted_machine& m) {
            m.type("J");
            for (const char pick : test::right_derivation_picks.substr(0, 5)) m.type(std::string(1, pick)).enter();
            m.esc();
        });
    ASSERT_TRUE(derivation.returned);
    // The quiz, left at once.
    const test::played_practice quiz =
        test::play_recorded_practice(practice_kind::quiz, [](test::scripted_machine& m) { m.esc(); });
    ASSERT_TRUE(quiz.returned);

    // A faultless one, sent to the teacher; its record ends at the print offer, whose printer no
    // record holds, and the pupil prints.
    const test::played_practice faultless =
        test::play_recorded_practice(practice_kind::derivation, [](test::scripted_machine& m) {
            m.type("J");
            for (const char pick : test::right_derivation_picks) m.type(std::string(1, pick)).enter();
            m.enter().type("J").type("Noor").enter().type("x");
            m.type("J").enter().enter();
        });
    ASSERT_TRUE(faultless.returned);
    const answer f = post("/oefeningen", test::practice_body("Noor", "afleiding", record_to_json(faultless.record)));
    ASSERT_EQ(f.status, 201) << f.body;
    EXPECT_EQ(f.body.at("uitkomst").at("goed"), 11);
    EXPECT_EQ(f.body.at("uitkomst").at("af"), true);

    const answer s = post("/oefeningen", test::practice_body("Noor", "oefening 3", record_to_json(solve.record)));
    ASSERT_EQ(s.status, 201) << s.body;
    EXPECT_EQ(s.body.at("uitkomst").at("af"), false);
    const answer d = post("/oefeningen", test::practice_body("Noor", "afleiding", record_to_json(derivation.record)));
    ASSERT_EQ(d.status, 201) << d.body;
    EXPECT_EQ(d.body.at("uitkomst").at("goed"), 5);
    EXPECT_EQ(d.body.at("uitkomst").at("van"), 11);
    // Before any name was typed in that program run.
    const answer q = post("/oefeningen", test::practice_body("", "quiz", record_to_json(quiz.record)));
    ASSERT_EQ(q.status, 201) << q.body;
    EXPECT_EQ(q.body.at("uitkomst").at("goed"), 0);
    EXPECT_EQ(post("/oefeningen", test::practice_body("Noor", "oefening 3", record_to_json(solve.record))).status, 409);

    // Forged: the server judges, so a claimed result is no field; a changed key is not the run.
    json claimed = json::parse(test::practice_body("Noor", "afleiding", record_to_json(derivation.record)));
    claimed["uitkomst"] = {{"goed", 11}};
    // The closing Esc turned into a pick: the run no longer comes back to the menu.
    json changed_key = json::parse(record_to_json(derivation.record));
    ASSERT_EQ(changed_key["toetsen"].back(), 27);
    changed_key["toetsen"].back() = '1';
    json seeded = json::parse(record_to_json(quiz.record));
    seeded["zaad"] = 7;
    const struct {
        const char* forgery;
        std::string body;
        int status;
    } forgeries[] = {
        {"a claimed result", claimed.dump(), 400},
        {"a changed key", test::practice_body("Noor", "afleiding", changed_key.dump()), 422},
        {"another kind", test::practice_body("Noor", "oefening 1", record_to_json(solve.record)), 422},
        {"an unknown kind", test::practice_body("Noor", "oefening 4", record_to_json(solve.record)), 400},
        {"a seed", test::practice_body("Noor", "quiz", seeded.dump()), 422},
        {"a name the game cannot type", test::practice_body("No@r", "quiz", record_to_json(quiz.record)), 400},
        // Bounded before it is parsed, as every hand-in.
        {"a body nested 70,000 deep",
         R"({"naam":"Noor","soort":"quiz","opname":)" + std::string(70'000, '[') + std::string(70'000, ']') + "}", 400},
    };
    for (const auto& f : forgeries) EXPECT_EQ(post("/oefeningen", f.body).status, f.status) << f.forgery;
    // Another pick at step 1 is another run, judged as the replay finds it, not as claimed.
    json other_pick = json::parse(record_to_json(derivation.record));
    ASSERT_EQ(other_pick["toetsen"][1], '2');
    other_pick["toetsen"][1] = '1';
    const answer other = post("/oefeningen", test::practice_body("Bram", "afleiding", other_pick.dump()));
    ASSERT_EQ(other.status, 201) << other.body;
    EXPECT_EQ(other.body.at("uitkomst").at("goed"), 4);

    EXPECT_EQ(list(), test::default_list_entries());
    const json kept = results();
    ASSERT_EQ(kept.at("oefeningen").size(), 5u) << kept;
    EXPECT_EQ(kept["oefeningen"][0].at("naam"), "Bram");
    EXPECT_EQ(kept["oefeningen"][1].at("soort"), "quiz");
    EXPECT_EQ(kept["oefeningen"][1].at("naam"), "");
    EXPECT_EQ(kept["oefeningen"][2].at("soort"), "afleiding");
    EXPECT_EQ(kept["oefeningen"][2].at("uitkomst").at("goed"), 5);
    EXPECT_EQ(kept["oefeningen"][3].at("soort"), "oefening 3");
    EXPECT_EQ(kept["oefeningen"][3].at("naam"), "Noor");
    EXPECT_EQ(kept["oefeningen"][4].at("uitkomst").at("goed"), 11);
    EXPECT_TRUE(kept.at("spellen").empty());
    // On Noor's own page, found under another spelling of her name.
    const std::string page = teacher_page("/leraar/leerling?naam=noor");
    for (const std::string shown : {"<td>oefening 3</td>", "<td>5 van 11 goed</td>", "<td>11 van 11 goed</td>"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    EXPECT_EQ(page.find("Bram"), std::string::npos);
    EXPECT_NE(page.find(", 3 oefeningen"), std::string::npos) << page;
    // The erase's question counts the practice that would go, as the erase itself does.
    const std::string asked = teacher_page("/leraar/wis-leerling?naam=NOOR");
    EXPECT_NE(asked.find("0 spellen, 3 oefeningen, 0 afleidingen"), std::string::npos) << asked;

    // The pupil's erase takes the practice too.
    const auto erased = test::run_klasserver({"--database", server.database_url(), "wis-leerling", klas.code, "Noor"});
    EXPECT_EQ(erased.exit_code, 0) << erased.err;
    EXPECT_EQ(erased.out, "gewist van Noor: 0 spellen, 3 oefeningen, 0 afleidingen, 0 plaatsen in de toplijst\n");
    const json after = results();
    ASSERT_EQ(after.at("oefeningen").size(), 2u) << after;
    EXPECT_EQ(after["oefeningen"][0].at("naam"), "Bram");
    EXPECT_EQ(after["oefeningen"][1].at("naam"), "");
}

TEST_F(pupil_work_test, practice_from_one_address_is_limited_per_class_and_minute) {
    const test::played_practice quiz =
        test::play_recorded_practice(practice_kind::quiz, [](test::scripted_machine& m) { m.esc(); });
    ASSERT_TRUE(quiz.returned);
    const std::string body = test::practice_body("Noor", "quiz", record_to_json(quiz.record));
    // The server's clock just past the start of a minute, so that the count does not straddle two.
    const long long now_s = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    server.set_clock_offset(60 - now_s % 60 + 1);
    EXPECT_EQ(post("/oefeningen", body).status, 201);
    for (int i = 2; i <= 120; ++i) ASSERT_EQ(post("/oefeningen", body).status, 409) << i;
    const auto r = server.client()->Post("/api/v1/klassen/" + klas.code + "/oefeningen", body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429) << r->body;
    EXPECT_FALSE(r->get_header_value("Retry-After").empty());
    // Another class from the same address is not held back.
    const std::string other = server.make_class("Klas 2d").code;
    const auto elsewhere = server.client()->Post("/api/v1/klassen/" + other + "/oefeningen", body, "application/json");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 201) << elsewhere->body;
}

}  // namespace
