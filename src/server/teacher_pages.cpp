// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/teacher_pages.hpp"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "server/clock.hpp"
#include "server/high_scores.hpp"
#include "server/http/router.hpp"
#include "server/secrets.hpp"
#include "server/teacher_export.hpp"

namespace server {
namespace {

constexpr const char* cookie_name = "leraar_sessie";

std::string escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Form fields of a urlencoded body.
http::params form_of(const http::request& req) { return http::parse_query(req.body); }

std::string field(const http::params& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

const char* const style_sheet = R"(body{font-family:sans-serif;margin:1.5em auto;max-width:60em;padding:0 1em;color:#111}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #999;padding:.2em .6em;text-align:left}
td.getal{text-align:right}.melding{background:#e6f4e6;border:1px solid #7a7;padding:.5em}
.fout{background:#fbe6e6;border:1px solid #c77;padding:.5em}
form.inline{display:inline}label{display:block;margin:.4em 0}
pre.afdruk{font-family:monospace;font-size:11pt;line-height:1.15;border:1px solid #999;padding:.5em;overflow-x:auto}
.sleutel{font-family:monospace;font-size:1.3em}
@media print{nav,form,.geen-afdruk{display:none}body{margin:0;max-width:none}pre.afdruk{border:none}}
)";

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + escape(title) + "</title><link rel=\"stylesheet\" href=\"/leraar/stijl.css\"></head><body>\n" +
           body + "\n</body></html>\n";
}

class teacher_site {
public:
    explicit teacher_site(storage& store) : store_(store) {}

    void add(http::router& http) {
        http.get("/leraar/stijl.css", [](const http::request&, http::response& res) {
            res.set_content(style_sheet, "text/css; charset=utf-8");
        });
        http.get("/leraar", [this](const http::request& req, http::response& res) { overview(req, res); });
        http.get("/leraar/", [](const http::request&, http::response& res) { res.set_redirect("/leraar", 303); });
        http.post("/leraar/inloggen", [this](const http::request& req, http::response& res) { sign_in(req, res); });
        http.post("/leraar/uitloggen", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params&) {
                store_.end_session(s.id_hash);
                res.set_header("Set-Cookie", cookie(req, "", 0));
                res.set_redirect("/leraar", 303);
            });
        });
        http.get(R"(/leraar/afleiding/([0-9a-f]{32}))", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) { certificate(s, req.matches[1], res); });
        });
        http.get("/leraar/uitslagen.csv", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const auto cls = store_.find_class(s.class_code);
                res.set_header("Content-Disposition", "attachment; filename=\"uitslagen-" + s.class_code + ".csv\"");
                res.set_content(overview_csv(load_overview(store_, *cls)), "text/csv; charset=utf-8");
            });
        });
        http.get("/leraar/uitslagen.json", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const auto cls = store_.find_class(s.class_code);
                res.set_header("Content-Disposition", "attachment; filename=\"uitslagen-" + s.class_code + ".json\"");
                res.set_content(overview_json(load_overview(store_, *cls)), "application/json; charset=utf-8");
            });
        });
        http.get("/leraar/lijst-herstellen", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                confirm(res, s, "De toplijst herstellen",
                        "<p>De toplijst van de klas wordt weer de standaardlijst. De uitslagen blijven bewaard.</p>",
                        "/leraar/lijst-herstellen", "", "Ja, herstel de toplijst");
            });
        });
        http.post("/leraar/lijst-herstellen", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                if (field(f, "bevestigd") != "ja") return res.set_redirect("/leraar", 303);
                store_.reset_list(s.class_code, default_list());
                res.set_redirect("/leraar?gedaan=lijst", 303);
            });
        });
        http.get("/leraar/wis-leerling", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                const std::string name = req.param_value("naam");
                if (name.empty()) return res.set_redirect("/leraar", 303);
                confirm(res, s, "Alles van een leerling wissen",
                        "<p>Alle spellen, afleidingen en plaatsen in de toplijst van <strong>" + escape(name) +
                            "</strong> worden gewist. Dit kan niet ongedaan worden gemaakt.</p>",
                        "/leraar/wis-leerling", name, "Ja, wis alles van " + escape(name));
            });
        });
        http.post("/leraar/wis-leerling", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                const std::string name = field(f, "naam");
                if (field(f, "bevestigd") != "ja" || name.empty()) return res.set_redirect("/leraar", 303);
                store_.erase_pupil(s.class_code, name, refill_list);
                res.set_redirect("/leraar?gedaan=gewist", 303);
            });
        });
        http.post("/leraar/bewaartermijn", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                const std::string days = field(f, "dagen");
                int value = 0;
                const bool number = !days.empty() && days.size() <= 4 && days.find_first_not_of("0123456789") == std::string::npos;
                if (number) value = std::stoi(days);
                if (!number || value < 1 || value > max_keep_days) {
                    res.status = 400;
                    return message_page(res, "Bewaartermijn niet veranderd",
                                        "De bewaartermijn moet een geheel aantal dagen zijn, van 1 tot " +
                                            std::to_string(max_keep_days) + ".");
                }
                store_.set_keep_days(s.class_code, value);
                store_.remove_expired(clock_now());
                res.set_redirect("/leraar?gedaan=termijn", 303);
            });
        });
        http.get("/leraar/nieuwe-sleutel", [this](const http::request& req, http::response& res) {
            with_get(req, res, [&](const session_row& s) {
                confirm(res, s, "Een nieuwe sleutel maken",
                        "<p>De huidige sleutel werkt daarna niet meer, en iedereen die met de oude sleutel is "
                        "ingelogd, ook u, wordt uitgelogd.</p>",
                        "/leraar/nieuwe-sleutel", "", "Ja, maak een nieuwe sleutel");
            });
        });
        http.post("/leraar/nieuwe-sleutel", [this](const http::request& req, http::response& res) {
            with_post(req, res, [&](const session_row& s, const http::params& f) {
                if (field(f, "bevestigd") != "ja") return res.set_redirect("/leraar", 303);
                const std::string key = new_key();
                store_.replace_key(s.class_code, hash_key(key));
                res.set_header("Set-Cookie", cookie(req, "", 0));
                res.set_content(page("Nieuwe sleutel",
                                     "<h1>Nieuwe sleutel</h1><p>De nieuwe sleutel van klas " + escape(s.class_code) +
                                         " is:</p><p class=\"sleutel\">" + key +
                                         "</p><p>Bewaar hem goed: hij wordt maar één keer getoond. De oude sleutel "
                                         "werkt niet meer.</p><p><a href=\"/leraar\">Opnieuw inloggen</a></p>"),
                                "text/html; charset=utf-8");
            });
        });
    }

private:
    // Behind the trusted proxy the client is its last forwarded address (the HTTP layer's peer).
    static std::string client_address(const http::request& req) { return req.peer; }

    static bool over_https(const http::request& req) {
        return req.via_trusted_proxy && req.header_value("X-Forwarded-Proto") == "https";
    }

    std::string cookie(const http::request& req, const std::string& id, millis life_ms) const {
        return std::string(cookie_name) + "=" + id + "; Path=/leraar; Max-Age=" + std::to_string(life_ms / 1000) +
               "; HttpOnly; SameSite=Strict" + (over_https(req) ? "; Secure" : "");
    }

    std::optional<session_row> session_of(const http::request& req) {
        const std::string cookies = req.header_value("Cookie");
        const std::string prefix = std::string(cookie_name) + "=";
        std::size_t at = 0;
        while (at < cookies.size()) {
            while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
            const std::size_t end = std::min(cookies.find(';', at), cookies.size());
            const std::string_view one(cookies.data() + at, end - at);
            if (one.starts_with(prefix)) {
                const std::string id(one.substr(prefix.size()));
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
        if (req.header_value("Sec-Fetch-Site") == "cross-site") return false;
        if (!req.has_header("Origin")) return true;
        const std::string expected = std::string(over_https(req) ? "https" : "http") + "://" + req.header_value("Host");
        return req.header_value("Origin") == expected;
    }

    template <class handler>
    void with_get(const http::request& req, http::response& res, handler&& then) {
        const auto s = session_of(req);
        if (!s) return res.set_redirect("/leraar", 303);
        then(*s);
    }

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

    void message_page(http::response& res, const std::string& title, const std::string& text) {
        res.set_content(page(title, "<h1>" + escape(title) + "</h1><p class=\"fout\">" + escape(text) +
                                        "</p><p><a href=\"/leraar\">Terug</a></p>"),
                        "text/html; charset=utf-8");
    }

    void confirm(http::response& res, const session_row& s, const std::string& title, const std::string& what_html,
                 const std::string& action, const std::string& name, const std::string& button_html) {
        std::string body = "<h1>" + escape(title) + "</h1>" + what_html + "<form method=\"post\" action=\"" + action +
                           "\"><input type=\"hidden\" name=\"csrf\" value=\"" + s.csrf_token + "\">";
        if (!name.empty()) body += "<input type=\"hidden\" name=\"naam\" value=\"" + escape(name) + "\">";
        body += "<button type=\"submit\" name=\"bevestigd\" value=\"ja\">" + button_html +
                "</button></form><p><a href=\"/leraar\">Nee, terug</a></p>";
        res.set_content(page(title, body), "text/html; charset=utf-8");
    }

    void sign_in_page(http::response& res, const std::string& error) {
        std::string body = "<h1>Parabolaris: inloggen voor de leraar</h1>";
        if (!error.empty()) body += "<p class=\"fout\" id=\"fout\">" + escape(error) + "</p>";
        body +=
            "<form method=\"post\" action=\"/leraar/inloggen\">"
            "<label>Klascode <input name=\"klascode\" autocomplete=\"username\" required maxlength=\"20\"></label>"
            "<label>Sleutel <input name=\"sleutel\" type=\"password\" autocomplete=\"current-password\" required "
            "maxlength=\"64\"></label><button type=\"submit\">Inloggen</button></form>";
        res.set_content(page("Inloggen voor de leraar", body), "text/html; charset=utf-8");
    }

    void sign_in(const http::request& req, http::response& res) {
        const http::params fields = form_of(req);
        if (!same_origin(req)) {
            res.status = 403;
            return sign_in_page(res, "Dit verzoek kwam niet van deze pagina.");
        }
        const millis now = clock_now();
        const millis window = now - now % wrong_key_window_ms;
        const std::string address = "leraar " + client_address(req);
        const auto code = normalise_class_code(field(fields, "klascode"));
        const std::string class_subject = "leraarklas " + code.value_or("?");
        if (store_.misses(address, window) >= max_wrong_keys_per_window ||
            (code && store_.misses(class_subject, window) >= max_wrong_keys_per_window)) {
            res.status = 429;
            const millis wait_min = (window + wrong_key_window_ms - now) / 60000 + 1;
            res.set_header("Retry-After", std::to_string((window + wrong_key_window_ms - now) / 1000 + 1));
            return sign_in_page(res, "Te veel verkeerde pogingen. Probeer het over " + std::to_string(wait_min) +
                                         (wait_min == 1 ? " minuut" : " minuten") + " opnieuw.");
        }
        const auto cls = code ? store_.find_class(*code) : std::nullopt;
        const std::string key = field(fields, "sleutel");
        // The same slow hash whether or not the class exists, so the answer tells nothing by its time.
        static const std::string no_class_hash = hash_key(new_key());
        const bool matches = key_matches(key, cls ? cls->key_hash : no_class_hash) && cls;
        if (!matches) {
            store_.count_miss(address, window);
            if (code) store_.count_miss(class_subject, window);
            res.status = 403;
            return sign_in_page(res, "De klascode of de sleutel klopt niet.");
        }
        const std::string id = new_key();
        store_.add_session({digest_hex(id), cls->code, new_key(), now + session_life_ms});
        res.set_header("Set-Cookie", cookie(req, id, session_life_ms));
        res.set_redirect("/leraar", 303);
    }

    static std::string form_button(const session_row& s, const std::string& action, const std::string& label) {
        return "<form class=\"inline\" method=\"post\" action=\"" + action +
               "\"><input type=\"hidden\" name=\"csrf\" value=\"" + s.csrf_token + "\"><button type=\"submit\">" +
               label + "</button></form>";
    }

    void overview(const http::request& req, http::response& res) {
        const auto s = session_of(req);
        if (!s) return sign_in_page(res, "");
        const auto cls = store_.find_class(s->class_code);
        const class_overview o = load_overview(store_, *cls);
        std::string b = "<nav>" + form_button(*s, "/leraar/uitloggen", "Uitloggen") + "</nav>";
        b += "<h1>" + escape(o.cls.name) + " <small>(klascode " + escape(o.cls.code) + ")</small></h1>";
        const std::string done = req.param_value("gedaan");
        if (done == "lijst") b += "<p class=\"melding\">De toplijst is hersteld naar de standaardlijst.</p>";
        else if (done == "gewist") b += "<p class=\"melding\">Alles van de leerling is gewist.</p>";
        else if (done == "termijn") b += "<p class=\"melding\">De bewaartermijn is opgeslagen.</p>";

        b += "<h2>Toplijst</h2><table id=\"toplijst\"><tr><th>Plaats</th><th>Naam</th><th>Score</th></tr>";
        for (std::size_t i = 0; i < o.list.size(); ++i)
            b += "<tr><td class=\"getal\">" + std::to_string(i + 1) + "</td><td>" + escape(o.list[i].name) +
                 "</td><td class=\"getal\">" + std::to_string(o.list[i].score) + "</td></tr>";
        b += "</table>";

        b += "<h2>Leerlingen</h2>";
        if (o.pupils.empty()) b += "<p>Nog niets ingeleverd.</p>";
        else {
            b += "<table id=\"leerlingen\"><tr><th>Naam</th><th>Spellen</th><th>Beste score</th><th>Afleiding</th><th></th></tr>";
            for (const pupil_summary& p : o.pupils)
                b += "<tr><td>" + escape(p.name) + "</td><td class=\"getal\">" + std::to_string(p.games) +
                     "</td><td class=\"getal\">" + (p.games ? std::to_string(p.best_score) : "") + "</td><td>" +
                     (p.derivation ? "gedaan" : "nog niet") + "</td><td><a href=\"/leraar/wis-leerling?naam=" +
                     escape(http::encode_query_component(p.name)) + "\">Wissen</a></td></tr>";
            b += "</table>";
        }

        b += "<h2>Spellen</h2>";
        if (o.games.empty()) b += "<p>Nog geen spellen.</p>";
        else {
            b += "<table id=\"spellen\"><tr><th>Naam</th><th>Score</th><th>Datum</th><th>Tijd</th><th>Speeltijd</th>"
                 "<th>Fouten</th><th>Foutloos</th></tr>";
            for (const game_result& g : o.games)
                b += "<tr><td>" + (g.name.empty() ? std::string("(zonder naam)") : escape(g.name)) +
                     (g.outcome == "uitgespeeld" ? "" : " (" + escape(g.outcome) + ")") +
                     "</td><td class=\"getal\">" + std::to_string(g.score) + "</td><td>" +
                     dutch_date(g.handed_in) + "</td><td>" + dutch_time(g.handed_in) + "</td><td class=\"getal\">" +
                     play_time(g.play_seconds) + "</td><td class=\"getal\">" + std::to_string(g.faults) + "</td><td>" +
                     (g.faultless ? "ja" : "nee") + "</td></tr>";
            b += "</table>";
        }

        b += "<h2>Foutloze afleidingen</h2>";
        if (o.derivations.empty()) b += "<p>Nog geen afleidingen.</p>";
        else {
            b += "<table id=\"afleidingen\"><tr><th>Naam</th><th>Datum</th><th>Tijd</th><th>Certificaat</th></tr>";
            for (const derivation_row& d : o.derivations)
                b += "<tr><td>" + escape(d.name) + "</td><td>" + dutch_date(d.handed_in) + "</td><td>" +
                     dutch_time(d.handed_in) + "</td><td><a href=\"/leraar/afleiding/" + d.id + "\">Bekijken</a></td></tr>";
            b += "</table>";
        }

        b += "<h2>Oefeningen</h2>";
        if (o.practice.empty()) b += "<p>Nog geen oefeningen.</p>";
        else {
            b += "<table id=\"oefeningen\"><tr><th>Naam</th><th>Soort</th><th>Datum</th><th>Tijd</th><th>Duur</th>"
                 "<th>Uitkomst</th></tr>";
            for (const practice_row& p : o.practice) {
                const practice_summary sum = summary_of(p);
                const std::string outcome = sum.out_of ? std::to_string(sum.right) + " van " + std::to_string(sum.out_of) + " goed"
                                                       : sum.completed ? "af" : "niet af";
                b += "<tr><td>" + (p.name.empty() ? std::string("(zonder naam)") : escape(p.name)) + "</td><td>" +
                     escape(p.kind) + "</td><td>" + dutch_date(p.handed_in) + "</td><td>" + dutch_time(p.handed_in) +
                     "</td><td class=\"getal\">" + play_time(static_cast<int>(sum.seconds)) + "</td><td>" + outcome +
                     "</td></tr>";
            }
            b += "</table>";
        }

        b += "<h2>Exporteren</h2><p><a href=\"/leraar/uitslagen.csv\" download>CSV (spreadsheet)</a> · "
             "<a href=\"/leraar/uitslagen.json\" download>JSON</a></p>";
        b += "<h2>Beheer</h2><p><a href=\"/leraar/lijst-herstellen\">Toplijst herstellen naar de standaardlijst</a></p>"
             "<form method=\"post\" action=\"/leraar/bewaartermijn\"><input type=\"hidden\" name=\"csrf\" value=\"" +
             s->csrf_token + "\"><label>Uitslagen bewaren (dagen) <input name=\"dagen\" type=\"number\" min=\"1\" max=\"" +
             std::to_string(max_keep_days) + "\" value=\"" + std::to_string(o.cls.keep_days) +
             "\"></label><button type=\"submit\">Opslaan</button></form>"
             "<p><a href=\"/leraar/nieuwe-sleutel\">Een nieuwe sleutel maken</a></p>";
        res.set_content(page(o.cls.name, b), "text/html; charset=utf-8");
    }

    void certificate(const session_row& s, const std::string& id, http::response& res) {
        const auto cls = store_.find_class(s.class_code);
        for (const derivation_row& d : store_.derivations(s.class_code)) {
            if (d.id != id) continue;
            std::string lines;
            const auto printout = nlohmann::json::parse(d.printout_json, nullptr, false);
            if (printout.is_array())
                for (const auto& line : printout)
                    if (line.is_string()) lines += escape(line.get<std::string>()) + "\n";
            const std::string b =
                "<nav class=\"geen-afdruk\"><a href=\"/leraar\">Terug naar de klas</a></nav>"
                "<h1>Certificaat: afleiding van de abc-formule</h1>"
                "<p>Klas: " + escape(cls->name) + " (" + escape(cls->code) + "), leerling: <strong>" + escape(d.name) +
                "</strong></p><pre class=\"afdruk\">" + lines +
                "</pre><p id=\"datum\">Ingeleverd op " + dutch_date(d.handed_in) + " om " + dutch_time(d.handed_in) +
                ".</p><p id=\"controle\">Controle door de klasserver: de opname is bij het inleveren opnieuw afgespeeld; "
                "alle elf stappen zijn zonder fout gekozen. Kenmerk " + d.id + ".</p>";
            return res.set_content(page("Certificaat van " + d.name, b), "text/html; charset=utf-8");
        }
        res.status = 404;
        message_page(res, "Niet gevonden", "Deze afleiding bestaat niet (meer) in deze klas.");
    }

    storage& store_;
};

}  // namespace

std::shared_ptr<void> add_teacher_routes(http::router& http, storage& store) {
    auto site = std::make_shared<teacher_site>(store);
    site->add(http);
    return site;
}

namespace {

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
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace server
