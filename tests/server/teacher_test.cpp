// SPDX-License-Identifier: GPL-3.0-or-later
// Derivations handed in and the teacher's side of the class server, against the real
// klasserver: signing in, what the page and the downloads hold, management, retention and
// the commands of the same tasks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "net/record_json.hpp"
#include "server/klasserver_process.hpp"
#include "server/played_derivation.hpp"
#include "server/high_scores.hpp"
#include "server/played_game.hpp"
#include "server/pupil_names.hpp"
#include "server/storage.hpp"
#include "server/teacher_export.hpp"

namespace {

using nlohmann::json;
using test::klasserver_process;

// Most tests here run the real server on a database of their own: games and derivations go in over
// HTTP as a pupil's program sends them, and come back through the teacher's pages, the downloads
// and the command line. The fixture holds the server, one class with its key and a clock offset
// that only grows, so that each game is handed in later than the one before. A teacher's request
// needs the cookie from sign_in, and a form also the token that csrf_of reads from the page. The
// tests at the end call the export functions directly or run only the command.
const std::string form = "application/x-www-form-urlencoded";

// The local date as dd-mm-yyyy, the form in which the results give `datum`. It is taken at the
// moment of the call, without the clock offset a test may have given the server.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%d-%m-%Y", &t);
    return text;
}

// Builds a form body: {{"csrf", "ab"}, {"bevestigd", "ja"}} becomes csrf=ab&bevestigd=ja. Only the
// values are encoded, so the names must be plain already.
std::string urlencoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + httplib::detail::encode_query_param(value);
    return body;
}

// Splits a CSV as a Dutch spreadsheet reads it: semicolons, double quotes, CRLF.
std::vector<std::vector<std::string>> spreadsheet_rows(const std::string& text) {
    // Starts with one row of one empty cell, so that rows.back().back() exists from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Within quotes a doubled quote is one quote of text and a single one closes the cell;
            // semicolons and line breaks are plain text there. So "a"";b";c gives the cells a";b
            // and c.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += text[++i];
            else if (c == '"') quoted = false;
            else rows.back().back() += c;
        } else if (c == '"') quoted = true;
        else if (c == ';') rows.back().emplace_back();
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Skips the line feed of the pair. A line feed without a carriage return before it
            // does not end a row but stays in the cell.
            ++i;
            rows.emplace_back(1);
        } else rows.back().back() += c;
    }
    // The CRLF after the last row has opened one more, empty row, which is dropped. An empty text
    // therefore gives no rows at all.
    if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
    return rows;
}

// One server and one class per test. Tests that restart the server keep its database, and with it
// the class, its results and its sessions.
class teacher_test : public ::testing::Test {
protected:
    void SetUp() override {
        klas = server.make_class("Klas 3b");
        server.start({"--trusted-proxy", "127.0.0.2"});
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "serve's log:\n" << server.log();
    }

    // The result is empty when no answer came at all. Callers that use -> at once count on an
    // answer, whatever its status.
    httplib::Result post_form(const std::string& path, const std::string& body, httplib::Headers headers = {}) const {
        return server.client()->Post(path, headers, body, form.c_str());
    }
    // Signs in; the cookie's "name=value", empty when refused.
    std::string sign_in(const std::string& code, const std::string& key, int expected_status = 303) const {
        // Success is a redirect, 303, that carries the cookie. A test that expects a refusal
        // passes 403 and gets an empty string back.
        const auto r = post_form("/leraar/inloggen", urlencoded({{"klascode", code}, {"sleutel", key}}));
        EXPECT_TRUE(r);
        if (!r) return "";
        EXPECT_EQ(r->status, expected_status) << r->body;
        if (r->status != 303) return "";
        const std::string set = r->get_header_value("Set-Cookie");
        // Keeps what stands before the first semicolon: a browser sends back the name and value,
        // not Path, Max-Age and the other attributes.
        return set.substr(0, set.find(';'));
    }
    httplib::Result get_with(const std::string& cookie, const std::string& path) const {
        return server.client()->Get(path, {{"Cookie", cookie}});
    }
    // The page's own token for its forms.
    std::string csrf_of(const std::string& cookie) const {
        const auto r = get_with(cookie, "/leraar");
        std::smatch m;
        // The match refers into this string, so it has to be a variable that outlives the search.
        // Without an answer or without a session there is no token to find, and the result is
        // empty.
        const std::string body = r ? r->body : "";
        return std::regex_search(body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{32})\"")) ? m[1].str() : "";
    }

    // -1 stands for no answer, so that it can never equal an expected status.
    int hand_in_derivation(const std::string& code, const std::string& body) const {
        const auto r = server.client()->Post("/api/v1/klassen/" + code + "/afleidingen", body, "application/json");
        return r ? r->status : -1;
    }
    // A game of the scripted pupil with a fresh ticket, handed in; its score.
    int hand_in_game(const std::string& name) {
        test::game_plan plan;
        plan.name = name;
        return hand_in_game(plan).score;
    }
    // The ticket comes first, because its seed decides the equations the scripted pupil gets. A
    // game that does not finish has a score below 0; it is dropped with its ticket and played anew
    // on the next seed, ten times at most.
    test::played_game hand_in_game(const test::game_plan& plan, std::string* ticket_out = nullptr) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto t = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen", "", "application/json");
            const json ticket = json::parse(t->body);
            const test::played_game game = test::play_recorded_game(plan, ticket.at("zaad").get<std::uint32_t>());
            if (game.score < 0) continue;
            // The script plays in far less real time than the game's own clock shows, so the
            // server's clock moves on an hour between ticket and hand-in. The offset is a total,
            // not a step: 3600 for the first game, 7200 for the second, which also fixes their
            // order in every listing.
            server.set_clock_offset(clock_offset += 3600);
            const auto r = server.client()->Post("/api/v1/klassen/" + klas.code + "/spellen/" + ticket.at("ticket").get<std::string>(),
                                                 hand_in_body(game), "application/json");
            EXPECT_EQ(r->status, 200) << r->body;
            if (ticket_out) *ticket_out = ticket.at("ticket").get<std::string>();
            return game;
        }
        ADD_FAILURE() << "no game finished";
        return {};
    }
    // A separate process reads the same database, also while the server runs. Output that is not
    // JSON gives a discarded value instead of an exception.
    json results_json() const {
        const auto out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        return json::parse(out.out, nullptr, false);
    }

    klasserver_process server;
    klasserver_process::made_class klas;
    // Seconds added so far. A test that sets the server's clock itself after a hand-in has to
    // count on from this, or the clock would run back.
    long long clock_offset = 0;
};

TEST_F(teacher_test, a_faultless_derivation_is_kept_once_and_forged_ones_are_refused) {
    // Played once, with the name typed into the run itself. The record is the evidence for every
    // hand-in below, honest or changed.
    const test::played_derivation run = test::play_recorded_derivation(test::right_derivation_picks, "Anna");
    ASSERT_TRUE(run.reached_offer);
    const json honest = json::parse(record_to_json(run.record));

    json wrong_pick = honest;
    // Another pick at the first step: '1' becomes '2' and the other way round, stored as key codes
    // like the rest of the record.
    wrong_pick["toetsen"][1] = honest["toetsen"][1].get<int>() == '1' ? int{'2'} : int{'1'};
    json cut_short = honest;
    // Takes out the last key but one, so the record still ends with the same key.
    cut_short["toetsen"].erase(cut_short["toetsen"].end() - 2);
    const auto with_record = [](const std::string& name, const json& record) {
        return json{{"naam", name}, {"opname", record}}.dump();
    };
    // The order matters. All refusals come before the honest hand-in, which must still be
    // accepted: a refused record is not remembered as handed in. Only the second honest one meets
    // 409.
    EXPECT_EQ(hand_in_derivation(klas.code, with_record("Anna", wrong_pick)), 422);
    EXPECT_EQ(hand_in_derivation(klas.code, with_record("Anna", cut_short)), 422);
    // An honest record under another name is refused as well, since the name typed in the run is
    // part of the replay.
    EXPECT_EQ(hand_in_derivation(klas.code, with_record("Bert", honest)), 422);
    // A field the server does not know makes the body malformed, 400, whereas a well-formed body
    // whose record does not bear it out gets 422.
    EXPECT_EQ(hand_in_derivation(klas.code, R"({"naam":"Anna","opname":{},"score":1})"), 400);
    EXPECT_EQ(hand_in_derivation("ZZZZZZZZ", with_record("Anna", honest)), 404);
    EXPECT_EQ(hand_in_derivation(klas.code, with_record("Anna", honest)), 201);
    EXPECT_EQ(hand_in_derivation(klas.code, with_record("Anna", honest)), 409);

    const test::command_output out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
    ASSERT_EQ(out.exit_code, 0) << out.err;
    const json results = json::parse(out.out);
    ASSERT_EQ(results.at("afleidingen").size(), 1u);
    EXPECT_EQ(results["afleidingen"][0]["naam"], "Anna");
    EXPECT_EQ(results["afleidingen"][0]["datum"], today());
    // A pupil who handed in only a derivation is listed too, with no games and a best score of 0.
    EXPECT_EQ(results["leerlingen"], json::parse(R"([{"naam":"Anna","spellen":0,"beste_score":0,"afleiding":true}])"));
}

TEST_F(teacher_test, signing_in_gives_a_strict_session_cookie_and_wrong_keys_are_slowed) {
    // A second class on the same server, to show that keys, pages and waiting times stay with
    // their own class.
    const auto other = server.make_class("Klas 4a");
    const auto page = server.client()->Get("/leraar");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Inloggen"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);

    // This class's key with another class's code opens neither.
    sign_in(other.code, klas.key, 403);
    const auto r = post_form("/leraar/inloggen", urlencoded({{"klascode", klas.code}, {"sleutel", klas.key}}));
    ASSERT_TRUE(r);
    const std::string set = r->get_header_value("Set-Cookie");
    // The expression fixes the whole header, so an attribute added, dropped or moved fails here.
    // Max-Age 28800 is eight hours.
    EXPECT_TRUE(std::regex_match(set, std::regex("leraar_sessie=[0-9a-f]{32}; Path=/leraar; Max-Age=28800; HttpOnly; SameSite=Strict")))
        << set;
    const std::string cookie = set.substr(0, set.find(';'));
    const auto signed_in = get_with(cookie, "/leraar");
    EXPECT_NE(signed_in->body.find("Klas 3b"), std::string::npos);
    EXPECT_EQ(signed_in->body.find("Klas 4a"), std::string::npos);

    // Behind the trusted proxy over https the cookie is Secure; from anyone else the header counts for nothing.
    httplib::Client via_proxy("127.0.0.1", server.port());
    via_proxy.set_interface("127.0.0.2");
    const auto trusted = via_proxy.Post("/leraar/inloggen", {{"X-Forwarded-Proto", "https"}},
                                        urlencoded({{"klascode", klas.code}, {"sleutel", klas.key}}), form.c_str());
    ASSERT_TRUE(trusted);
    // The attributes are the same as for a direct sign-in, with Secure added at the end.
    EXPECT_TRUE(trusted->get_header_value("Set-Cookie").ends_with("; HttpOnly; SameSite=Strict; Secure"));
    const auto untrusted = post_form("/leraar/inloggen", urlencoded({{"klascode", klas.code}, {"sleutel", klas.key}}),
                                     {{"X-Forwarded-Proto", "https"}});
    EXPECT_EQ(untrusted->get_header_value("Set-Cookie").find("Secure"), std::string::npos);

    // Wrong keys from one pupil behind the proxy: that address waits for that class, and nobody else does.
    const auto from = [&](const std::string& address, const std::string& code, const std::string& key) {
        // The proxy adds the address it saw at the end of the list, after whatever the sender put
        // there. The first entry is the same in every call, so the tries can only be told apart by
        // the last one.
        const auto r = via_proxy.Post("/leraar/inloggen", {{"X-Forwarded-For", "192.0.2.1, " + address}},
                                      urlencoded({{"klascode", code}, {"sleutel", key}}), form.c_str());
        return r ? r->status : -1;
    };
    // The tries below fall in one minute (and so one quarter of an hour) of the server's clock.
    test::wait_for_a_minute_with(10);
    // Five wrong keys are answered with 403 (i from 0 to 4), and the sixth with 429.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(from("10.0.0.1", klas.code, std::string(32, '0')), i < 5 ? 403 : 429);
    // While an address has to wait, even the right key is turned away, so the answer tells nothing
    // about the key.
    EXPECT_EQ(from("10.0.0.1", klas.code, klas.key), 429);
    EXPECT_EQ(from("10.0.1.1", klas.code, klas.key), 303) << "the real teacher, from another address";
    EXPECT_FALSE(sign_in(klas.code, klas.key).empty());
    EXPECT_EQ(from("10.0.0.1", other.code, other.key), 303) << "another class, from the pupil's address";
    // Unknown class codes count as the API's wrong codes, thirty a minute per address.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(from("10.0.2.1", "ZZZZZZ" + std::string(1, "23456789ABCDEFGHJKMNPQRSTUVWXYZ"[i]) + "2", klas.key), 403);
    // After thirty unknown codes this address waits for every class, also with a right code and
    // key. Wrong keys only hold it back for the one class.
    EXPECT_EQ(from("10.0.2.1", other.code, other.key), 429);
    EXPECT_EQ(from("10.0.3.1", other.code, other.key), 303);
    // Sixteen minutes on, both the minute and the quarter of an hour have passed, so neither wait
    // is left.
    server.set_clock_offset(16 * 60);
    EXPECT_EQ(from("10.0.0.1", klas.code, klas.key), 303);
    EXPECT_EQ(from("10.0.2.1", other.code, other.key), 303);

    // The session outlives a restart: it is in the database.
    server.stop();
    // The same arguments as in SetUp, because they belong to the run and not to the database. The
    // cookie is still within its eight hours.
    server.start({"--trusted-proxy", "127.0.0.2"});
    EXPECT_NE(get_with(cookie, "/leraar")->body.find("Klas 3b"), std::string::npos);
}

TEST_F(teacher_test, every_teacher_route_needs_the_session_and_posts_need_the_page_token) {
    // The cookie has the right form but belongs to no session, so each route sends the visitor to
    // the sign-in page instead of showing an error.
    for (const std::string path : {"/leraar/uitslagen.csv", "/leraar/uitslagen.json", "/leraar/lijst-herstellen",
                                   "/leraar/afleiding/0123456789abcdef0123456789abcdef"}) {
        const auto r = get_with("leraar_sessie=0123456789abcdef0123456789abcdef", path);
        EXPECT_EQ(r->status, 303) << path;
        EXPECT_EQ(r->get_header_value("Location"), "/leraar") << path;
    }
    const std::string cookie = sign_in(klas.code, klas.key);
    const std::string csrf = csrf_of(cookie);
    ASSERT_FALSE(csrf.empty());
    // Complete but for the cookie. Each of the three posts below lacks or spoils one thing, the
    // cookie, the token or the origin, and the fourth is right in all, so each refusal has one
    // cause.
    const std::string reset = urlencoded({{"csrf", csrf}, {"bevestigd", "ja"}});
    EXPECT_EQ(post_form("/leraar/lijst-herstellen", reset)->status, 403);  // no cookie
    EXPECT_EQ(post_form("/leraar/lijst-herstellen", urlencoded({{"bevestigd", "ja"}}), {{"Cookie", cookie}})->status, 403);
    EXPECT_EQ(post_form("/leraar/lijst-herstellen", reset, {{"Cookie", cookie}, {"Origin", "http://elders.example"}})->status,
              403);
    EXPECT_EQ(post_form("/leraar/lijst-herstellen", reset, {{"Cookie", cookie}})->status, 303);

    // A new key: the old key and every session with it stop working.
    const auto made = post_form("/leraar/nieuwe-sleutel", reset, {{"Cookie", cookie}});
    std::smatch m;
    // Seven groups of four digits with a dash and an eighth without: 32 hexadecimal digits. The
    // match points into the answer's body, which `made` keeps alive.
    ASSERT_TRUE(std::regex_search(made->body, m, std::regex("class=\"sleutel\">((?:[0-9a-f]{4}-){7}[0-9a-f]{4})<")));
    // This cookie was good a moment ago for the posts above; the new key alone ended its session.
    EXPECT_EQ(get_with(cookie, "/leraar/uitslagen.json")->status, 303);
    sign_in(klas.code, klas.key, 403);
    // Shown in groups of four; taken as shown, without the dashes, with blanks, in capitals.
    const std::string grouped = m[1].str();
    std::string bare, blanks;
    for (const char c : grouped) {
        if (c != '-') bare += c;
        // Makes the hardest spelling in one go: blanks for dashes, and capitals. The cast is
        // needed because toupper is undefined for a negative char.
        blanks += c == '-' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& typed : {grouped, bare, " " + blanks + " "}) EXPECT_FALSE(sign_in(klas.code, typed).empty()) << typed;
    // A wrong key leaves the class code filled in.
    const auto wrong = post_form("/leraar/inloggen", urlencoded({{"klascode", klas.code}, {"sleutel", bare.substr(1) + "0"}}));
    // The key tried has the right length, with its first digit dropped and a 0 put at the end, so
    // it is refused for its value and not for its form.
    EXPECT_EQ(wrong->status, 403);
    EXPECT_NE(wrong->body.find("name=\"klascode\" autocomplete=\"username\" required maxlength=\"20\" value=\"" + klas.code + "\""),
              std::string::npos)
        << wrong->body;
}

TEST_F(teacher_test, downloads_erasure_and_retention_show_what_the_class_handed_in) {
    // Anna's game comes first and Bert's an hour later by the server's clock. Her score depends on
    // the seed, so it is kept to compare with the download.
    const int anna = hand_in_game("Anna");
    hand_in_game("Bert");
    const test::played_derivation run = test::play_recorded_derivation(test::right_derivation_picks, "Anna");
    ASSERT_EQ(hand_in_derivation(klas.code, test::derivation_body("Anna", run.record)), 201);

    const std::string cookie = sign_in(klas.code, klas.key);
    const auto csv = get_with(cookie, "/leraar/uitslagen.csv");
    ASSERT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    ASSERT_TRUE(csv->body.starts_with("\xEF\xBB\xBF"));
    // The three bytes of the byte order mark come off first; otherwise they would stick to the
    // first heading.
    const auto rows = spreadsheet_rows(csv->body.substr(3));
    // The headings, two games and one derivation.
    ASSERT_EQ(rows.size(), 4u) << csv->body;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Soort", "Naam", "Score", "Datum", "Tijd", "Speeltijd (s)", "Fouten", "Foutloos",
                                                 "Live gevolgd", "Wacht op leraar"}));
    // Newest first; dates as dd-mm-jjjj of the server's clock (moved on an hour per game).
    EXPECT_EQ(rows[1][0], "spel");
    EXPECT_EQ(rows[1][1], "Bert");
    EXPECT_EQ(rows[2][1], "Anna");
    EXPECT_EQ(rows[2][2], std::to_string(anna));
    EXPECT_TRUE(std::regex_match(rows[2][3], std::regex(R"(\d\d-\d\d-20\d\d)"))) << rows[2][3];
    EXPECT_TRUE(std::regex_match(rows[2][4], std::regex(R"(\d\d:\d\d)"))) << rows[2][4];
    // Derivations come after all games, even though this one was handed in last. Newest first
    // holds within the games.
    EXPECT_EQ(rows[3][0], "afleiding");
    EXPECT_EQ(rows[3][7], "ja");
    // A derivation has no score or faults, but its row must still fill all ten columns or the
    // later cells would shift.
    for (const auto& r : rows) EXPECT_EQ(r.size(), 10u) << csv->body;

    const json all = json::parse(get_with(cookie, "/leraar/uitslagen.json")->body);
    EXPECT_EQ(all.at("spellen").size(), 2u);
    EXPECT_EQ(all.at("leerlingen")[0], json::parse(R"({"naam":"Anna","spellen":1,"beste_score":)" + std::to_string(anna) +
                                                   R"(,"afleiding":true})"));
    // The certificate's address holds the derivation's id, which only the class's own results
    // give.
    const std::string certificate = "/leraar/afleiding/" + all["afleidingen"][0]["id"].get<std::string>();
    const auto cert = get_with(cookie, certificate);
    EXPECT_EQ(cert->status, 200);
    EXPECT_NE(cert->body.find("Afleiding van de abc-formule door Anna"), std::string::npos);
    EXPECT_NE(cert->body.find("b² - 4ac"), std::string::npos);
    // Another class's teacher does not see it; that class's own name is shown as text, not markup.
    const auto other = server.make_class("Klas <b>4a</b> & \"c\"");
    const std::string other_cookie = sign_in(other.code, other.key);
    // 404 and not a refusal: to another class this derivation does not exist, so the answer does
    // not give away that it does.
    EXPECT_EQ(get_with(other_cookie, certificate)->status, 404);
    const std::string other_page = get_with(other_cookie, "/leraar")->body;
    // The class name is made to hold every character that needs care in markup: both angle
    // brackets, the ampersand and the double quote.
    EXPECT_NE(other_page.find("Klas &lt;b&gt;4a&lt;/b&gt; &amp; &quot;c&quot;"), std::string::npos);
    EXPECT_EQ(other_page.find("<b>4a"), std::string::npos);
    EXPECT_EQ(other_page.find("Anna"), std::string::npos);

    // Erasure from the page, then Bert's game by the command: nothing of either is left.
    const std::string csrf = csrf_of(cookie);
    EXPECT_EQ(post_form("/leraar/wis-leerling", urlencoded({{"csrf", csrf}, {"naam", "Anna"}, {"bevestigd", "ja"}}),
                        {{"Cookie", cookie}})
                  ->status,
              303);
    const json after = json::parse(get_with(cookie, "/leraar/uitslagen.json")->body);
    EXPECT_EQ(after.at("afleidingen").size(), 0u);
    ASSERT_EQ(after.at("spellen").size(), 1u);
    EXPECT_EQ(after["spellen"][0]["naam"], "Bert");
    // The list stays ten long: an erased pupil's place goes to an entry of the default list.
    ASSERT_EQ(after.at("toplijst").size(), 10u);
    for (const json& e : after["toplijst"]) EXPECT_NE(e["naam"], "Anna");
    EXPECT_EQ(get_with(cookie, certificate)->status, 404);

    // The command works on the database of the running server. It leaves Bert's name nowhere and
    // reports how much of each kind went, with the singular for one and the plural for none.
    const auto erased = test::run_klasserver({"--database", server.database_url(), "wis-leerling", klas.code, "Bert"});
    EXPECT_EQ(erased.exit_code, 0) << erased.err;
    EXPECT_EQ(erased.out, "gewist van Bert: 1 spel, 0 oefeningen, 0 afleidingen, 1 plaats in de toplijst\n");
    EXPECT_EQ(test::run_klasserver({"--database", server.database_url(), "wis-leerling", "ZZZZZZZZ", "Bert"}).exit_code, 2);
    const auto csv_out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code, "--csv"});
    // With nothing left, the download is still a proper table: the mark, the headings and no rows.
    EXPECT_EQ(csv_out.out, "\xEF\xBB\xBFSoort;Naam;Score;Datum;Tijd;Speeltijd (s);Fouten;Foutloos;Live gevolgd;Wacht op leraar\r\n");
}

TEST_F(teacher_test, every_question_of_a_game_is_kept_as_its_replay_played_it_and_worked_out_again_when_missing) {
    test::game_plan plan;
    plan.name = "Anna";
    plan.wrong_compositions = 1;
    // (equation, question) -> wrong attempts first: D right at the second, -b never, 4ac at the
    // third, b² at the second; nine faults with the formula's two.
    plan.wrong_tries = {{{0, 3}, 1}, {{1, 0}, 3}, {{2, 2}, 2}, {{3, 1}, 1}};
    std::string ticket;
    const test::played_game game = hand_in_game(plan, &ticket);
    ASSERT_EQ(game.seen.equations.size(), 4u);

    // Run twice, here and after the answers have been cleared, so that the two texts can be
    // compared whole.
    const auto per_question = [&] {
        const auto out = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code, "--vragen"});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        EXPECT_TRUE(out.out.starts_with("\xEF\xBB\xBF"));
        return out.out;
    };
    const std::string csv = per_question();
    const auto rows = spreadsheet_rows(csv.substr(3));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Naam", "Datum", "Tijd", "Spel", "Onderdeel", "Vergelijking", "Vraag",
                                                 "Uitkomst", "Tijd (s)"}));
    // A cell that begins with a minus sign has an apostrophe before it, as csv_cell writes it. The
    // seven places are in the order of the rows.
    const std::vector<std::string> places = {"'-b", "±", "√", "b²", "'-", "4ac", "2a"};
    const std::vector<std::string> questions = {"'-b", "b²", "4ac", "D", "aantal oplossingen", "√D", "2a",
                                                "'-b - √D", "'-b + √D", "x1", "x2"};
    // Walks through the rows once, past the headings. Each loop takes as many as it expects, and
    // at the end nothing may be left over.
    std::size_t at = 1;
    int right_at_second_check = 0;
    for (const std::string& place : places) {
        ASSERT_LT(at, rows.size());
        const auto& r = rows[at++];
        EXPECT_EQ(r[0], "Anna");
        // The game is named by the first eight characters of its ticket.
        EXPECT_EQ(r[3], ticket.substr(0, 8));
        EXPECT_EQ(r[4], "formule");
        EXPECT_EQ(r[6], place);
        // The wrong composition put something wrong in (nearly) every place; the second check was right.
        EXPECT_TRUE(r[7] == "1e poging" || r[7] == "2e poging") << r[7];
        right_at_second_check += r[7] == "2e poging";
    }
    // Of the seven places, one may happen to be right even in the wrong composition, so six at the
    // second check are enough.
    EXPECT_GE(right_at_second_check, 6);
    for (int e = 0; e < 4; ++e) {
        // An equation with solutions asks all eleven questions. One without stops after five, at
        // the number of solutions, and so uses only the front of the list above.
        const std::size_t asked = test::work_out(game.seen.equations[static_cast<std::size_t>(e)]).size();
        ASSERT_TRUE(asked == 11 || asked == 5) << game.seen.equations[static_cast<std::size_t>(e)];
        for (std::size_t q = 0; q < asked; ++q) {
            ASSERT_LT(at, rows.size()) << csv;
            const auto& r = rows[at++];
            EXPECT_EQ(r[4], "vergelijking " + std::to_string(e + 1));
            // The equation can begin with a minus sign too, so it is passed through the same
            // function as the export uses.
            EXPECT_EQ(r[5], server::csv_cell(game.seen.equations[static_cast<std::size_t>(e)]));
            EXPECT_EQ(r[6], questions[q]);
            // The plan names only the questions that go wrong; the rest have 0 wrong attempts and
            // so "1e poging". D of the first equation has 1, giving "2e poging"; three wrong
            // attempts give "fout".
            const auto planned = plan.wrong_tries.find({e, static_cast<int>(q)});
            const int wrong = planned == plan.wrong_tries.end() ? 0 : planned->second;
            EXPECT_EQ(r[7], wrong == 3 ? "fout" : std::to_string(wrong + 1) + "e poging") << e << " " << q;
            // The pupil thinks 1.5 s before each attempt; the first question of a later
            // equation is timed from the last answer of the one before.
            const int seconds = std::stoi(r[8]);
            if (wrong > 0) {
                // Lower bounds in whole seconds: 1 for one wrong attempt, 3 for two and 5 for
                // three.
                EXPECT_GE(seconds, 3 * wrong / 2 + (wrong == 3 ? 1 : 0)) << e << " " << q;
            } else if (e == 0 || q > 0) {
                // One attempt after 1.5 s shows as 1 or 2 whole seconds. The first question of a
                // later equation is left out, because its time also holds what came between the
                // equations.
                EXPECT_TRUE(seconds >= 1 && seconds <= 2) << e << " " << q << ": " << seconds;
            }
        }
    }
    EXPECT_EQ(at, rows.size()) << csv;

    // The class's page names the questions missed most: four kinds missed once each in four
    // equations, all four, in the order asked.
    const std::string cookie = sign_in(klas.code, klas.key);
    const std::string overview = get_with(cookie, "/leraar")->body;
    // Each of the four was asked four times and right at once three times, which is the 75%. With
    // equal shares the order of asking decides, not the order in which the pupil missed them.
    EXPECT_NE(overview.find("Het minst vaak goed bij de eerste poging: <strong>-b</strong>, <strong>b²</strong>, "
                            "<strong>4ac</strong> en <strong>D</strong> (75%)."),
              std::string::npos)
        << overview.substr(overview.find("zwakste-vraag"), 300);
    // The game's own page shows the same.
    const auto page = get_with(cookie, "/leraar/spel/" + ticket);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Vergelijking 2: " + game.seen.equations[1]), std::string::npos);
    EXPECT_EQ(get_with(cookie, "/leraar/spel/" + std::string(32, '0'))->status, 404);

    // A game kept before the answers were: they are worked out from its record when first shown, and kept.
    {
        // A storage of its own beside the running server, closed at the end of the block, before
        // the command opens the database again.
        const auto store = server::open_storage(server.database_url());
        store->set_answers(ticket, "");
        EXPECT_EQ(store->results(klas.code).at(0).answers_json, "");
    }
    // Byte for byte the same table, so the answers worked out from the record are those that the
    // hand-in had kept.
    EXPECT_EQ(per_question(), csv);
    // The command that just ran has stored what it worked out, so a later reading need not replay
    // the game.
    EXPECT_NE(server::open_storage(server.database_url())->results(klas.code).at(0).answers_json, "");
}

TEST_F(teacher_test, one_pupil_under_every_spelling_and_an_erase_leaves_nothing_of_them) {
    // Games two and four and the derivation belong to one pupil under three spellings. The
    // derivation is the last, so its spelling is the one shown from then on.
    hand_in_game("anna");
    hand_in_game("ANNA  de  Vries");
    hand_in_game("Bert");
    hand_in_game("Anna de Vries ");
    const test::played_derivation run = test::play_recorded_derivation(test::right_derivation_picks, "anna de vries");
    ASSERT_EQ(hand_in_derivation(klas.code, test::derivation_body("anna de vries", run.record)), 201);

    json all = results_json();
    // "anna" is another pupil than "anna de vries"; the latest spelling names each.
    ASSERT_EQ(all.at("leerlingen").size(), 3u) << all.dump(1);
    EXPECT_EQ(all["leerlingen"][0]["naam"], "anna");
    EXPECT_EQ(all["leerlingen"][1]["naam"], "anna de vries");
    // Both games count for one pupil, although their names differ in capitals and blanks.
    EXPECT_EQ(all["leerlingen"][1]["spellen"], 2);
    EXPECT_EQ(all["leerlingen"][1]["afleiding"], true);
    EXPECT_EQ(all["leerlingen"][2]["naam"], "Bert");
    const auto csv = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code, "--csv"});
    std::vector<std::string> names;
    for (const auto& row : spreadsheet_rows(csv.out.substr(3))) names.push_back(row[1]);
    // The heading, the four games from new to old, then the derivation. Each row has the pupil's
    // latest spelling, also the games that were typed otherwise.
    EXPECT_EQ(names, (std::vector<std::string>{"Naam", "anna de vries", "Bert", "anna de vries", "anna", "anna de vries"}));
    // Each game's list place keeps the name as typed.
    int places = 0;
    for (const json& e : all["toplijst"]) {
        const std::string name = e["naam"];
        // Adds 1 for each place that still has one of the two typed spellings, so a list rewritten
        // to the latest spelling would give 0.
        places += name.starts_with("ANNA  de  Vries") || name.starts_with("Anna de Vries");
    }
    EXPECT_EQ(places, 2);

    const std::string cookie = sign_in(klas.code, klas.key);
    // Yet another spelling, with blanks in front. The page is found by the pupil's key and headed
    // with the latest spelling.
    const auto pupil = get_with(cookie, "/leraar/leerling?naam=" + httplib::detail::encode_query_param("  ANNA de vries"));
    ASSERT_EQ(pupil->status, 200);
    EXPECT_NE(pupil->body.find("<h1>anna de vries"), std::string::npos);
    EXPECT_NE(pupil->body.find("2 spellen"), std::string::npos);
    EXPECT_EQ(pupil->body.find("Bert"), std::string::npos);
    // Opening this address only asks and counts; nothing goes until the post with token and
    // confirmation below. Question and report must name the same numbers.
    const auto asked = get_with(cookie, "/leraar/wis-leerling?naam=Anna%20De%20Vries");
    EXPECT_NE(asked->body.find("2 spellen, 0 oefeningen, 1 afleiding, 2 plaatsen in de toplijst"), std::string::npos)
        << asked->body;

    const auto erased = post_form("/leraar/wis-leerling",
                                  urlencoded({{"csrf", csrf_of(cookie)}, {"naam", "Anna De Vries"}, {"bevestigd", "ja"}}),
                                  {{"Cookie", cookie}});
    ASSERT_EQ(erased->status, 303);
    // The report stands on the page the redirect leads to, so the test follows it by hand.
    const auto after_page = get_with(cookie, erased->get_header_value("Location"));
    EXPECT_NE(after_page->body.find("gewist van anna de vries: 2 spellen, 0 oefeningen, 1 afleiding, 2 plaatsen in de toplijst."),
              std::string::npos);
    // A link from elsewhere cannot make the page say so.
    const auto forged = get_with(cookie, "/leraar?gewist=gewist%20van%20Bert%3A%201%20spel&teken=" + std::string(32, '0'));
    EXPECT_EQ(forged->body.find("gewist van Bert"), std::string::npos);

    all = results_json();
    const std::string left = all.dump();
    // Searches the whole of the results, list included, for the part of the name that the three
    // typed spellings have and the remaining "anna" does not.
    for (const char* gone : {"de vries", "de  Vries", "de Vries"}) EXPECT_EQ(left.find(gone), std::string::npos) << gone;
    ASSERT_EQ(all.at("leerlingen").size(), 2u);
    EXPECT_EQ(all.at("spellen").size(), 2u);
    EXPECT_EQ(all.at("afleidingen").size(), 0u);
    EXPECT_EQ(all.at("toplijst").size(), 10u);
    // The summary counts what is left: the four equations of each of the two games.
    EXPECT_EQ(all.at("per_vraag").at(0), json::parse(R"({"vraag":"-b","gesteld":8,"eerste_poging":8})"));
    EXPECT_EQ(get_with(cookie, "/leraar/leerling?naam=anna%20de%20vries")->status, 404);
    const auto answers = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code, "--vragen"});
    EXPECT_EQ(answers.out.find("de vries"), std::string::npos);
    // Blanks and capitals do not matter on the command line either, and the report names the pupil
    // by the spelling on record.
    EXPECT_EQ(test::run_klasserver({"--database", server.database_url(), "wis-leerling", klas.code, " ANNA "}).out,
              "gewist van anna: 1 spel, 0 oefeningen, 0 afleidingen, 1 plaats in de toplijst\n");
}

// The game is handed in at the current offset, so the offset plus a number of days is exactly that
// long after it.
TEST_F(teacher_test, results_older_than_the_setting_are_removed_by_the_server_itself) {
    hand_in_game("Anna");
    const std::string cookie = sign_in(klas.code, klas.key);
    const std::string csrf = csrf_of(cookie);
    // 0 days is refused and not taken as "keep nothing" or "keep for ever"; the setting is left as
    // it was.
    EXPECT_EQ(post_form("/leraar/bewaartermijn", urlencoded({{"csrf", csrf}, {"dagen", "0"}}), {{"Cookie", cookie}})->status, 400);
    EXPECT_EQ(post_form("/leraar/bewaartermijn", urlencoded({{"csrf", csrf}, {"dagen", "30"}}), {{"Cookie", cookie}})->status, 303);
    server.stop();
    // 29 days on the game is kept; 31 days on the server drops it as it starts.
    server.set_clock_offset(clock_offset + 29 * 86400);
    // The clock was moved while the server was down, so what is removed goes at the start itself
    // and the test need not wait for a later round.
    server.start();
    const auto kept = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
    EXPECT_EQ(json::parse(kept.out).at("spellen").size(), 1u);
    server.stop();
    server.set_clock_offset(clock_offset + 31 * 86400);
    server.start();
    const auto gone = test::run_klasserver({"--database", server.database_url(), "uitslagen", klas.code});
    const json after = json::parse(gone.out);
    EXPECT_EQ(after.at("spellen").size(), 0u);
    // The term is a setting of the class and stays when its results go.
    EXPECT_EQ(after.at("bewaartermijn_dagen"), 30);
}

}  // namespace

namespace {

// The key ignores case, drops blanks at both ends and makes one blank of a run of them, a tab
// included. A blank between two words still counts, so "Annade Vries" is someone else. A name of
// blanks alone has an empty key.
TEST(teacher_export, names_that_differ_in_case_and_blanks_are_one_pupil) {
    for (const char* same : {"Anna de Vries", "anna de vries", "  ANNA  de   vries ", "Anna\tde Vries"})
        EXPECT_EQ(server::pupil_key(same), "anna de vries") << same;
    EXPECT_NE(server::pupil_key("Anna"), server::pupil_key("Anne"));
    EXPECT_NE(server::pupil_key("Anna de Vries"), server::pupil_key("Annade Vries"));
    EXPECT_EQ(server::pupil_key("   "), "");
}

TEST(teacher_export, a_game_into_game_over_has_its_answers_up_to_the_tenth_fault) {
    test::game_plan plan;
    plan.name = "Otto";
    // 3 + 3 + 3 + 1 = 10 faults, the last of them at the first attempt at D. The plan has no wrong
    // composition, so the formula costs nothing.
    plan.wrong_tries = {{{0, 0}, 3}, {{0, 1}, 3}, {{0, 2}, 3}, {{0, 3}, 1}};
    const test::played_game game = test::play_recorded_game(plan, 7);
    ASSERT_TRUE(game.seen.game_over);
    const server::game_answers a = server::answers_of(game.record);
    EXPECT_EQ(a.formula_checks, 1);
    // Each number is the check at which that place was right: all seven at the first.
    EXPECT_EQ(a.formula_right, (std::array<int, 7>{1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(a.equations.size(), 1u);
    EXPECT_EQ(a.equations[0].equation, game.seen.equations.at(0));
    std::vector<std::pair<question_kind, int>> outcomes;
    for (const auto& q : a.equations[0].questions) outcomes.emplace_back(q.kind, q.outcome);
    // Outcome 0 means never right. The first three questions used up their three attempts; D got
    // one, because the tenth fault ended the game. Questions not reached are absent, not listed
    // with a 0.
    EXPECT_EQ(outcomes, (std::vector<std::pair<question_kind, int>>{{question_kind::minus_b, 0},
                                                                    {question_kind::b_squared, 0},
                                                                    {question_kind::four_ac, 0},
                                                                    {question_kind::discriminant, 0}}));
    // What is written can be read back with all its questions, and a text of another version gives
    // no answers instead of wrong ones.
    EXPECT_EQ(server::answers_from_json(server::answers_to_json(a))->equations[0].questions.size(), 4u);
    EXPECT_FALSE(server::answers_from_json(R"({"versie":0})"));
}

TEST(teacher_export, spreadsheet_cells_are_quoted_and_never_read_as_formulas) {
    // Two rules that can meet in one cell. A text beginning with =, +, -, @ or a tab gets an
    // apostrophe, so that a spreadsheet takes it as text; a quote, semicolon or line feed puts the
    // cell in quotes with its own quotes doubled. The second case needs both. An empty text stays
    // empty.
    const std::pair<std::string, std::string> cases[] = {
        {"Anna", "Anna"},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+31 6", "'+31 6"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"a;b", "\"a;b\""},
        {"twee\nregels", "\"twee\nregels\""},
        {"", ""},
    };
    for (const auto& [text, cell] : cases) EXPECT_EQ(server::csv_cell(text), cell) << text;
}

TEST(teacher_export, an_erased_pupils_places_are_filled_from_the_default_list) {
    // The list after Anna (950) and Bert (880) entered, with both taken out again.
    std::vector<server::list_entry> list = server::default_list();
    list.insert(list.begin(), {"Anna", 950});
    // Counted with Anna already in front: Bert comes third, after one entry of the default list.
    // The cut to ten then pushes the lowest default entries off the end.
    list.insert(list.begin() + 2, {"Bert", 880});
    list.resize(10);
    std::vector<server::list_entry> kept;
    for (const auto& e : list)
        if (e.name != "Anna") kept.push_back(e);
    // Nine are left without Anna, and one default entry that had been pushed off comes back. Bert
    // keeps his place.
    EXPECT_EQ(server::refill_list(kept).size(), 10u);
    EXPECT_EQ(server::refill_list(kept)[1], (server::list_entry{"Bert", 880}));
    // With Bert out as well, the refilled list is the default one again, in its own order and
    // without doubles.
    kept.erase(kept.begin() + 1);
    EXPECT_EQ(server::refill_list(kept), server::default_list());
}

}  // namespace

namespace {

TEST(teacher_commands, wrong_command_lines_are_refused_with_a_reason) {
    // Never started: it only supplies a database address for the commands.
    klasserver_process server;
    const std::string db = server.database_url();
    // Each line has one thing wrong, apart from the last: its class does not exist either, but the
    // misplaced option is reported, so options are checked before the class is looked up.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"--database", db, "uitslagen"}, "uitslagen verwacht precies een KLASCODE"},
        {{"--database", db, "uitslagen", "ZZZZZZZZ"}, "onbekende klascode 'ZZZZZZZZ'"},
        {{"--database", db, "wis-leerling", "ZZZZZZZZ"}, "wis-leerling verwacht een KLASCODE en een NAAM"},
        {{"--database", db, "serve", "--csv"}, "--csv hoort bij uitslagen"},
        {{"--database", db, "uitslagen", "ZZZZZZZZ", "--trusted-proxy", "127.0.0.1"}, "--trusted-proxy hoort bij serve"},
    };
    for (const auto& c : cases) {
        const test::command_output out = test::run_klasserver(c.args);
        // A refusal gives exit code 2, nothing on standard output, where a script would read
        // results, and the reason as the first line of the error output. More may follow it there.
        EXPECT_EQ(out.exit_code, 2) << c.reason;
        EXPECT_EQ(out.out, "") << c.reason;
        EXPECT_TRUE(out.err.starts_with("klasserver: " + c.reason + "\n")) << out.err;
    }
}

}  // namespace
