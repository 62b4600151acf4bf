// SPDX-License-Identifier: GPL-3.0-or-later
// The class server's API as a program meets it: the real klasserver on a loopback port with
// a fresh SQLite file, games played and recorded on the scripted machine, handed in over HTTP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <fstream>
#include <thread>

#include "net/record_json.hpp"
#include "server/klasserver_process.hpp"
#include "server/list_entries.hpp"
#include "server/played_game.hpp"

namespace {

using nlohmann::json;
using test::klasserver_process;

using test::entries;
using test::entry;
using test::with_entered;

// Puts a running klasserver through whole games and through requests it has to refuse. The usual
// path is a ticket from the server, a game played with that ticket's seed, a step of the server's
// clock, the hand-in, and a comparison of the class list with the one that with_entered predicts.
// The clock must move before the hand-in, because a game that lasted longer than the time since
// its ticket is refused. Requests through get and post end in answered, which checks the form of
// the reply. The klasserver_serve tests use no fixture and look at the site folder served beside
// the API.
struct answer {
    int status = 0;
    json body;
    std::string retry_after;
};

// GoogleTest makes a new fixture for each test, so each has its own server object, class and clock
// offset, and no ticket or list entry carries over.
class api_test : public ::testing::Test {
protected:
    // The class is made before the server starts; other tests show that make_class works beside a
    // running server too. A fatal failure here keeps GoogleTest from running the test body.
    void SetUp() override {
        klas = server.make_class("Klas 3b");
        ASSERT_FALSE(klas.code.empty());
        server.start();
    }
    // The log is printed only when a check failed, as it is the one view into the server process
    // from here.
    void TearDown() override {
        if (HasFailure()) std::cerr << "serve's log:\n" << server.log();
    }

    // Turns the client's result into an answer and checks what the API replies share: JSON with
    // one fixed content type. Without a reply it records a failure and returns status 0, so that
    // the caller's own status check fails as well instead of reading an empty result.
    static answer answered(const httplib::Result& result) {
        answer a;
        if (!result) {
            ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
            return a;
        }
        a.status = result->status;
        // With exceptions switched off, a body that is not JSON becomes a discarded value, which
        // the next check reports.
        a.body = json::parse(result->body, nullptr, false);
        EXPECT_FALSE(a.body.is_discarded()) << "not JSON: " << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
        a.retry_after = result->get_header_value("Retry-After");
        return a;
    }
    answer get(const std::string& path) const { return answered(server.client()->Get(path)); }
    // Posts the body as it stands, broken JSON included. Starting a game needs none, hence the
    // default.
    answer post(const std::string& path, const std::string& body = "") const {
        return answered(server.client()->Post(path, body, "application/json"));
    }
    // A refusal: the status, and a Dutch reason that a pupil's program can show.
    static void expect_refused(const answer& a, int status, const std::string& why) {
        EXPECT_EQ(a.status, status) << why << ": " << a.body;
        // The object may hold "fout" and nothing else. The order of the conditions matters: on a
        // const json, operator[] requires the key to exist, so contains has to come first.
        EXPECT_TRUE(a.body.is_object() && a.body.size() == 1 && a.body.contains("fout") && a.body["fout"].is_string() &&
                    !a.body["fout"].get<std::string>().empty())
            << why << ": " << a.body;
    }

    // Gives the class list in the server's order. Any status but 200 gives an empty list, so a
    // comparison in the caller fails instead of at() throwing on a refusal.
    std::vector<entry> list_of(const std::string& code) const {
        const answer a = get("/api/v1/klassen/" + code + "/toplijst");
        EXPECT_EQ(a.status, 200) << a.body;
        return a.status == 200 ? entries(a.body.at("toplijst")) : std::vector<entry>{};
    }

    // The id goes into the path of the hand-in; the seed is the one the game must be played with,
    // since a record with another seed is refused.
    struct ticket {
        std::string id;
        std::uint32_t seed = 0;
    };
    // Starts a game and expects 201. After any other status the ticket is empty, with seed 0, and
    // the failure is already recorded.
    ticket new_ticket(const std::string& code) const {
        const answer a = post("/api/v1/klassen/" + code + "/spellen");
        EXPECT_EQ(a.status, 201) << a.body;
        if (a.status != 201) return {};
        EXPECT_TRUE(a.body.at("ticket").is_string());
        return {a.body.at("ticket").get<std::string>(), a.body.at("zaad").get<std::uint32_t>()};
    }
    // A new ticket and the game the pupil plays with its seed. The pupil now and then loses
    // its way in a game (an equation shown twice in a row); such a seed is passed over.
    std::pair<ticket, test::played_game> play_game(const std::string& code, const test::game_plan& plan) const {
        // Each attempt asks for a new ticket because the seed belongs to it; a negative score
        // means that the game was not finished. Tickets passed over are left unused, but they do
        // count towards the 120 games a class may start in a minute.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const ticket t = new_ticket(code);
            test::played_game game = play_recorded_game(plan, t.seed);
            if (game.score >= 0) return {t, std::move(game)};
        }
        ADD_FAILURE() << "the pupil finished none of ten games";
        return {};
    }
    // Sends the body unchecked and returns the reply whatever its status, so honest, forged and
    // broken hand-ins take the same road.
    answer hand_in(const std::string& code, const ticket& t, const std::string& body) const {
        return post("/api/v1/klassen/" + code + "/spellen/" + t.id, body);
    }
    // The real time that a game takes passes at once on the server's clock.
    void let_game_time_pass() { server.set_clock_offset(clock_offset += 3600); }

    // A member because it needs the class and the running clock offset; it runs once over IPv4 and
    // once over IPv6.
    void guess_thirty_times();

    klasserver_process server;
    klasserver_process::made_class klas;
    // The running total in seconds, as set_clock_offset takes the whole offset and not a step.
    // After one game hour a further 61 seconds is passed on as 3661; passing 61 alone would set
    // the clock back.
    long long clock_offset = 0;
};

// think_ms sets the pupil's pace and with it the score: 0 beats the whole default list, and steps
// of 100 give thirty different scores.
test::game_plan plan_named(const std::string& name, std::uint64_t think_ms = 1500) {
    test::game_plan plan;
    plan.name = name;
    plan.think_ms = think_ms;
    return plan;
}

// The class must be found by its code in capitals and in lower case alike. A second class, made
// while the server runs, answers with its own name.
TEST_F(api_test, a_new_class_starts_with_the_default_list_and_keeps_no_key_in_the_clear) {
    for (const std::string& code : {klas.code, [&] {
                                        std::string lower = klas.code;
                                        // tolower is undefined for negative values, hence the step
                                        // through unsigned char.
                                        for (char& c : lower)
                                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                                        return lower;
                                    }()}) {
        const answer a = get("/api/v1/klassen/" + code + "/toplijst");
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body.at("klas"), "Klas 3b");
        EXPECT_EQ(entries(a.body.at("toplijst")), test::default_list_entries());
    }
    const answer other = get("/api/v1/klassen/" + server.make_class("Klas 4a").code + "/toplijst");
    EXPECT_EQ(other.body.at("klas"), "Klas 4a");

    // Every byte the database keeps, its write-ahead log too: the key is not among them.
    const std::string stored = server.stored_bytes();
    // Finding the code shows that the bytes searched really hold this class; without that, the
    // absence of the key would prove nothing.
    EXPECT_NE(stored.find(klas.code), std::string::npos);
    EXPECT_EQ(stored.find(klas.key), std::string::npos);
}

// Follows the list through the server's answers, one game at a time, beside a prediction kept
// here.
TEST_F(api_test, recorded_games_enter_the_class_list_strictly_greater) {
    // Eleven games played alike score alike: each goes below the ones before it, the
    // eleventh off the end of a list of ten equal scores.
    std::vector<entry> expected = test::default_list_entries();
    // Game 1 must come first, game 2 second, and so on down to the tenth. Game 11 equals the last
    // entry without beating it, so its place is 0: not on the list.
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "Leerling " + std::to_string(i);
        const auto [t, game] = play_game(klas.code, plan_named(name, 0));
        // A score that fell among the default entries would shift the places, and the count from 1
        // to 10 below would no longer hold.
        ASSERT_GT(game.score, 900) << "the plan must beat the whole default list";
        let_game_time_pass();
        const answer a = hand_in(klas.code, t, hand_in_body(game));
        ASSERT_EQ(a.status, 200) << a.body;
        expected = with_entered(expected, {name, game.score});
        EXPECT_EQ(a.body.at("klas"), "Klas 3b");
        EXPECT_EQ(entries(a.body.at("toplijst")), expected);
        EXPECT_EQ(a.body.at("plaats"), i <= 10 ? i : 0);
    }
    // Checks the prediction itself: when the last entry has the first one's score, all ten are
    // equal, and the eleventh did fall off.
    EXPECT_EQ(expected.back(), (entry{"Leerling 10", expected.front().score}));
    EXPECT_EQ(list_of(klas.code), expected);
}

// What a forger can change in an honest game's hand-in.
json record_of(const test::played_game& game) { return json::parse(record_to_json(game.record)); }

// One hand-in that is to be refused; what names it in a failure message. Each forgery differs from
// the honest hand-in in its name, its score or its record, and leaves the other two alone.
struct forgery {
    const char* what;
    std::string name;
    long long score;
    json record;
};

// Seven ways to forge this game's hand-in.
std::vector<forgery> forgeries_of(const test::played_game& game, std::uint32_t seed) {
    // Each changed record starts as a copy of this one and stays well formed, so that the server
    // has to refuse it for what it claims (422) and not for its form (400).
    const json honest = record_of(game);

    // Each reading halfway to the first: every answer looks twice as fast.
    json faster = honest;
    // Taken out as a number before the loop, which writes to the first element too. With a first
    // reading of 1000, a reading of 1300 becomes 1150, and the first itself stays 1000.
    const auto first = faster["klok"][0].get<std::int64_t>();
    for (json& reading : faster["klok"]) reading = first + (reading.get<std::int64_t>() - first) / 2;
    json keys_out = honest;
    // Takes six keys from the middle: of 100 keys, those at 50 to 55. The record needs at least 11
    // keys, or the range would run past the end.
    keys_out["toetsen"].erase(keys_out["toetsen"].begin() + static_cast<long>(keys_out["toetsen"].size() / 2),
                              keys_out["toetsen"].begin() + static_cast<long>(keys_out["toetsen"].size() / 2) + 6);
    json backwards = honest;
    // The second half of the readings moves back by 6000 hundredths, one minute.
    for (std::size_t i = backwards["klok"].size() / 2; i < backwards["klok"].size(); ++i)
        backwards["klok"][i] = backwards["klok"][i].get<std::int64_t>() - 6000;
    json other_seed = honest;
    // The sum is unsigned and wraps: after 4294967295 comes 0, which is still a valid seed, only
    // not this ticket's.
    other_seed["zaad"] = seed + 1;
    return {
        {"raised score", game.name, game.score + 10, honest},
        {"lowered score", game.name, game.score - 1, honest},
        {"another name", "Iemand Anders", game.score, honest},
        {"keys taken out", game.name, game.score, keys_out},
        {"times shortened", game.name, game.score, faster},
        {"a clock set back halfway", game.name, game.score, backwards},
        {"another game's seed", game.name, game.score, other_seed},
    };
}

// Refusals must leave three things alone: the list, the ticket, and the right to hand the honest
// game in afterwards.
TEST_F(api_test, forged_games_are_refused_and_change_nothing) {
    // Four forgeries on one ticket, three on another: each ticket has room for them all.
    const auto [t, game] = play_game(klas.code, plan_named("Eerlijk"));
    const auto [second_ticket, second_game] = play_game(klas.code, plan_named("Eerlijk"));
    // The game must be long enough to forge: a score well above zero for the changed scores, and
    // readings enough to have a middle.
    ASSERT_GT(game.score, 300);
    ASSERT_GT(game.record.clock.size(), 10u);
    let_game_time_pass();
    // All seven are made for both games, but the first four are used with the first ticket and the
    // last three with the second, since each record must go with its own ticket's seed.
    const auto forged = forgeries_of(game, t.seed), second_forged = forgeries_of(second_game, second_ticket.seed);
    for (std::size_t i = 0; i < forged.size(); ++i) {
        const forgery& f = i < 4 ? forged[i] : second_forged[i];
        expect_refused(hand_in(klas.code, i < 4 ? t : second_ticket, test::hand_in_body(f.name, f.score, f.record.dump())),
                       422, f.what);
    }
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());

    // A ticket of this class handed in at the other: refused there, and still good here.
    const std::string other_class = server.make_class("Klas 4a").code;
    // This refusal does not count against the ticket: after the four forgeries it would have been
    // the fifth, and the honest hand-in below would be refused as spent.
    expect_refused(hand_in(other_class, t, hand_in_body(game)), 422, "another class's ticket");
    EXPECT_EQ(list_of(other_class), test::default_list_entries());

    // None of the refusals used the ticket up: the honest game still goes in, once.
    const answer accepted = hand_in(klas.code, t, hand_in_body(game));
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    const std::vector<entry> after = with_entered(test::default_list_entries(), {game.name, game.score});
    EXPECT_EQ(list_of(klas.code), after);
    // A used ticket gives 409, unlike the 422 for a claim that does not hold, and the list must
    // not gain a second entry.
    expect_refused(hand_in(klas.code, t, hand_in_body(game)), 409, "ticket used twice");
    EXPECT_EQ(list_of(klas.code), after);
    EXPECT_EQ(hand_in(klas.code, second_ticket, hand_in_body(second_game)).status, 200);
}

// The fifth wrong claim still gets the ordinary reason about the score; only the next hand-in
// hears that the ticket is spent.
TEST_F(api_test, a_ticket_is_spent_after_five_refused_claims) {
    const auto [t, game] = play_game(klas.code, plan_named("Gokker"));
    let_game_time_pass();
    for (int wrong = 1; wrong <= 5; ++wrong) {
        const answer a = hand_in(klas.code, t, test::hand_in_body(game.name, game.score + wrong, record_to_json(game.record)));
        expect_refused(a, 422, "wrong score " + std::to_string(wrong));
        EXPECT_EQ(a.body.value("fout", ""), "De score klopt niet met de opname.");
    }
    // Spent, also for the right claim, and still after a restart: the count is in the database.
    const std::string spent = "Dit ticket is op: er zijn 5 afgekeurde spellen mee ingeleverd. Begin een nieuw spel.";
    // Compares the whole body, so nothing but the reason may be in it. The double braces build an
    // object with one field.
    EXPECT_EQ(hand_in(klas.code, t, hand_in_body(game)).body, (json{{"fout", spent}}));
    server.stop();
    server.start();
    const answer after_restart = hand_in(klas.code, t, hand_in_body(game));
    EXPECT_EQ(after_restart.status, 422);
    EXPECT_EQ(after_restart.body, (json{{"fout", spent}}));
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
    // The class's other tickets are untouched.
    const auto [fresh, fresh_game] = play_game(klas.code, plan_named("Gokker"));
    let_game_time_pass();
    EXPECT_EQ(hand_in(klas.code, fresh, hand_in_body(fresh_game)).status, 200);
}

// Shifts all readings of an honest record by the same amount. The time between keys and the score
// stay right, so only the place in time can be the reason for a refusal.
TEST_F(api_test, clock_readings_outside_the_tickets_life_are_refused) {
    const auto [t, game] = play_game(klas.code, plan_named("Tijdreiziger"));
    let_game_time_pass();
    // Hundredths: the pupil's local clock, in whatever zone, lies within a day of the server's.
    const struct {
        // The shift is in hundredths of a second. 36525 is a year of 365.25 days times the hundred
        // hundredths, so the first shift is 20 years: 63,115,200,000 hundredths, too many for 32
        // bits, hence the LL.
        const char* what;
        long long shift_hundredths;
        std::string reason;
    } shifted[] = {
        {"twenty years before the ticket", -20LL * 36525 * 24 * 3600, "De klok van de opname staat vóór het begin van het spel."},
        {"a day and a half before the ticket", -36LL * 3600 * 100, "De klok van de opname staat vóór het begin van het spel."},
        {"two days after the hand-in", 48LL * 3600 * 100, "De klok van de opname staat na het inleveren."},
    };
    // Three refusals, two fewer than would spend the ticket, so the honest game below can still
    // use it.
    for (const auto& s : shifted) {
        json record = record_of(game);
        for (json& reading : record["klok"]) reading = reading.get<std::int64_t>() + s.shift_hundredths;
        const answer a = hand_in(klas.code, t, test::hand_in_body(game.name, game.score, record.dump()));
        expect_refused(a, 422, s.what);
        EXPECT_EQ(a.body.value("fout", ""), s.reason) << s.what;
    }
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
    // The honest game, read on a clock 12 hours ahead (a zone that exists), is taken.
    json ahead = record_of(game);
    // Twelve hours are 4,320,000 hundredths, well within the day that a local clock may differ.
    for (json& reading : ahead["klok"]) reading = reading.get<std::int64_t>() + 12LL * 3600 * 100;
    EXPECT_EQ(hand_in(klas.code, t, test::hand_in_body(game.name, game.score, ahead.dump())).status, 200);
}

// The bodies must be refused by the check on nesting and length, with its own reason, before they
// can exhaust the parser's stack. A real hand-in has three levels: the body, the record and a list
// in it.
TEST_F(api_test, a_body_nested_seventy_thousand_deep_is_refused_and_the_server_stays_up) {
    const auto [t, game] = play_game(klas.code, plan_named("Diep"));
    let_game_time_pass();
    // A little over 140,000 bytes, below the limit of 256 kB, so the depth is what gets it
    // refused, with 400 and not 413.
    const std::string deep = R"({"naam":"Diep","score":1,"opname":)" + std::string(70'000, '[') + std::string(70'000, ']') + "}";
    ASSERT_GT(deep.size(), 140'000u);
    // One zero here and 65,536 more from the loop make 65,537 values, one more than allowed, in
    // about 131,000 bytes.
    std::string long_array = R"({"naam":"Diep","score":1,"opname":{"toetsen":[0)";
    for (int i = 0; i < 65'536; ++i) long_array += ",0";
    long_array += "]}}";
    const struct {
        const char* what;
        std::string path, body, reason;
    } hostile[] = {
        {"a hand-in nested 70,000 deep", "/spellen/" + t.id, deep, "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {"a derivation nested 70,000 deep", "/afleidingen", deep, "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {"four levels", "/spellen/" + t.id, R"({"naam":"Diep","score":1,"opname":{"toetsen":[[1]]}})",
         "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {"an array longer than any game", "/spellen/" + t.id, long_array, "Een lijst in het verzoek is te lang (hoogstens 65536 waarden)."},
    };
    // The same four-level rule holds for the derivations route, which has no ticket.
    for (const auto& h : hostile) {
        const answer a = post("/api/v1/klassen/" + klas.code + h.path, h.body);
        expect_refused(a, 400, h.what);
        EXPECT_EQ(a.body.value("fout", ""), h.reason) << h.what;
    }
    // Still up, and the ticket untouched: the game goes in.
    EXPECT_EQ(hand_in(klas.code, t, hand_in_body(game)).status, 200);
}

// Tries the same hand-in on either side of the moment when the game can have ended.
TEST_F(api_test, a_game_handed_in_sooner_than_it_lasted_is_refused) {
    const auto [t, game] = play_game(klas.code, plan_named("Haastig"));
    ASSERT_GT(game.score, 0);
    const auto& clock = game.record.clock;
    // Whole seconds, rounded down. A game of 95.40 seconds gives 95: with the server 85 seconds
    // ahead it is refused, with 97 it is accepted. The two extra seconds cover the part lost in
    // rounding.
    const long long lasted_s = (clock.back() - clock.front()) / 100;
    // Keeps the offset below, ten seconds less, well above zero.
    ASSERT_GT(lasted_s, 20);
    // Ten seconds short of the record's own time since the ticket.
    server.set_clock_offset(lasted_s - 10);
    expect_refused(hand_in(klas.code, t, hand_in_body(game)), 422, "handed in too soon");
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
    server.set_clock_offset(lasted_s + 2);
    EXPECT_EQ(hand_in(klas.code, t, hand_in_body(game)).status, 200);
}

// Ten of these requests go to the good ticket and are refused for their form or size. The honest
// game is still accepted afterwards, so such refusals do not count towards the five that spend a
// ticket.
TEST_F(api_test, broken_requests_get_a_dutch_reason_and_change_nothing) {
    const auto [t, game] = play_game(klas.code, plan_named("Netjes"));
    const json record = record_of(game);
    let_game_time_pass();
    // Each broken body starts as the complete, honest one and gets a single fault, so no other
    // fault can explain the refusal.
    json unknown_field = json::parse(hand_in_body(game));
    unknown_field["bonus"] = 70;
    json record_field = json::parse(hand_in_body(game));
    record_field["opname"]["extra"] = 1;
    json score_text = json::parse(hand_in_body(game));
    score_text["score"] = std::to_string(game.score);
    json no_record = json::parse(hand_in_body(game));
    no_record.erase("opname");
    const std::string path = "/api/v1/klassen/" + klas.code + "/spellen/" + t.id;

    // The status tells the kinds apart: 400 for a body of the wrong form, 413 for one byte over
    // 262,144, 404 for a class or route that does not exist, and 422 for a ticket that the class
    // does not have.
    const struct {
        const char* what;
        std::string path, body;
        int status;
    } broken[] = {
        {"broken JSON", path, R"({"naam": "Netjes", "score": )", 400},
        {"an array", path, "[1, 2]", 400},
        {"an unknown field", path, unknown_field.dump(), 400},
        {"an unknown field in the record", path, record_field.dump(), 400},
        {"the score as text", path, score_text.dump(), 400},
        {"no record", path, no_record.dump(), 400},
        {"a name with a letter the name entry lacks", path, test::hand_in_body("Zoë", game.score, record.dump()), 400},
        {"a name of 24 characters", path, test::hand_in_body(std::string(24, 'a'), game.score, record.dump()), 400},
        {"an empty name", path, test::hand_in_body("", game.score, record.dump()), 400},
        {"a body over 256 kB", path, std::string(256 * 1024 + 1, ' '), 413},
        {"an unknown class", "/api/v1/klassen/ZZZZZZZZ/spellen/" + t.id, hand_in_body(game), 404},
        {"a class code with look-alikes", "/api/v1/klassen/ABCDEFG0/toplijst", "", 404},
        {"an unknown ticket", "/api/v1/klassen/" + klas.code + "/spellen/" + std::string(32, 'a'), hand_in_body(game),
         422},
        {"a ticket that is no ticket", "/api/v1/klassen/" + klas.code + "/spellen/'%3B--", hand_in_body(game), 422},
        {"an unknown route", "/api/v1/klassen", "", 404},
    };
    for (const auto& b : broken) {
        // The table holds no method, so the path decides: the list and the bare class route are
        // asked with GET, the rest with POST.
        const bool is_get = b.path.ends_with("/toplijst") || b.path == "/api/v1/klassen";
        expect_refused(is_get ? get(b.path) : post(b.path, b.body), b.status, b.what);
    }
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
    EXPECT_EQ(hand_in(klas.code, t, hand_in_body(game)).status, 200);
}

// A known path asked with a method it does not take: 405 with a Dutch reason, and Allow
// names the methods it does take (a GET route takes HEAD too).
TEST_F(api_test, a_wrong_method_gets_405_with_the_methods_the_path_takes) {
    // Covers API paths and teacher's pages alike. A path with both a GET and a POST route must
    // name them together, HEAD included.
    const std::string klassen = "/api/v1/klassen/" + klas.code;
    const struct {
        const char* method;
        std::string path;
        const char* allow;
    } wrong[] = {
        {"GET", klassen + "/spellen", "POST"},
        {"HEAD", klassen + "/spellen", "POST"},
        {"POST", klassen + "/toplijst", "GET, HEAD"},
        {"DELETE", klassen + "/spellen/" + std::string(32, 'a'), "POST"},
        {"OPTIONS", klassen + "/oefeningen", "POST"},
        {"PUT", "/leraar/wis-leerling", "GET, HEAD, POST"},
        {"POST", "/leraar/live", "GET, HEAD"},
    };
    auto client = server.client();
    for (const auto& w : wrong) {
        const std::string what = std::string(w.method) + " " + w.path;
        // The request is filled in by hand so that one loop can send any method.
        httplib::Request req;
        req.method = w.method;
        req.path = w.path;
        const auto got = client->send(req);
        ASSERT_TRUE(got) << what;
        EXPECT_EQ(got->status, 405) << what;
        EXPECT_EQ(got->get_header_value("Allow"), w.allow) << what;
        // A reply to HEAD has no body in HTTP, so the reason can only be looked for with the other
        // methods.
        if (std::string_view(w.method) != "HEAD") {
            EXPECT_NE(got->body.find("Deze methode hoort niet bij deze route."), std::string::npos)
                << what << ": " << got->body;
        }
    }
    // A path no route takes stays a 404, without an Allow.
    const auto unknown = client->Delete("/api/v1/klassen");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_FALSE(unknown->has_header("Allow"));
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
}

// Thirty wrong codes in one minute, then the right one: refused until the minute is over.
void api_test::guess_thirty_times() {
    // The guesses all fall in one minute of the server's clock (the system's, as here).
    test::wait_for_a_minute_with(10);
    // The 31 characters used here for a code; 0, 1, I, L and O are not among them. The loop takes
    // the first thirty, 2 to Y, which gives thirty different codes.
    const std::string alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    for (std::size_t i = 0; i < 30; ++i) {
        const std::string guess = "ZZZZZZZ" + alphabet.substr(i, 1);
        // Should the class itself have the guessed code, another code is sent instead, so that the
        // number of wrong guesses is still thirty.
        if (guess != klas.code)
            expect_refused(get("/api/v1/klassen/" + guess + "/toplijst"), 404, guess);
        else
            expect_refused(get("/api/v1/klassen/ZZZZZZ22/toplijst"), 404, "guess");
    }
    // From now on every class code from this address waits, the right one too.
    const answer blocked = get("/api/v1/klassen/" + klas.code + "/toplijst");
    // The right code gets the same 429 as a wrong one would, so the answer does not tell that it
    // was found.
    expect_refused(blocked, 429, "the thirty-first");
    EXPECT_FALSE(blocked.retry_after.empty());
    expect_refused(post("/api/v1/klassen/" + klas.code + "/spellen"), 429, "a game started");
    // 61 seconds carry the server's clock past the minute; then the same code must work again.
    server.set_clock_offset(clock_offset += 61);
    EXPECT_EQ(list_of(klas.code), test::default_list_entries());
}

TEST_F(api_test, class_codes_are_guessed_no_faster_than_thirty_a_minute) {
    guess_thirty_times();
    // Also from an IPv6 address, which counts by its /64.
    server.stop();
    // Port 0 lets the system pick a free one. The class is still in the database, so its code
    // serves for the second round.
    server.start({"--listen", "[::1]:0"});
    guess_thirty_times();
}

// With every pupil arriving from the proxy's one address, the count has to go by the forwarded
// address instead.
TEST_F(api_test, behind_the_proxy_wrong_codes_hold_back_only_the_pupil_who_sent_them) {
    server.stop();
    server.start({"--trusted-proxy", "127.0.0.2"});
    const auto [t, game] = play_game(klas.code, plan_named("Achter de proxy"));
    let_game_time_pass();
    httplib::Client proxy("127.0.0.1", server.port());
    // Binds the client to the address that the server was told to trust, so its X-Forwarded-For
    // header is taken as the pupil's address.
    proxy.set_interface("127.0.0.2");
    // Sends a request as the given pupil. An empty body means GET, anything else POST, which is
    // why the game start below sends "{}" although the route needs no body.
    const auto from = [&](const std::string& pupil, const std::string& path, const std::string& body = "") {
        const httplib::Headers forwarded{{"X-Forwarded-For", pupil}};
        return answered(body.empty() ? proxy.Get(path, forwarded) : proxy.Post(path, forwarded, body, "application/json"));
    };
    // The guesses fall in one minute of the server's clock.
    test::wait_for_a_minute_with(15);
    const std::string alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    for (std::size_t i = 0; i < 30; ++i) {
        // The same thirty guesses as in guess_thirty_times, here all in the name of one pupil.
        const std::string guess = "ZZZZZZZ" + alphabet.substr(i, 1);
        expect_refused(from("10.1.1.1", "/api/v1/klassen/" + (guess != klas.code ? guess : "ZZZZZZ22") + "/toplijst"), 404,
                       guess);
    }
    expect_refused(from("10.1.1.1", "/api/v1/klassen/" + klas.code + "/toplijst"), 429, "the guesser, with the right code");
    // Every other pupil behind the same proxy is served, a hand-in included.
    EXPECT_EQ(from("10.1.1.2", "/api/v1/klassen/" + klas.code + "/toplijst").status, 200);
    // This ticket was drawn before the guesses and not through the proxy; it may be handed in from
    // another address.
    EXPECT_EQ(from("10.1.1.3", "/api/v1/klassen/" + klas.code + "/spellen/" + t.id, hand_in_body(game)).status, 200);
    EXPECT_EQ(from("10.1.1.2", "/api/v1/klassen/" + klas.code + "/spellen", "{}").status, 201);
}

// Only tickets are drawn here, no games played: the limit counts the starts. It stands per class,
// so a second class made at that moment can begin at once.
TEST_F(api_test, a_class_starts_no_more_than_120_games_a_minute) {
    for (int i = 0; i < 120; ++i) ASSERT_EQ(post("/api/v1/klassen/" + klas.code + "/spellen").status, 201) << i;
    const answer refused = post("/api/v1/klassen/" + klas.code + "/spellen");
    expect_refused(refused, 429, "the 121st game");
    EXPECT_EQ(refused.retry_after, "60");
    // Another class is not held up, and a minute later this one starts again.
    EXPECT_EQ(post("/api/v1/klassen/" + server.make_class("Klas 4a").code + "/spellen").status, 201);
    server.set_clock_offset(clock_offset += 61);
    EXPECT_EQ(post("/api/v1/klassen/" + klas.code + "/spellen").status, 201);
}

// Plays all games first, one after another, and then hands them in from thirty threads together,
// so that the server has to enter them without losing one.
TEST_F(api_test, thirty_hand_ins_at_the_same_moment_are_all_entered) {
    constexpr int pupils = 30;
    std::vector<ticket> tickets;
    std::vector<test::played_game> games;
    for (int i = 0; i < pupils; ++i) {
        // Each a little slower than the one before: thirty different scores.
        auto [t, game] = play_game(klas.code, plan_named("Leerling " + std::to_string(i + 1), 100 * i));
        tickets.push_back(t);
        games.push_back(std::move(game));
    }
    let_game_time_pass();
    // Has its full size before the threads start. Each thread writes only its own element, so no
    // lock is needed.
    std::vector<answer> answers(pupils);
    // Holds the threads until all thirty have a body and a client ready; the posts then leave
    // together. The count must equal the number of threads, or they would wait for ever.
    std::barrier all_ready(pupils);
    std::vector<std::thread> threads;
    for (int i = 0; i < pupils; ++i)
        threads.emplace_back([&, i] {
            const std::string body = hand_in_body(games[static_cast<std::size_t>(i)]);
            auto client = server.client();
            all_ready.arrive_and_wait();
            const auto r =
                client->Post("/api/v1/klassen/" + klas.code + "/spellen/" + tickets[static_cast<std::size_t>(i)].id,
                             body, "application/json");
            // Written out instead of using answered, which makes its own checks. The parse must
            // not throw here, since an exception that leaves a thread ends the whole program; a
            // missing reply keeps status 0 and its error as the body.
            if (r)
                answers[static_cast<std::size_t>(i)] = {r->status, json::parse(r->body, nullptr, false), ""};
            else
                answers[static_cast<std::size_t>(i)].body = httplib::to_string(r.error());
        });
    // The answers may only be read after the joins.
    for (auto& thread : threads) thread.join();

    // The server may take the games in any order, while this list is built in the order of the
    // pupils. Both end the same because the scores differ; with equal scores the order of entry
    // would decide.
    std::vector<entry> expected = test::default_list_entries();
    for (int i = 0; i < pupils; ++i) {
        const answer& a = answers[static_cast<std::size_t>(i)];
        ASSERT_EQ(a.status, 200) << "pupil " << i + 1 << ": " << a.body;
        // Each answer's list holds its own game at its place.
        const int place = a.body.at("plaats").get<int>();
        const test::played_game& game = games[static_cast<std::size_t>(i)];
        // A place counts from 1, hence the minus one. It is 0 when ten better scores were already
        // in, and then there is no entry to look at.
        if (place > 0) {
            EXPECT_EQ(entries(a.body.at("toplijst"))[static_cast<std::size_t>(place - 1)],
                      (entry{game.name, game.score}));
        }
        expected =
            with_entered(expected, {games[static_cast<std::size_t>(i)].name, games[static_cast<std::size_t>(i)].score});
    }
    EXPECT_EQ(list_of(klas.code), expected);
}

// Once the server has said 200, both the list entry and the use of the ticket must be on disk. The
// kill leaves it no time to write anything more.
TEST_F(api_test, an_acknowledged_game_survives_a_hard_kill) {
    const auto [t, game] = play_game(klas.code, plan_named("Blijvend"));
    let_game_time_pass();
    ASSERT_EQ(hand_in(klas.code, t, hand_in_body(game)).status, 200);
    server.kill_hard();
    server.start();
    EXPECT_EQ(list_of(klas.code), with_entered(test::default_list_entries(), {game.name, game.score}));
    expect_refused(hand_in(klas.code, t, hand_in_body(game)), 409, "the same game after the restart");
}

// Two threads send the very same request. Exactly one may win, so looking up the ticket and
// marking it used must not let the other in between.
TEST_F(api_test, one_ticket_handed_in_twice_at_once_counts_once) {
    const auto [t, game] = play_game(klas.code, plan_named("Dubbel"));
    let_game_time_pass();
    const std::string path = "/api/v1/klassen/" + klas.code + "/spellen/" + t.id, body = hand_in_body(game);
    std::vector<int> statuses(2);
    std::barrier both(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            auto client = server.client();
            both.arrive_and_wait();
            const auto r = client->Post(path, body, "application/json");
            statuses[static_cast<std::size_t>(i)] = r ? r->status : 0;
        });
    for (auto& thread : threads) thread.join();
    // Either thread can be the winner; sorting makes the outcome 200 and 409 whichever it was. A
    // lost reply would show as 0.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
    EXPECT_EQ(list_of(klas.code), with_entered(test::default_list_entries(), {game.name, game.score}));
}

TEST(klasserver_serve, serves_the_site_folder_beside_the_api_and_stops_cleanly_on_sigterm) {
    klasserver_process server;
    const std::string code = server.make_class("Klas 1").code;
    std::filesystem::create_directories(server.dir() / "site");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server starts.
    std::ofstream(server.dir() / "site" / "index.html") << "<!doctype html><title>Parabolaris</title>\n";
    server.start({"--site", (server.dir() / "site").string()});
    auto client = server.client();
    const auto page = client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html><title>Parabolaris</title>\n");
    EXPECT_EQ(page->get_header_value("Set-Cookie"), "");
    // The web version's files under the types a browser needs (a wasm of another type cannot be
    // compiled while it downloads; the manifest and the font are refused or ignored).
    for (const auto& [file, type] : {std::pair{"parabolaris.wasm", "application/wasm"},
                                     std::pair{"manifest.webmanifest", "application/manifest+json"},
                                     std::pair{"dejavu-sans-mono.woff2", "font/woff2"},
                                     std::pair{"page.js", "text/javascript"}}) {
        // Written while the server runs, so a file added to the folder later must be served as
        // well. The type is compared as a whole: no charset may follow it.
        std::ofstream(server.dir() / "site" / file) << "x";
        const auto served = client->Get(std::string("/") + file);
        ASSERT_TRUE(served) << file;
        EXPECT_EQ(served->status, 200) << file;
        EXPECT_EQ(served->get_header_value("Content-Type"), type) << file;
    }
    // Asks for a file one level above the site folder; any error status will do.
    const auto outside = client->Get("/../klas.db");
    ASSERT_TRUE(outside);
    EXPECT_GE(outside->status, 400);
    const auto list = client->Get("/api/v1/klassen/" + code + "/toplijst");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    // The list changes with each game entered, so no cache may keep it.
    EXPECT_EQ(list->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(server.stop(), 0);
}

// The site build's precompressed copies: the one the browser weighs highest (brotli on a tie),
// with its Content-Encoding and length; the plain file when it takes neither or there is none.
TEST(klasserver_serve, sends_the_precompressed_copy_the_browser_accepts) {
    klasserver_process server;
    const auto site = server.dir() / "site";
    std::filesystem::create_directories(site);
    // The length is given because the text holds a zero byte, at which it would otherwise end
    // after two. Neither copy is real compressed data; the server has to send the bytes as they
    // are in the file.
    const std::string plain = "console.log('plain');\n", br = std::string("BR\0bytes", 8), gz = "\x1f\x8bGZ";
    // Three situations: page.js has both copies, index.html only the gzip one, and alleen.css
    // none.
    std::ofstream(site / "page.js") << plain;
    std::ofstream(site / "page.js.br", std::ios::binary) << br;
    std::ofstream(site / "page.js.gz", std::ios::binary) << gz;
    std::ofstream(site / "index.html") << "<!doctype html>\n";
    std::ofstream(site / "index.html.gz", std::ios::binary) << gz;
    std::ofstream(site / "alleen.css") << "body{}";
    server.start({"--site", site.string()});
    auto client = server.client();
    client->set_decompress(false);  // the bytes as sent
    // One request and what must come back. body points to the strings above, so they have to
    // outlive the loop; vary says whether the reply depends on the accepted encoding.
    struct asked { const char* path; const char* accept; const std::string* body; const char* encoding; const char* type; bool vary; };
    const std::string index = "<!doctype html>\n", css = "body{}";
    // A missing q counts as 1, so "br;q=0.5, gzip" gives gzip. q=0 rules an encoding out, "*"
    // covers both and ends in a tie for brotli, and q=2, outside the range, does not count as
    // accepting. Names and the q itself may be in capitals.
    for (const asked& a : std::initializer_list<asked>{
             {"/page.js", "gzip, deflate, br", &br, "br", "text/javascript", true},
             {"/page.js", "gzip", &gz, "gzip", "text/javascript", true},
             {"/page.js", "br;q=0.5, gzip", &gz, "gzip", "text/javascript", true},
             {"/page.js", "BR;Q=1.0, GZIP;q=1", &br, "br", "text/javascript", true},
             {"/page.js", "gzip, br;q=0", &gz, "gzip", "text/javascript", true},
             {"/page.js", "br;q=0, gzip;q=0.000", &plain, "", "text/javascript", true},
             {"/page.js", "*", &br, "br", "text/javascript", true},
             {"/page.js", "*;q=0", &plain, "", "text/javascript", true},
             {"/page.js", "identity", &plain, "", "text/javascript", true},
             {"/page.js", "", &plain, "", "text/javascript", true},
             {"/page.js", "br;q=2", &plain, "", "text/javascript", true},
             {"/", "br, gzip", &gz, "gzip", "text/html", true},
             {"/alleen.css", "br, gzip", &css, "", "text/css", false},
             // A copy asked for by name is a file of its own, never the encoding of another.
             {"/page.js.br", "br, gzip", &br, "", "application/octet-stream", false},
         }) {
        const std::string what = std::string(a.path) + " with '" + a.accept + "'";
        httplib::Headers headers;
        // An empty accept leaves the header out altogether, which must give the plain file.
        if (*a.accept) headers.emplace("Accept-Encoding", a.accept);
        const auto got = client->Get(a.path, headers);
        ASSERT_TRUE(got) << what;
        EXPECT_EQ(got->status, 200) << what;
        EXPECT_EQ(got->body, *a.body) << what;
        EXPECT_EQ(got->get_header_value("Content-Length"), std::to_string(a.body->size())) << what;
        // A header that is not there reads as empty, so "" in the table means that the plain file
        // must come without this header.
        EXPECT_EQ(got->get_header_value("Content-Encoding"), a.encoding) << what;
        EXPECT_EQ(got->get_header_value("Content-Type"), a.type) << what;
        // Vary is expected for page.js even when the plain file goes out: a cache must not hand
        // that reply to a browser that asks for another encoding.
        EXPECT_EQ(got->get_header_value("Vary"), a.vary ? "Accept-Encoding" : "") << what;
    }
    // HEAD must announce what GET would send: the 8 bytes of the brotli copy and not the length of
    // the plain file.
    const auto head = client->Head("/page.js", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(br.size()));
    EXPECT_EQ(head->get_header_value("Content-Encoding"), "br");
    // No way out of the folder through a copy's name either.
    std::ofstream(server.dir() / "geheim.txt") << "geheim";
    // A file and its copy lie beside the site folder, so a path that leads out would be noticed by
    // either name. The three spellings below are plain, with the dots encoded and with the slash
    // encoded.
    std::ofstream(server.dir() / "geheim.txt.br") << "geheim";
    for (const char* path : {"/../geheim.txt", "/%2e%2e/geheim.txt", "/..%2fgeheim.txt"}) {
        const auto outside = client->Get(path, {{"Accept-Encoding", "br"}});
        ASSERT_TRUE(outside) << path;
        EXPECT_GE(outside->status, 400) << path;
        EXPECT_EQ(outside->body.find("geheim"), std::string::npos) << path;
    }
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
