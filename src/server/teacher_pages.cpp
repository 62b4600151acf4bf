// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/teacher_pages.hpp"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <memory>
#include <optional>

#include "net/percent_encoding.hpp"
#include "server/class_service.hpp"
#include "server/clock.hpp"
#include "server/high_scores.hpp"
#include "server/http/event_stream.hpp"
#include "server/http/router.hpp"
#include "server/live/live_hub.hpp"
#include "server/pupil_names.hpp"
#include "server/secrets.hpp"
#include "server/teacher_export.hpp"
#include "server/teacher_views.hpp"

namespace server {
namespace {

// Serves the teacher's part of the class server: signing in with a class code and key, and then
// viewing, exporting and changing the class that the session names. Handlers for a signed-in
// teacher mostly run inside with_get or with_post, which look up the session from the cookie
// first; with_post also checks the origin and the form's token. Views are built from
// load_overview, while most changes go to the store and end in a 303 redirect, so that reloading
// does not repeat them. Apart from the requests, a background thread removes expired results every
// hour.
constexpr const char* cookie_name = "leraar_sessie";

std::string escape(std::string_view text) { return html_escape(text); }

// Form fields of a urlencoded body.
http::params form_of(const http::request& req) { return http::parse_query(req.body); }

// A missing field and an empty one both come back as an empty string, so the handlers cannot tell
// them apart and treat both as not filled in.
std::string field(const http::params& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// CRYPTO_memcmp takes equally long wherever the first difference is, so the time does not tell how
// much of a guess was right. It reads the same number of bytes from both, hence the length test
// first. Two empty values do not match, so a form without a token cannot pass against an empty
// one.
bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string page(const std::string& title, const std::string& body) { return html_page(title, body); }

// Holds the routes and what they share, the store and the live hub. The handlers capture this, so
// the object must stay alive, at the same address, for as long as the router can call them.
class teacher_site {
public:
    explicit teacher_site(storage& store) : store_(store), hub_(store) {}

    void add(http::router& http) {
        add_live_board(http);
        http.get("/leraar/stijl.css", [](const http::request&, http::response& res) {
            res.set_content(teacher_style_sheet, "text/css; charset=utf-8");
        });
        http.get("/leraar", [this](const http::request& req, http::response& res) { overview(req, res); });
        http.get("/leraar/", [](const http::request&, http::response& res) { res.set_redirect("/leraar", 303); });
        http.post("/leraar/inloggen", [this](const http::request& req, http::response& res) { sign_in(req, res); });
        http.post("/leraar/uitloggen", [this](const http::request& req, http::response& res) {
            // Signing out is a form post with a token, so a mere link cannot do it. The session is
            // ended in the store as well as in the browser: clearing only the cookie would leave
            // the id usable until it expires.
            with_post(req, res, [&](const session_row& s, const http::params&) {
                store_.end_session(s.id_hash);
                res.set_header("Set-Cookie", cookie(req, "", 0));
                res.set_redirect("/leraar", 303);
            });
        });
        // The route lets only 32 lower-case hex digits through as an id. certificate looks it up
        // among the session's own class, so an id from another class gives the same 404 as one
        // that does not exist.
        http.get(R"(/leraar/afleiding/([0-9a-f]{32}))", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) { certificate(s, req.matches[1], res); });
        });
        // A download of the class for the dates asked: its file's name, type and contents.
        const auto download = [this](const char* file, const char* type, std::string (*build)(const class_overview&)) {
            // The returned handler copies file, type and build, because it runs long after this
            // call has returned. The inner lambda may use references, as with_get calls it before
            // the request ends.
            return [this, file, type, build](const http::request& req, http::response& res) {
                with_get(req, res, [&](const session_row& s) {
                    const auto cls = store_.find_class(s.class_code);
                    date_range range;
                    // read_range has then already written the refusal. The download headers are
                    // set only after it, so that the browser shows the error page instead of
                    // saving it as a file.
                    if (!read_range(req, res, range)) return;
                    // The extension follows from the start of the type, as the type also carries a
                    // charset: "text/csv; charset=utf-8" gives csv and anything else json.
                    res.set_header("Content-Disposition",
                                   std::string("attachment; filename=\"") + file + "-" + s.class_code + "." +
                                       (std::string_view(type).starts_with("text/csv") ? "csv" : "json") + "\"");
                    res.set_content(build(load_overview(store_, *cls, range)), type);
                });
            };
        };
        http.get("/leraar/uitslagen.csv", download("uitslagen", "text/csv; charset=utf-8", overview_csv));
        http.get("/leraar/antwoorden.csv", download("antwoorden", "text/csv; charset=utf-8", answers_csv));
        http.get("/leraar/uitslagen.json",
                 download("uitslagen", "application/json; charset=utf-8", overview_json));
        http.get("/leraar/leerling", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const auto cls = store_.find_class(s.class_code);
                const class_overview pupil =
                    pupil_overview(load_overview(store_, *cls), pupil_key(req.param_value("naam")));
                // The name in the address is reduced to its key, so any spelling with the same key
                // finds the pupil. No pupil_summary means that nothing is kept under that key.
                if (pupil.pupils.empty()) {
                    res.status = 404;
                    return message_page(res, "Niet gevonden", "Van deze leerling is (nu) niets bewaard in deze klas.");
                }
                res.set_content(pupil_page(pupil, context(s, req)), "text/html; charset=utf-8");
            });
        });
        http.get(R"(/leraar/spel/([0-9a-f]{32}))", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const auto cls = store_.find_class(s.class_code);
                const class_overview o = load_overview(store_, *cls);
                // Searches by index because game_page needs the position, with which it can find
                // the answers next to the game. Only this class's games are looked through.
                for (std::size_t i = 0; i < o.games.size(); ++i)
                    if (o.games[i].ticket == req.matches[1])
                        return res.set_content(game_page(o, i, context(s, req)), "text/html; charset=utf-8");
                res.status = 404;
                message_page(res, "Niet gevonden", "Dit spel bestaat niet (meer) in deze klas.");
            });
        });
        // The GET only shows what will disappear; the POST on the same path does it, and only with
        // bevestigd set to ja. Opening or reloading the address changes nothing.
        http.get("/leraar/lijst-herstellen", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                std::string going;
                for (const list_entry& e : store_.class_list(s.class_code)) {
                    // Cuts the blanks at the end of a name. For "Anna" followed by blanks the last
                    // other character is at 3, so 4 characters stay. A name of blanks alone gives
                    // npos, which plus one wraps to 0 and leaves an empty text.
                    const std::string shown = e.name.substr(0, e.name.find_last_not_of(' ') + 1);
                    going += "<li>" + escape(shown) + " (" + std::to_string(e.score) + ")</li>";
                }
                // The text goes to confirm as HTML, so whatever comes from a pupil has to be
                // escaped before it is joined in, as the names above are.
                confirm(res, s, "De toplijst herstellen",
                        "<p>Deze tien plaatsen van de toplijst gaan weg; de toplijst wordt weer de standaardlijst. "
                        "De uitslagen blijven bewaard.</p><ol id=\"verdwijnt\">" + going + "</ol>",
                        "/leraar/lijst-herstellen", "", "Ja, herstel de toplijst");
            });
        });
        http.post("/leraar/lijst-herstellen", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                if (field(f, "bevestigd") != "ja") return res.set_redirect("/leraar", 303);
                store_.reset_list(s.class_code, default_list());
                // The word after gedaan picks one of the fixed notices in overview; the notice
                // itself does not travel in the address.
                res.set_redirect("/leraar?gedaan=lijst", 303);
            });
        });
        http.get("/leraar/wis-leerling", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const std::string name = req.param_value("naam");
                // A name that leaves no key identifies no pupil, so there is nothing to confirm.
                if (pupil_key(name).empty()) return res.set_redirect("/leraar", 303);
                const auto cls = store_.find_class(s.class_code);
                // Loaded without a date range, since the erasing is not limited to a period and
                // the counts shown have to cover everything kept.
                const class_overview all = load_overview(store_, *cls);
                const class_overview pupil = pupil_overview(all, pupil_key(name));
                erased_counts going;
                // Shows the latest spelling. A pupil who has nothing left but a place in the
                // high-score list is not in pupils, and then the name as typed is used.
                going.name = pupil.pupils.empty() ? name : pupil.pupils.front().name;
                going.games = static_cast<int>(pupil.games.size());
                going.derivations = static_cast<int>(pupil.derivations.size());
                going.practice = static_cast<int>(pupil.practice.size());
                // Counted from the class overview, as pupil_overview leaves its own list empty.
                for (const list_entry& e : all.list)
                    if (pupil_key(e.name) == pupil_key(name)) ++going.list_entries;
                const std::string counted = erased_text(going, name);
                confirm(res, s, "Alles van een leerling wissen",
                        "<p id=\"verdwijnt\">Alle spellen, oefeningen, afleidingen en plaatsen in de toplijst van <strong>" +
                            escape(going.name) + "</strong> worden gewist, onder elke schrijfwijze van de naam: " +
                            escape(counted.substr(counted.find(": ") + 2)) +
                            ". Dit kan niet ongedaan worden gemaakt.</p>",
                        "/leraar/wis-leerling", going.name, "Ja, wis alles van " + going.name);
            });
        });
        http.post("/leraar/wis-leerling", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                const std::string name = field(f, "naam");
                // Tested again here because a POST can arrive without the confirmation page having
                // been opened.
                if (field(f, "bevestigd") != "ja" || pupil_key(name).empty()) return res.set_redirect("/leraar", 303);
                // refill_list goes along as a function, so that the store can fill the places that
                // come free in the high-score list with default entries.
                const erased_counts erased = store_.erase_pupil(s.class_code, name, refill_list);
                // The message rides on the redirect, signed with the session's token, so no link from
                // elsewhere can make the page say that something was erased.
                const std::string said = erased_text(erased, name);
                // overview works out the same 32 characters from the session's token and the text,
                // and shows the text only if they match. A message from an earlier session fails
                // that test too, as each sign-in makes a new token.
                res.set_redirect("/leraar?gewist=" + percent_encoded(said) +
                                     "&teken=" + digest_hex(s.csrf_token + said).substr(0, 32),
                                 303);
            });
        });
        // An unwitnessed game into the list, or all of them in the order handed in.
        http.post("/leraar/goedkeuren", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                // Either one ticket or the word alle. Games that are not waiting are skipped, so
                // sending the same form twice does not enter a game twice.
                const std::string ticket = field(f, "ticket");
                int approved = 0;
                for (const game_result& g : store_.results(s.class_code)) {
                    if (!g.waiting || (ticket != "alle" && g.ticket != ticket)) continue;
                    // Only a game that the store reports as entered is counted and announced; with
                    // any other outcome the loop goes on to the next game.
                    const hand_in_outcome outcome = store_.approve_game(s.class_code, g.ticket);
                    if (outcome.what != hand_in_outcome::status::entered) continue;
                    ++approved;
                    // The boards' list changes with it.
                    try {
                        // An event that cannot be stored is dropped on purpose: the approval has
                        // already been made, and a failure here must not stop the remaining games
                        // or turn the answer into an error.
                        store_.add_live_event({0, s.class_code,
                                               handed_in_event(live_player(g.ticket), g.name, g.score, outcome.place,
                                                               false, !g.race.empty(), outcome.list),
                                               clock_now()});
                    } catch (const std::exception&) {
                    }
                }
                res.set_redirect(approved ? "/leraar?gedaan=goedgekeurd" : "/leraar", 303);
            });
        });
        // The class race: started with a fresh seed, ended by the teacher.
        http.post("/leraar/wedstrijd", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                const std::string what = field(f, "actie");
                // The last field is the moment of ending, and 0 there marks a race that is
                // running, which live_standing and the JSON export test for. Any other value of
                // actie changes nothing and only leads back to the page.
                if (what == "start") store_.start_race({new_key(), s.class_code, new_seed(), clock_now(), 0});
                else if (what == "einde") store_.end_race(s.class_code, clock_now());
                res.set_redirect("/leraar#wedstrijd", 303);
            });
        });
        http.post("/leraar/live-controle", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                // Anything but ja switches it off, a missing field included, so a form that leaves
                // the field out turns the setting off.
                store_.set_allow_unwitnessed(s.class_code, field(f, "toelaten") == "ja");
                res.set_redirect("/leraar?gedaan=live", 303);
            });
        });
        http.post("/leraar/bewaartermijn", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                const std::string days = field(f, "dagen");
                int value = 0;
                // Only digits, and at most four, so stoi can neither throw nor overflow. "0030"
                // reads as 30, while "12x", "1.5" and "-5" are refused; 0 passes this test but not
                // the next.
                const bool number = !days.empty() && days.size() <= 4 && days.find_first_not_of("0123456789") == std::string::npos;
                if (number) value = std::stoi(days);
                if (!number || value < 1 || value > max_keep_days) {
                    res.status = 400;
                    return message_page(res, "Bewaartermijn niet veranderd",
                                        "De bewaartermijn moet een geheel aantal dagen zijn, van 1 tot " +
                                            std::to_string(max_keep_days) + ".");
                }
                store_.set_keep_days(s.class_code, value);
                // Applies a shorter term at once instead of at the next hourly sweep. The new term
                // has to be stored first, or this pass would still go by the old one.
                store_.remove_expired(clock_now());
                res.set_redirect("/leraar?gedaan=termijn", 303);
            });
        });
        http.get("/leraar/nieuwe-sleutel", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                confirm(res, s, "Een nieuwe sleutel maken",
                        "<p id=\"verdwijnt\">De huidige sleutel van klas " + escape(s.class_code) +
                            " gaat verloren: hij werkt daarna niet meer, en iedereen die met de oude sleutel is "
                            "ingelogd, ook u, wordt uitgelogd. De uitslagen blijven bewaard.</p>",
                        "/leraar/nieuwe-sleutel", "", "Ja, maak een nieuwe sleutel");
            });
        });
        http.post("/leraar/nieuwe-sleutel", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                if (field(f, "bevestigd") != "ja") return res.set_redirect("/leraar", 303);
                // Only the hash goes to the store, so this answer is the one chance to show the
                // key. That is why the page is sent directly: after a redirect the key would be
                // gone.
                const std::string key = new_key();
                store_.replace_key(s.class_code, hash_key(key));
                // Clears the cookie in the same answer, since the teacher has to sign in again
                // with the new key.
                res.set_header("Set-Cookie", cookie(req, "", 0));
                res.set_content(page("Nieuwe sleutel",
                                     "<h1>Nieuwe sleutel</h1><p>De nieuwe sleutel van klas " + escape(s.class_code) +
                                         " is:</p><p class=\"sleutel\">" + grouped_key(key) +
                                         "</p><p>Bewaar hem goed: hij wordt maar één keer getoond. De oude sleutel "
                                         "werkt niet meer. Bij het inloggen mogen de streepjes en spaties weg.</p><p><a href=\"/leraar\">Opnieuw inloggen</a></p>"),
                                "text/html; charset=utf-8");
            });
        });
    }

private:
    // The live board for the projector: the page, its own script and style, the class as it
    // stands now, and the stream of its events. Only the signed-in teacher's class.
    void add_live_board(http::router& http) {
        // The script and the style sheet are served without a session, as they hold nothing of a
        // class; what the script reads does ask for one.
        http.get("/leraar/live.js", [](const http::request&, http::response& res) {
            res.set_content(live_board_script, "text/javascript; charset=utf-8");
        });
        http.get("/leraar/live.css", [](const http::request&, http::response& res) {
            res.set_content(live_board_style, "text/css; charset=utf-8");
        });
        http.get("/leraar/live", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const auto cls = store_.find_class(s.class_code);
                res.set_content(live_board_page(cls->name), "text/html; charset=utf-8");
                // Its script reads the stream and the standing from this origin, nothing else.
                res.set_header("Content-Security-Policy", std::string(content_security_policy) + "; connect-src 'self'");
            });
        });
        http.get("/leraar/live/stand", [this](const http::request& req, http::response& res) {
            // Asks for the session itself instead of using with_get: a script needs a status and
            // JSON, where a redirect would hand it the HTML of the sign-in page.
            const auto s = session_of(req);
            if (!s) {
                res.status = 403;
                return res.set_content(R"({"fout":"Niet ingelogd."})", "application/json; charset=utf-8");
            }
            res.set_content(live_standing(s->class_code), "application/json; charset=utf-8");
        });
        http.get("/leraar/live/stroom", [this](const http::request& req, http::response& res) {
            const auto s = session_of(req);
            if (!s) {
                res.status = 403;
                return res.set_content("Niet ingelogd.", "text/plain; charset=utf-8");
            }
            // Shared between the hub and the response, so the hub can go on writing events to it
            // after this handler has returned.
            auto stream = std::make_shared<http::event_stream>();
            // A first line at once: some browsers call the stream open only when bytes come.
            stream->comment("verbonden");
            // Joined only after the first line was written, so that no event can come before it.
            hub_.add_board(s->class_code, stream);
            res.stream = stream;
        });
    }

    // Who plays now (each game's last progress, unless it was handed in since), the list, and
    // the running race's ranking.
    std::string live_standing(const std::string& class_code) {
        using json = nlohmann::json;
        std::map<std::string, json> playing;
        std::vector<std::string> order;
        // Looks back 30 minutes, 30 * 60'000 = 1,800,000 ms, so a game that has been silent for
        // longer drops off the board. For each player a later event replaces the earlier one.
        for (const live_event& e : store_.live_events_since(class_code, clock_now() - 30 * 60'000)) {
            json data = json::parse(e.data_json, nullptr, false);
            // An event that is no JSON object is passed over, so one damaged row does not cost the
            // board its standing.
            if (!data.is_object()) continue;
            const std::string player = data.value("speler", "");
            // A game that was handed in or refused is over, so its player leaves the board.
            if (const std::string kind = data.value("soort", ""); kind == "ingeleverd" || kind == "geweigerd") {
                playing.erase(player);
                continue;
            }
            if (!playing.contains(player)) order.push_back(player);
            playing[player] = std::move(data);
        }
        json players = json::array();
        for (const std::string& p : order)
            if (const auto found = playing.find(p); found != playing.end()) players.push_back(found->second);
        json list = json::array();
        for (const list_entry& e : store_.class_list(class_code)) list.push_back({{"naam", e.name}, {"score", e.score}});
        // null says that no race is running, and an empty array that one is running but nobody has
        // a place yet; the two must stay apart for a reader of the standing.
        json race = nullptr;
        const std::vector<race_row> races = store_.races(class_code);
        // Only the last race can be the running one here, as the store gives them in the order in
        // which they started.
        if (!races.empty() && races.back().ended == 0) {
            race = json::array();
            for (const race_place& p : rank_race(races.back().id, store_.results(class_code)))
                race.push_back({{"naam", p.name}, {"score", p.score}});
        }
        return json{{"spelers", players}, {"toplijst", list}, {"wedstrijd", race}}.dump();
    }

    // Behind the trusted proxy the client is its last forwarded address (the HTTP layer's peer).
    static std::string client_address(const http::request& req) { return req.peer; }

    // The header counts only when the request came through the trusted proxy, because any client
    // can send it. A direct connection is taken as plain http. Both the Secure flag of the cookie
    // and the origin expected in same_origin follow from this.
    static bool over_https(const http::request& req) {
        return req.via_trusted_proxy && req.header_value("X-Forwarded-Proto") == "https";
    }

    // Max-Age is in seconds, hence the division. A life of 0 makes the browser drop the cookie,
    // which works only because the name and path are the same as when it was set. Secure is left
    // out over plain http, where browsers would otherwise not send the cookie back. The id is
    // joined in as it is, so it must be free of separators; callers pass a new_key or nothing.
    std::string cookie(const http::request& req, const std::string& id, millis life_ms) const {
        return std::string(cookie_name) + "=" + id + "; Path=/leraar; Max-Age=" + std::to_string(life_ms / 1000) +
               "; HttpOnly; SameSite=Strict" + (over_https(req) ? "; Secure" : "");
    }

    // Finds the session for a request, or nothing if there is no valid one. The store is asked for
    // the digest of the id and not for the id itself, the same form in which sign_in keeps it.
    std::optional<session_row> session_of(const http::request& req) {
        const std::string cookies = req.header_value("Cookie");
        const std::string prefix = std::string(cookie_name) + "=";
        std::size_t at = 0;
        // Goes through the header one cookie at a time. In "a=1; leraar_sessie=..." the first part
        // ends at 3, then the semicolon and blank are skipped and the next part starts at 5.
        // Without a further semicolon find gives npos, which min brings back to the end of the
        // text.
        while (at < cookies.size()) {
            while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
            const std::size_t end = std::min(cookies.find(';', at), cookies.size());
            const std::string_view one(cookies.data() + at, end - at);
            if (one.starts_with(prefix)) {
                const std::string id(one.substr(prefix.size()));
                // The first cookie of this name decides: if it is not 32 lower-case hex digits the
                // request counts as signed out, and later ones are not tried.
                if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
                auto found = store_.find_session(digest_hex(id), clock_now());
                // A session whose class is gone, or whose key changed, ends too.
                if (found && !store_.find_class(found->class_code)) return std::nullopt;
                return found;
            }
            at = end;
        }
        return std::nullopt;
    }

    // A form from another site, or a script there, never acts: its Origin differs from ours.
    bool same_origin(const http::request& req) const {
        // Refuses what the browser itself marks as coming from another site. A request without an
        // Origin header is let through, since not every client sends one; for with_post the form's
        // token still has to match then.
        if (req.header_value("Sec-Fetch-Site") == "cross-site") return false;
        if (!req.has_header("Origin")) return true;
        // Built from the Host header, which like Origin carries a port that is not the default.
        // The scheme comes from over_https, so behind a proxy this works only if the proxy is
        // trusted and passes the protocol on.
        const std::string expected = std::string(over_https(req) ? "https" : "http") + "://" + req.header_value("Host");
        return req.header_value("Origin") == expected;
    }

    // Runs the handler for a signed-in teacher only; others go to /leraar, which shows the sign-in
    // page. The handlers read find_class without a test because session_of has looked that class
    // up first.
    template <class handler>
    void with_get(const http::request& req, http::response& res, handler&& then) {
        const auto s = session_of(req);
        if (!s) return res.set_redirect("/leraar", 303);
        then(*s);
    }

    // For requests that change something. The session comes first, because the token to compare
    // with is kept in it, and the handler runs only after all tests have passed. A refusal is a
    // 403 page and not a redirect, so that the teacher sees that nothing was done. The parsed
    // fields are handed on, which spares the handlers a second parse.
    template <class handler>
    void with_post(const http::request& req, http::response& res, handler&& then) {
        const auto s = session_of(req);
        const http::params fields = form_of(req);
        if (!s) {
            res.status = 403;
            return message_page(res, "Niet ingelogd", "U bent niet (meer) ingelogd. Log opnieuw in.");
        }
        if (!same_origin(req) || !same_secret(field(fields, "csrf"), s->csrf_token)) {
            res.status = 403;
            return message_page(res, "Geweigerd", "Dit verzoek kwam niet van deze pagina en is niet uitgevoerd.");
        }
        then(*s, fields);
    }

    // Escapes both texts, so callers pass plain text and no HTML.
    void message_page(http::response& res, const std::string& title, const std::string& text) {
        res.set_content(page(title, "<h1>" + escape(title) + "</h1><p class=\"fout\">" + escape(text) +
                                        "</p><p><a href=\"/leraar\">Terug</a></p>"),
                        "text/html; charset=utf-8");
    }

    // Puts the session's token into the form, without which with_post would refuse it. what_html
    // is passed on as HTML, so the caller must have escaped what it holds.
    void confirm(http::response& res, const session_row& s, const std::string& title, const std::string& what_html,
                 const std::string& action, const std::string& name, const std::string& button_text) {
        res.set_content(confirm_page({s.csrf_token, "", ""}, title, what_html, action, name, button_text),
                        "text/html; charset=utf-8");
    }

    void sign_in_page(http::response& res, const std::string& error, const std::string& class_code = "") {
        res.set_content(sign_in_page_html(error, class_code), "text/html; charset=utf-8");
    }

    // The sort order comes from the address and is cut to 40 characters. Callers that have
    // something to report fill in the notice afterwards.
    static view_context context(const session_row& s, const http::request& req) {
        return {s.csrf_token, req.param_value("sorteer").substr(0, 40), ""};
    }

    // The date range of an export from ?van= and ?tot= (both optional, "tot" up to and including);
    // false, with the page that refuses it, for a date that is none.
    bool read_range(const http::request& req, http::response& res, date_range& range) {
        const std::string from = req.param_value("van"), to = req.param_value("tot");
        // A date that cannot be read leaves the bound empty, which looks like no bound at all. The
        // test further down therefore compares with the text that was given, or a typing error
        // would quietly export everything.
        if (!from.empty()) range.from = parse_day(from);
        // The end day is included, so the bound becomes the next day's midnight. 36 hours after
        // midnight is around noon of the next day, also when the clock changes and a day has 23 or
        // 25 hours. For 24-12-2026 that is 25-12 at 12:00, and writing and reading the date cuts
        // it to 25-12 at 00:00.
        if (!to.empty())
            if (const auto day = parse_day(to)) range.to = parse_day(dutch_date(*day + 36LL * 3600 * 1000));
        // The same day twice is a valid period of one day, as the end has moved up by a day. With
        // 24-12 as the first date and 23-12 as the last, both bounds fall on 24-12 at 00:00 and
        // the period is refused.
        if ((!from.empty() && !range.from) || (!to.empty() && !range.to) ||
            (range.from && range.to && *range.to <= *range.from)) {
            res.status = 400;
            message_page(res, "Geen geldige periode",
                         "Geef de periode als twee datums (jjjj-mm-dd of dd-mm-jjjj), de eerste niet na de tweede.");
            return false;
        }
        return true;
    }

    void sign_in(const http::request& req, http::response& res) {
        const http::params fields = form_of(req);
        // There is no session yet and so no token to compare; the origin is what is tested here,
        // before the key is looked at.
        if (!same_origin(req)) {
            res.status = 403;
            return sign_in_page(res, "Dit verzoek kwam niet van deze pagina.");
        }
        const millis now = clock_now();
        // The key is shown in groups of four; typed with or without the dashes and blanks.
        const teacher_key_check checked = check_teacher_key(store_, field(fields, "klascode"),
                                                            typed_key(field(fields, "sleutel")), client_address(req), now);
        if (!checked.cls) {
            res.status = checked.status;
            if (checked.retry_after > 0) res.set_header("Retry-After", std::to_string(checked.retry_after));
            // With a 403 the class code is filled in again, so that only the key has to be
            // retyped: in its normal form if it has one, and otherwise the first 20 characters as
            // typed.
            const auto code = normalise_class_code(field(fields, "klascode"));
            return sign_in_page(res, checked.reason,
                                checked.status == 403 ? code.value_or(field(fields, "klascode").substr(0, 20)) : "");
        }
        const class_row* cls = &*checked.cls;
        // The id itself goes only into the cookie, while the store gets its digest. The second
        // new_key is the token for this session's forms, separate from the id because it is
        // written into the pages.
        const std::string id = new_key();
        store_.add_session({digest_hex(id), cls->code, new_key(), now + session_life_ms});
        // The cookie gets the same life as the session in the store, so the two run out together.
        res.set_header("Set-Cookie", cookie(req, id, session_life_ms));
        res.set_redirect("/leraar", 303);
    }

    // The page the other handlers lead back to. Without a session it shows the sign-in form
    // itself, as a redirect to /leraar would lead here again.
    void overview(const http::request& req, http::response& res) {
        const auto s = session_of(req);
        if (!s) return sign_in_page(res, "");
        const auto cls = store_.find_class(s->class_code);
        view_context c = context(*s, req);
        const std::string done = req.param_value("gedaan");
        // The fixed notices go first, and only an unknown or missing word leads to the text of an
        // erasure. That text is shown only if it has the expected opening, is at most 200 bytes
        // long and carries the matching teken.
        if (done == "lijst") c.notice = "De toplijst is hersteld naar de standaardlijst.";
        else if (done == "termijn") c.notice = "De bewaartermijn is opgeslagen.";
        else if (done == "goedgekeurd") c.notice = "Goedgekeurd: het spel staat nu in de toplijst als de score hoog genoeg is.";
        else if (done == "live") c.notice = "De instelling voor de live-controle is opgeslagen.";
        else if (const std::string erased = req.param_value("gewist");
                 erased.starts_with("gewist van ") && erased.size() <= 200 &&
                 same_secret(req.param_value("teken"), digest_hex(s->csrf_token + erased).substr(0, 32)))
            c.notice = erased + ".";
        res.set_content(overview_page(load_overview(store_, *cls), c), "text/html; charset=utf-8");
    }

    void certificate(const session_row& s, const std::string& id, http::response& res) {
        const auto cls = store_.find_class(s.class_code);
        for (const derivation_row& d : store_.derivations(s.class_code)) {
            if (d.id != id) continue;
            std::string lines;
            // A printout that is no JSON array gives a certificate with an empty printout, and an
            // element that is no string is left out. Each line is escaped on its own, before the
            // line break is added.
            const auto printout = nlohmann::json::parse(d.printout_json, nullptr, false);
            if (printout.is_array())
                for (const auto& line : printout)
                    if (line.is_string()) lines += escape(line.get<std::string>()) + "\n";
            // This is joined as HTML, so the class and the pupil's name are escaped here. The id
            // goes in as it is: it equals the one from the route, which consists of hex digits
            // only.
            const std::string b =
                "<nav class=\"geen-afdruk\"><a href=\"/leraar\">Terug naar de klas</a></nav><div class=\"certificaat\">"
                "<h1>Certificaat: afleiding van de abc-formule</h1>"
                "<p>Klas: " + escape(cls->name) + " (" + escape(cls->code) + "), leerling: <strong>" + escape(d.name) +
                "</strong></p><pre class=\"afdruk\">" + lines +
                "</pre><p id=\"datum\">Ingeleverd op " + dutch_date(d.handed_in) + " om " + dutch_time(d.handed_in) +
                ".</p><p id=\"controle\">Controle door de klasserver: de opname is bij het inleveren opnieuw afgespeeld; "
                "alle elf stappen zijn zonder fout gekozen. Kenmerk " + d.id + ".</p></div>";
            return res.set_content(page("Certificaat van " + d.name, b), "text/html; charset=utf-8");
        }
        res.status = 404;
        message_page(res, "Niet gevonden", "Deze afleiding bestaat niet (meer) in deze klas.");
    }

    // A reference, so the store has to outlive the site and with it the hub, which was given the
    // same store.
    storage& store_;
    live_hub hub_;
};

}  // namespace

// The caller has to keep the returned pointer for as long as the router serves requests, because
// the handlers hold only a plain this. Although the type is void, shared_ptr remembers how to
// destroy the teacher_site.
std::shared_ptr<void> add_teacher_routes(http::router& http, storage& store) {
    auto site = std::make_shared<teacher_site>(store);
    site->add(http);
    return site;
}

namespace {

// Catches the failure and only reports it. In the sweeper's thread an exception that got out would
// end the whole program, and the next pass tries again anyway.
void sweep(storage& store) {
    try {
        store.remove_expired(clock_now());
    } catch (const std::exception& failed) {
        std::fprintf(stderr, "klasserver: oude uitslagen niet verwijderd: %s\n", failed.what());
    }
}

}  // namespace

expiry_sweeper::expiry_sweeper(storage& store) : store_(store) {
    // The first pass before the server answers anyone: nothing past its time is ever shown.
    sweep(store_);
    // wait_for returns false when the hour has passed without a stop, and then a sweep follows;
    // true ends the loop. The lock is released during the sweep, so the destructor can set
    // stopping_ meanwhile. The wait tests stopping_ before it sleeps, so a stop that came during a
    // sweep is not missed for an hour.
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::hours(1), [this] { return stopping_; })) {
            lock.unlock();
            sweep(store_);
            lock.lock();
        }
    });
}

expiry_sweeper::~expiry_sweeper() {
    {
        // Set under the mutex, so that the change cannot fall between the thread's test of
        // stopping_ and its going to sleep, where the wake-up would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for a sweep that is under way. The thread uses the mutex, the condition variable and
    // the store, so it must have ended before the members are destroyed.
    thread_.join();
}

}  // namespace server
