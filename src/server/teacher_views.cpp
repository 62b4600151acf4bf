// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/teacher_views.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "server/pupil_names.hpp"

namespace server {

// Builds the teacher's pages as HTML strings from records that the caller has already gathered; it
// reads no storage and keeps no state between calls. Section builders turn records into rows of
// cells, table_html sorts and renders those rows, and the page functions join the sections and
// finish through html_page. Sorting goes round through the address: a heading link writes a table
// id, column number and direction, and the next rendering finds the same form in the view context.
// Text is escaped where it enters markup, so finished fragments must be joined without escaping
// them again. The forms that post, apart from signing in, carry the session's csrf value.
const char* const teacher_style_sheet = R"(body{font-family:sans-serif;margin:1.5em auto;max-width:60em;padding:0 1em;color:#111}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #999;padding:.2em .6em;text-align:left}
th a{color:inherit}td.getal{text-align:right}.datum{white-space:nowrap}.melding{background:#e6f4e6;border:1px solid #7a7;padding:.5em}
.fout{background:#fbe6e6;border:1px solid #c77;padding:.5em}
form.inline{display:inline}label{display:block;margin:.4em 0}
button.gevaar{background:#a4001d;color:#fff;border:2px solid #5c0010;border-radius:3px;font-weight:bold;padding:.25em .8em}
button.gevaar:hover,button.gevaar:focus{background:#7a0015}
pre.afdruk{font-family:monospace;font-size:11pt;line-height:1.15;border:1px solid #999;padding:.5em;overflow-x:auto}
.sleutel{font-family:monospace;font-size:1.3em;word-spacing:.3em}
@media print{nav,form,button,.geen-afdruk{display:none}body{margin:0;max-width:none}th a{text-decoration:none}
a{color:inherit;text-decoration:none}pre.afdruk{border:none;padding:0;font-size:9pt;line-height:1.1;margin:.3em 0}
.certificaat h1{font-size:1.2em;margin:0 0 .3em}.certificaat p{margin:.3em 0}}
)";

// Works in one pass over the bytes, so the ampersand of an entity just written is not escaped a
// second time; calling it twice on the same text would show the entity itself. Both quote
// characters are replaced, which makes the result fit inside attribute values as well as between
// tags. UTF-8 sequences pass through unchanged, because their bytes never equal one of the five
// characters.
std::string html_escape(std::string_view text) {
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

// Escapes the title but inserts the body as it stands, so whoever builds the body must already
// have escaped every name and text in it. The style sheet comes from the site's own address rather
// than an inline block, which the content policy would refuse.
std::string html_page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + html_escape(title) + "</title><link rel=\"stylesheet\" href=\"/leraar/stijl.css\"></head><body>\n" +
           body + "\n</body></html>\n";
}

// Shows a key in groups of four for reading aloud or copying: "abcdefghi" becomes "abcd-efgh-i".
// The dash goes before a character whose index is a multiple of four, so there is none at the
// start or the end. typed_key takes the dashes out again.
std::string grouped_key(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += key[i];
    }
    return out;
}

// Brings a key typed by hand back to its plain form: "ABCD-ef gh" becomes "abcdefgh". Only ASCII
// capitals are lowered, by arithmetic, so the result does not depend on the locale. Other
// characters stay in, so a mistyped sign remains part of the key instead of vanishing.
std::string typed_key(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

namespace {

// Percent-encodes everything but the unreserved characters, byte by byte, so a UTF-8 "é" becomes
// %C3%A9 and a space %20. The output holds no quote, ampersand or angle bracket, which is why
// callers can put it in an href without html_escape.
std::string url_encoded(std::string_view text) {
    std::string out;
    // The byte must be unsigned: a negative char would be widened with its sign and print as eight
    // hex digits instead of two.
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Rounds to the nearest whole percent by adding half the divisor first: 2 of 3 gives (200 + 1) / 3
// = 67. When nothing was asked the text is empty, which also avoids dividing by zero.
std::string percent(const first_try_share& s) {
    if (s.asked == 0) return "";
    return std::to_string((s.first_try * 100 + s.asked / 2) / s.asked) + "%";
}
// Sorts as a number: the share in parts per million, -1 when nothing was asked.
std::string share_key(const first_try_share& s) {
    // Finer than the shown percentage, so shares that round alike still sort apart: 2 of 3 gives
    // 666666. The product is taken in long long because a million times a count soon passes the
    // range of int.
    return s.asked == 0 ? "-1" : std::to_string(static_cast<long long>(s.first_try) * 1000000 / s.asked);
}

// Keeps what is shown apart from what is compared, so that a link, a date or a percentage can sort
// by its underlying value.
struct cell {
    std::string html;
    std::string key;  // what the column sorts by; the html itself when empty
};
// The number flag does two things: it right-aligns the cells and makes the sort compare keys as
// numbers instead of as text. A column with sorts set to false gets a plain heading, and a sort
// request that names it is ignored.
struct column {
    std::string title;
    bool number = false;
    bool sorts = true;
};

// A table whose headings sort it, server-side; `query` is the rest of the page's query ("naam=...&").
std::string table_html(const std::string& id, const std::vector<column>& columns, std::vector<std::vector<cell>> rows,
                       const view_context& c, const std::string& query = "") {
    // Stays -1 unless the request names this table and a column that may be sorted; the rows then
    // keep the order in which the caller gave them.
    int sorted = -1;
    bool down = false;
    // The dash after the id belongs to the match. One page can hold several tables, and
    // "vergelijking-12-0-op" must not be taken for a request to the table "vergelijking-1".
    if (c.sort.starts_with(id + "-")) {
        // For id "spellen" and the request "spellen-2-af" the rest is "2-af": index "2", direction
        // "af", so column 2 descending.
        const std::string rest = c.sort.substr(id.size() + 1);
        const std::size_t dash = rest.find('-');
        const std::string index = rest.substr(0, dash);
        // The request comes from the address and can hold anything, so the order of these tests
        // matters. The index must be one or two digits before std::stoi sees it, which keeps that
        // call from throwing, and it must lie below the number of columns before it is used as a
        // subscript. Whatever fails leaves the table unsorted.
        if (dash != std::string::npos && !index.empty() && index.size() < 3 &&
            index.find_first_not_of("0123456789") == std::string::npos && std::stoi(index) < static_cast<int>(columns.size()) &&
            columns[static_cast<std::size_t>(std::stoi(index))].sorts && (rest.substr(dash + 1) == "op" || rest.substr(dash + 1) == "af")) {
            sorted = std::stoi(index);
            down = rest.substr(dash + 1) == "af";
        }
    }
    if (sorted >= 0) {
        const auto k = static_cast<std::size_t>(sorted);
        const bool number = columns[k].number;
        // An empty key falls back to the cell's html; if that is empty too, the comparison below
        // gets an empty string.
        const auto key_of = [&](const std::vector<cell>& row) {
            return row[k].key.empty() ? row[k].html : row[k].key;
        };
        // The sort is stable, so rows with equal keys keep the caller's order. Descending swaps
        // the comparison rather than reversing the result, so this holds in both directions.
        std::stable_sort(rows.begin(), rows.end(), [&](const std::vector<cell>& a, const std::vector<cell>& b) {
            const std::string x = key_of(a), y = key_of(b);
            bool less;
            bool greater;
            if (number) {
                // An empty value counts as lower than any real one: a pupil without games comes
                // before a best score of 0 when ascending and after it when descending.
                const double u = x.empty() ? -1e300 : std::strtod(x.c_str(), nullptr);
                const double v = y.empty() ? -1e300 : std::strtod(y.c_str(), nullptr);
                less = u < v;
                greater = v < u;
            } else {
                // Text is ordered by what pupil_key makes of it, for every text column and not
                // just for names.
                less = pupil_key(x) < pupil_key(y);
                greater = pupil_key(y) < pupil_key(x);
            }
            return down ? greater : less;
        });
    }
    std::string out = "<table id=\"" + id + "\"><thead><tr>";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const column& col = columns[i];
        if (!col.sorts) {
            out += "<th>" + html_escape(col.title) + "</th>";
            continue;
        }
        // Only the heading sorted upwards offers "af" as its next step; any other heading,
        // including one sorted downwards, offers "op". Repeated clicks on one heading therefore
        // alternate.
        const bool here = sorted == static_cast<int>(i);
        const bool next_down = here && !down;
        // A link that starts with a question mark keeps the path but replaces the whole query, so
        // the page's own parameters have to be repeated through query. The fragment brings the
        // browser back to this table after the reload.
        out += "<th" + std::string(here ? (down ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"") : "") +
               "><a href=\"?" + query + "sorteer=" + id + "-" + std::to_string(i) + (next_down ? "-af" : "-op") + "#" +
               id + "\" title=\"Sorteren op " + html_escape(col.title) + "\">" + html_escape(col.title) +
               (here ? (down ? " ▼" : " ▲") : "") + "</a></th>";
    }
    out += "</tr></thead><tbody>";
    for (const auto& row : rows) {
        out += "<tr>";
        // The cell's position selects its column, so a row may not hold more cells than there are
        // columns. The html goes in as it is, already escaped by whoever made the cell.
        for (std::size_t i = 0; i < row.size(); ++i)
            out += std::string(columns[i].number ? "<td class=\"getal\">" : "<td>") + row[i].html + "</td>";
        out += "</tr>";
    }
    return out + "</tbody></table>";
}

// Shows the escaped text but sorts on the raw one, so that entities do not influence the order.
cell text(const std::string& t) { return {html_escape(t), t}; }
cell number(long long n) { return {std::to_string(n), std::to_string(n)}; }
// A date keeps to one line: "05-01-2027" broke at its dashes in a narrow column.
cell when_cell(const std::string& shown, millis when) {
    return {"<span class=\"datum\">" + html_escape(shown) + "</span>", std::to_string(when)};
}

// Gives an empty string when there is nothing to report, so a page can add it unconditionally.
std::string notice_html(const view_context& c) {
    return c.notice.empty() ? "" : "<p class=\"melding\" id=\"melding\">" + html_escape(c.notice) + "</p>";
}

// A button to a confirmation page (GET), red: what it starts destroys something.
std::string danger_button(const std::string& action, const std::string& name, const std::string& label) {
    // Only asks for the confirmation page, so it needs no csrf value; the post that follows comes
    // from the form in confirm_page. An empty name leaves out the hidden field, as for actions on
    // the whole class.
    std::string out = "<form class=\"inline\" method=\"get\" action=\"" + action + "\">";
    if (!name.empty()) out += "<input type=\"hidden\" name=\"naam\" value=\"" + html_escape(name) + "\">";
    return out + "<button type=\"submit\" class=\"gevaar\">" + html_escape(label) + "</button></form>";
}

// Posts one game's ticket for approval; overview_page passes the word "alle" in its place for all
// waiting games. The label is inserted as markup, so it has to be fixed text or escaped
// beforehand.
std::string approve_button(const view_context& c, const std::string& ticket, const std::string& label) {
    return "<form class=\"inline\" method=\"post\" action=\"/leraar/goedkeuren\"><input type=\"hidden\" "
           "name=\"csrf\" value=\"" + c.csrf + "\"><input type=\"hidden\" name=\"ticket\" value=\"" +
           html_escape(ticket) + "\"><button type=\"submit\">" + label + "</button></form>";
}

// The action travels as the value of the submit button itself, "start" or "einde", so both uses
// share one address and one form layout.
std::string race_button(const view_context& c, const std::string& action, const std::string& label) {
    return "<form class=\"inline\" method=\"post\" action=\"/leraar/wedstrijd\"><input type=\"hidden\" "
           "name=\"csrf\" value=\"" + c.csrf + "\"><button type=\"submit\" name=\"actie\" value=\"" + action +
           "\">" + label + "</button></form>";
}

// The race: start or end it, and every race with its ranking, the latest first.
std::string race_section(const class_overview& o, const view_context& c) {
    // The number of a race is part of its table's id. These tables are written out directly,
    // without table_html, because a ranking has a fixed order.
    std::string b = "<h2 id=\"wedstrijd\">Wedstrijd</h2>";
    // An end time of 0 means that the race is still going. Only the last element is looked at, so
    // this relies on races being stored oldest first; the reversed loop below relies on the same
    // order.
    const bool running = !o.races.empty() && o.races.back().race.ended == 0;
    if (running)
        b += "<p class=\"melding\" id=\"wedstrijd-loopt\">Er loopt een wedstrijd sinds " +
             dutch_time(o.races.back().race.started) + ": wie nu een spel begint, krijgt dezelfde vergelijkingen. " +
             race_button(c, "einde", "Wedstrijd beëindigen") + "</p>";
    else
        b += "<p>Bij een wedstrijd krijgt iedereen die een spel begint dezelfde vergelijkingen. " +
             race_button(c, "start", "Wedstrijd starten") + "</p>";
    for (auto r = o.races.rbegin(); r != o.races.rend(); ++r) {
        b += "<h3>Wedstrijd " + std::to_string(r->number) + " (" + dutch_date(r->race.started) + ", " +
             dutch_time(r->race.started) + (r->race.ended ? " tot " + dutch_time(r->race.ended) : ", loopt nog") + ")</h3>";
        if (r->ranking.empty()) {
            b += "<p>Nog geen spellen in deze wedstrijd.</p>";
            continue;
        }
        b += "<table class=\"wedstrijd\" id=\"wedstrijd-" + std::to_string(r->number) +
             "\"><tr><th>Plaats</th><th>Naam</th><th>Score</th><th>Fouten</th></tr>";
        for (const race_place& p : r->ranking)
            b += "<tr><td class=\"getal\">" + std::to_string(p.place) + "</td><td>" + html_escape(p.name) +
                 "</td><td class=\"getal\">" + std::to_string(p.score) + "</td><td class=\"getal\">" +
                 std::to_string(p.faults) + "</td></tr>";
        b += "</table>";
    }
    return b;
}

std::string games_table(const class_overview& o, const view_context& c, const std::string& query) {
    std::vector<std::vector<cell>> rows;
    // Games and answers are parallel lists: answers[i] belongs to games[i], so reordering or
    // filtering one without the other would show the wrong share. Sorting happens later, on
    // finished rows, where this no longer matters.
    for (std::size_t i = 0; i < o.games.size(); ++i) {
        const game_result& g = o.games[i];
        first_try_share share;
        for (const auto& e : o.answers[i].equations)
            for (const auto& q : e.questions) {
                // Every question counts as asked, whatever its outcome; only outcome 1, right at
                // the first attempt, counts towards the share. With outcomes 1, 2, 1 and 0 the
                // share is 2 of 4, shown as 50%.
                ++share.asked;
                if (q.outcome == 1) ++share.first_try;
            }
        // A game that did not reach the list says how it ended.
        const std::string ending = g.outcome == "uitgespeeld" ? "" : " (" + html_escape(g.outcome) + ")";
        // The name cell sorts on the bare name, so the added ending does not separate games of one
        // pupil. A game without a name gets no link, since the pupil's page is found by name.
        rows.push_back({{(g.name.empty() ? std::string("(zonder naam)") : pupil_link(g.name)) + ending, g.name},
                        number(g.score),
                        when_cell(dutch_date(g.handed_in), g.handed_in),
                        text(dutch_time(g.handed_in)),
                        {play_time(g.play_seconds), std::to_string(g.play_seconds)},
                        number(g.faults),
                        text(g.faultless ? "ja" : "nee"),
                        {percent(share), share_key(share)},
                        {"<a href=\"/leraar/spel/" + g.ticket + "\">Bekijken</a>", ""},
                        // Not followed live: waiting for the teacher's approval, or let in by the class's setting.
                        {html_escape(g.witnessed ? "gevolgd" : "niet live gevolgd") +
                             (g.waiting ? " " + approve_button(c, g.ticket, "Goedkeuren") : ""),
                         g.witnessed ? "gevolgd" : g.waiting ? "niet, wacht" : "niet"}});
    }
    return table_html("spellen",
                      {{"Naam"}, {"Score", true}, {"Datum", true}, {"Tijd"}, {"Speeltijd", true}, {"Fouten", true},
                       {"Foutloos"}, {"1e poging", true}, {"Antwoorden", false, false}, {"Live", true}},
                      std::move(rows), c, query);
}

std::string derivations_table(const class_overview& o, const view_context& c, const std::string& query) {
    // The row is finished with a link to the certificate, in a column that cannot be sorted.
    std::vector<std::vector<cell>> rows;
    for (const derivation_row& d : o.derivations)
        rows.push_back({{pupil_link(d.name), d.name},
                        when_cell(dutch_date(d.handed_in), d.handed_in),
                        text(dutch_time(d.handed_in)),
                        {"<a href=\"/leraar/afleiding/" + d.id + "\">Bekijken</a>", ""}});
    return table_html("afleidingen", {{"Naam"}, {"Datum", true}, {"Tijd"}, {"Certificaat", false, false}},
                      std::move(rows), c, query);
}

std::string practice_table(const class_overview& o, const view_context& c, const std::string& query) {
    std::vector<std::vector<cell>> rows;
    for (const practice_row& p : o.practice) {
        const practice_summary sum = summary_of(p);
        // A practice with a score shows that score, such as "3 van 5 goed". When out_of is 0 there
        // is none, and the text says only whether it was completed.
        const std::string outcome = sum.out_of ? std::to_string(sum.right) + " van " + std::to_string(sum.out_of) + " goed"
                                    : sum.completed ? "af"
                                                    : "niet af";
        rows.push_back({{p.name.empty() ? std::string("(zonder naam)") : pupil_link(p.name), p.name},
                        text(p.kind),
                        when_cell(dutch_date(p.handed_in), p.handed_in),
                        text(dutch_time(p.handed_in)),
                        {play_time(static_cast<int>(sum.seconds)), std::to_string(sum.seconds)},
                        text(outcome)});
    }
    return table_html("oefeningen", {{"Naam"}, {"Soort"}, {"Datum", true}, {"Tijd"}, {"Duur", true}, {"Uitkomst"}},
                      std::move(rows), c, query);
}

// Kinds that were never asked are left out. The weakest-first order is merely the starting order:
// a sort request for this table's id overrides it in table_html. The id is a parameter because the
// class page and the pupil's page use different ones.
std::string kinds_table(const std::string& id, const class_overview& o, const view_context& c, const std::string& query,
                        bool weakest_first) {
    std::vector<std::vector<cell>> rows;
    std::vector<int> order;
    for (int k = 0; k < question_kind_count; ++k)
        if (o.kinds[static_cast<std::size_t>(k)].asked > 0) order.push_back(k);
    if (weakest_first)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Compares two fractions by cross-multiplying, without rounding: 1 of 2 against 2 of 3
            // becomes 1 * 3 < 2 * 2, so the first is weaker. Kinds with nothing asked are already
            // gone, which the comparison needs: 0 of 0 would equal everything and break the
            // ordering.
            const auto& x = o.kinds[static_cast<std::size_t>(a)];
            const auto& y = o.kinds[static_cast<std::size_t>(b)];
            return static_cast<long long>(x.first_try) * y.asked < static_cast<long long>(y.first_try) * x.asked;
        });
    for (const int k : order) {
        const first_try_share& s = o.kinds[static_cast<std::size_t>(k)];
        rows.push_back({text(question_name(static_cast<question_kind>(k))), number(s.asked), number(s.first_try),
                        {percent(s), share_key(s)}});
    }
    return table_html(id, {{"Vraag"}, {"Gesteld", true}, {"Goed bij 1e poging", true}, {"Aandeel", true}},
                      std::move(rows), c, query);
}

// Its third column counts failures where first_try counts successes, hence the subtraction: 10
// asked with 7 right at once shows 3 wrong and 70%. Places nobody filled in are skipped, and with
// no rows left a sentence replaces the table.
std::string places_table(const std::string& id, const class_overview& o, const view_context& c, const std::string& query) {
    std::vector<std::vector<cell>> rows;
    for (int k = 0; k < compose_place_count; ++k) {
        const first_try_share& s = o.places[static_cast<std::size_t>(k)];
        if (s.asked == 0) continue;
        rows.push_back({text(place_name(k)), number(s.asked), number(s.asked - s.first_try), {percent(s), share_key(s)}});
    }
    if (rows.empty()) return "<p>Nog geen formules samengesteld.</p>";
    return table_html(id, {{"Onderdeel"}, {"Spellen", true}, {"Fout bij 1e controle", true}, {"Goed bij 1e controle", true}},
                      std::move(rows), c, query);
}

}  // namespace

// The name needs two treatments: percent-encoding inside the address and HTML escaping as the
// visible text.
std::string pupil_link(const std::string& name) {
    return "<a href=\"/leraar/leerling?naam=" + url_encoded(name) + "\">" + html_escape(name) + "</a>";
}

// The sections for games, practice and the like get an empty query, since this page has no
// parameters of its own that the sort links must keep.
std::string overview_page(const class_overview& o, const view_context& c) {
    std::string b = "<nav><form class=\"inline\" method=\"post\" action=\"/leraar/uitloggen\"><input type=\"hidden\" "
                    "name=\"csrf\" value=\"" + c.csrf + "\"><button type=\"submit\">Uitloggen</button></form></nav>";
    b += "<h1>" + html_escape(o.cls.name) + " <small>(klascode " + html_escape(o.cls.code) + ")</small></h1>";
    b += notice_html(c);

    b += "<h2>Toplijst</h2><table id=\"toplijst\"><thead><tr><th>Plaats</th><th>Naam</th><th>Score</th></tr></thead><tbody>";
    // The place is simply the position plus one, so the list must arrive in ranking order; equal
    // scores still get different places here.
    for (std::size_t i = 0; i < o.list.size(); ++i)
        b += "<tr><td class=\"getal\">" + std::to_string(i + 1) + "</td><td>" + html_escape(o.list[i].name) +
             "</td><td class=\"getal\">" + std::to_string(o.list[i].score) + "</td></tr>";
    b += "</tbody></table>";

    b += "<h2>Leerlingen</h2>";
    if (o.pupils.empty()) b += "<p>Nog niets ingeleverd.</p>";
    else {
        std::vector<std::vector<cell>> rows;
        // Without games the best score stays blank, in the key too, so that it does not look like
        // a real score of 0.
        for (const pupil_summary& p : o.pupils)
            rows.push_back({{pupil_link(p.name), p.name},
                            number(p.games),
                            {p.games ? std::to_string(p.best_score) : "", p.games ? std::to_string(p.best_score) : ""},
                            text(p.derivation ? "gedaan" : "nog niet"),
                            {percent(p.answers), share_key(p.answers)},
                            when_cell(dutch_date(p.last_seen), p.last_seen),
                            {danger_button("/leraar/wis-leerling", p.name, "Wissen…"), ""}});
        b += table_html("leerlingen",
                        {{"Naam"}, {"Spellen", true}, {"Beste score", true}, {"Afleiding"}, {"1e poging", true},
                         {"Laatst ingeleverd", true}, {"", false, false}},
                        std::move(rows), c);
    }

    b += "<h2>Wat de klas goed en fout doet</h2><h3>Per soort vraag: goed bij de eerste poging</h3>";
    // The question the class gets wrong most, said at once; every kind with that same share,
    // so that one of several equal ones does not read as the only one.
    const auto share_below = [](const first_try_share& a, const first_try_share& b) {
        // The same cross-multiplication as in kinds_table. Being exact, it also serves to
        // recognise equal shares below, which rounded percentages could not do.
        return static_cast<long long>(a.first_try) * b.asked < static_cast<long long>(b.first_try) * a.asked;
    };
    int weakest = -1;
    for (int k = 0; k < question_kind_count; ++k) {
        const first_try_share& s = o.kinds[static_cast<std::size_t>(k)];
        // Kinds never asked, or always right at once, are no candidates. If nothing else remains,
        // weakest stays -1 and the sentence is left out.
        if (s.asked == 0 || s.first_try == s.asked) continue;
        if (weakest < 0 || share_below(s, o.kinds[static_cast<std::size_t>(weakest)])) weakest = k;
    }
    if (weakest >= 0) {
        const first_try_share& w = o.kinds[static_cast<std::size_t>(weakest)];
        std::vector<std::string> names;
        // A second pass collects the ties: two shares are equal when neither is below the other,
        // so 1 of 2 and 2 of 4 are both named. The weakest kind equals itself, so names holds at
        // least one entry and front() below is valid.
        for (int k = 0; k < question_kind_count; ++k) {
            const first_try_share& s = o.kinds[static_cast<std::size_t>(k)];
            if (s.asked != 0 && !share_below(s, w) && !share_below(w, s))
                names.push_back("<strong>" + html_escape(question_name(static_cast<question_kind>(k))) + "</strong>");
        }
        std::string said = names.front();
        // Puts commas between the names and "en" before the last one: "a, b en c".
        for (std::size_t i = 1; i < names.size(); ++i) said += (i + 1 == names.size() ? " en " : ", ") + names[i];
        b += "<p id=\"zwakste-vraag\">Het minst vaak goed bij de eerste poging: " + said + " (" + percent(w) + ").</p>";
    }
    b += o.games.empty() ? "<p>Nog geen spellen.</p>" : kinds_table("per-vraag", o, c, "", false);
    b += "<h3>De formule samenstellen</h3>" + places_table("formule", o, c, "");
    b += "<h3>Vaakst gemist</h3>";
    if (o.missed.empty()) b += "<p>Geen vergelijking gemist.</p>";
    else {
        std::vector<std::vector<cell>> rows;
        // Shows at most ten, taken from the front in the order given. A sort by the teacher
        // rearranges these ten and does not bring in others.
        for (std::size_t i = 0; i < o.missed.size() && i < 10; ++i)
            rows.push_back({text(o.missed[i].equation), number(o.missed[i].asked), number(o.missed[i].missed)});
        b += table_html("gemist", {{"Vergelijking"}, {"Gesteld", true}, {"Gemist", true}}, std::move(rows), c);
    }
    b += "<h3>Deze week (sinds maandag " + dutch_date(o.week_start) + ") nog niet geoefend</h3>";
    if (o.idle_this_week.empty()) b += "<p id=\"niet-geoefend\">Iedereen heeft deze week iets ingeleverd.</p>";
    else {
        b += "<ul id=\"niet-geoefend\">";
        for (const std::string& name : o.idle_this_week) b += "<li>" + pupil_link(name) + "</li>";
        b += "</ul>";
    }

    b += "<h2>Spellen</h2>";
    if (std::any_of(o.games.begin(), o.games.end(), [](const game_result& g) { return g.waiting; }))
        b += "<p id=\"wachtend\">Spellen die niet live gevolgd zijn, tellen pas voor de toplijst als u ze goedkeurt. " +
             approve_button(c, "alle", "Alle goedkeuren") + "</p>";
    b += o.games.empty() ? "<p>Nog geen spellen.</p>" : games_table(o, c, "");
    b += "<p><a href=\"/leraar/live\" id=\"live-bord\">Live bord voor de beamer</a></p>";
    b += race_section(o, c);
    b += "<h2>Foutloze afleidingen</h2>";
    b += o.derivations.empty() ? "<p>Nog geen afleidingen.</p>" : derivations_table(o, c, "");
    b += "<h2>Oefeningen</h2>";
    b += o.practice.empty() ? "<p>Nog geen oefeningen.</p>" : practice_table(o, c, "");

    // One form serves three downloads: each further button overrides the form's address with
    // formaction, so all of them send the same two dates. The whole section, management included,
    // carries the class that the print styles hide.
    b += "<section class=\"geen-afdruk\"><h2>Exporteren</h2>"
         "<form method=\"get\" action=\"/leraar/uitslagen.csv\" id=\"exporteren\">"
         "<label>Van <input type=\"date\" name=\"van\"></label><label>Tot en met <input type=\"date\" name=\"tot\"></label>"
         "<button type=\"submit\">Uitslagen (CSV)</button> "
         "<button type=\"submit\" formaction=\"/leraar/antwoorden.csv\">Antwoorden per vraag (CSV)</button> "
         "<button type=\"submit\" formaction=\"/leraar/uitslagen.json\">Alles (JSON)</button></form>"
         "<p>Zonder datums: alles wat bewaard is. <a href=\"/leraar/uitslagen.csv\" download>CSV</a> · "
         "<a href=\"/leraar/antwoorden.csv\" download>Antwoorden per vraag</a> · "
         "<a href=\"/leraar/uitslagen.json\" download>JSON</a></p>";
    // A browser sends nothing for an unticked checkbox, so switching off the admission of
    // unwitnessed games shows in the post as a missing "toelaten" field. The limits on the number
    // of days are only the browser's check on input; the upper one equals max_keep_days. The two
    // red buttons lead to a confirmation first.
    b += "<h2>Beheer</h2><p>" + danger_button("/leraar/lijst-herstellen", "", "Toplijst herstellen naar de standaardlijst…") +
         "</p><form method=\"post\" action=\"/leraar/bewaartermijn\"><input type=\"hidden\" name=\"csrf\" value=\"" + c.csrf +
         "\"><label>Uitslagen bewaren (dagen) <input name=\"dagen\" type=\"number\" min=\"1\" max=\"3650\" value=\"" +
         std::to_string(o.cls.keep_days) + "\"></label><button type=\"submit\">Opslaan</button></form>"
         "<form method=\"post\" action=\"/leraar/live-controle\"><input type=\"hidden\" name=\"csrf\" value=\"" + c.csrf +
         "\"><label><input type=\"checkbox\" name=\"toelaten\" value=\"ja\"" + (o.cls.allow_unwitnessed ? " checked" : "") +
         "> spellen zonder live-controle toelaten</label><button type=\"submit\">Opslaan</button></form><p>" +
         danger_button("/leraar/nieuwe-sleutel", "", "Een nieuwe sleutel maken…") + "</p></section>";
    return html_page(o.cls.name, b);
}

// Expects an overview narrowed to one pupil: the heading and totals come from the first entry,
// while the tables show everything the overview holds. The list of pupils must not be empty, since
// front() has no result then.
std::string pupil_page(const class_overview& o, const view_context& c) {
    const pupil_summary& p = o.pupils.front();
    // Passed to every table so that a sort link stays on this pupil. The separator is written as
    // an entity because the text lands in an href; the browser turns it back into a plain
    // ampersand.
    const std::string query = "naam=" + url_encoded(p.name) + "&amp;";
    std::string b = "<nav><a href=\"/leraar\">Terug naar de klas</a></nav>";
    b += "<h1>" + html_escape(p.name) + " <small>(" + html_escape(o.cls.name) + ")</small></h1>";
    // Each count picks its own singular or plural, and the best score and the percentage are left
    // out when there are no games or no questions behind them.
    b += "<p id=\"samenvatting\">" + std::to_string(p.games) + (p.games == 1 ? " spel" : " spellen") +
         (p.games ? ", beste score " + std::to_string(p.best_score) : "") + ", " + std::to_string(p.derivations) +
         (p.derivations == 1 ? " foutloze afleiding" : " foutloze afleidingen") + ", " +
         std::to_string(o.practice.size()) + (o.practice.size() == 1 ? " oefening" : " oefeningen") +
         (p.answers.asked ? ", " + percent(p.answers) + " van de vragen goed bij de eerste poging" : "") +
         ". Laatst ingeleverd op " + dutch_date(p.last_seen) + ".</p>";
    b += "<h2>Zwakste soorten vragen</h2>";
    // Here the weakest kinds come first, whereas the class page keeps the fixed order of the
    // kinds.
    b += p.answers.asked ? kinds_table("zwakst", o, c, query, true) : "<p>Nog geen vragen beantwoord.</p>";
    b += "<h2>De formule samenstellen</h2>" + places_table("formule", o, c, query);
    b += "<h2>Spellen</h2>";
    b += o.games.empty() ? "<p>Nog geen spellen.</p>" : games_table(o, c, query);
    b += "<h2>Foutloze afleidingen</h2>";
    b += o.derivations.empty() ? "<p>Nog geen afleidingen.</p>" : derivations_table(o, c, query);
    b += "<h2>Oefeningen</h2>";
    b += o.practice.empty() ? "<p>Nog geen oefeningen.</p>" : practice_table(o, c, query);
    b += "<section class=\"geen-afdruk\"><h2>Beheer</h2><p>" +
         danger_button("/leraar/wis-leerling", p.name, "Alles van " + p.name + " wissen…") + "</p></section>";
    return html_page(p.name, b);
}

std::string game_page(const class_overview& o, std::size_t index, const view_context& c) {
    // An index past the end gives an empty string instead of a page, which the caller can tell
    // from any real page. The same index is then used for the answers, so that list must run
    // parallel to the games.
    if (index >= o.games.size()) return "";
    const game_result& g = o.games[index];
    const game_answers& a = o.answers[index];
    std::string b = "<nav><a href=\"/leraar\">Terug naar de klas</a> · " + pupil_link(g.name) + "</nav>";
    b += "<h1>Spel van " + html_escape(g.name) + "</h1><p>Ingeleverd op " + dutch_date(g.handed_in) + " om " +
         dutch_time(g.handed_in) + "; score " + std::to_string(g.score) + ", " + std::to_string(g.faults) +
         (g.faults == 1 ? " fout" : " fouten") + ", speeltijd " + play_time(g.play_seconds) + ".</p>";
    b += "<h2>De formule samenstellen</h2>";
    if (a.formula_checks == 0) b += "<p>Niet gecontroleerd.</p>";
    else {
        std::vector<std::vector<cell>> rows;
        for (int k = 0; k < compose_place_count; ++k) {
            // Outcome 0 sorts under the key 9, so that ascending order puts it after the numbered
            // attempts instead of before the first. The questions below use the same key.
            const int right = a.formula_right[static_cast<std::size_t>(k)];
            rows.push_back({text(place_name(k)), {answer_outcome_name(right), std::to_string(right == 0 ? 9 : right)}});
        }
        b += table_html("formule", {{"Onderdeel"}, {"Goed bij", true}}, std::move(rows), c);
    }
    // Every equation gets its own table with its number in the id, counted from 1, so a sort link
    // rearranges one table and leaves the others in the order of the answers.
    for (std::size_t e = 0; e < a.equations.size(); ++e) {
        b += "<h2>Vergelijking " + std::to_string(e + 1) + ": " + html_escape(a.equations[e].equation) + "</h2>";
        std::vector<std::vector<cell>> rows;
        for (const question_answer& q : a.equations[e].questions)
            rows.push_back({text(question_name(q.kind)), {answer_outcome_name(q.outcome), std::to_string(q.outcome == 0 ? 9 : q.outcome)},
                            number(q.seconds)});
        b += table_html("vergelijking-" + std::to_string(e + 1), {{"Vraag"}, {"Uitkomst", true}, {"Tijd (s)", true}},
                        std::move(rows), c);
    }
    return html_page("Spel van " + g.name, b);
}

// Used for the first visit and again after a refusal: the error shows only when there is one, and
// the class code is filled in again. With a code already present the cursor starts in the key
// field, which itself is never refilled.
std::string sign_in_page_html(const std::string& error, const std::string& class_code) {
    std::string body = "<h1>Parabolaris: inloggen voor de leraar</h1>";
    if (!error.empty()) body += "<p class=\"fout\" id=\"fout\">" + html_escape(error) + "</p>";
    body += "<form method=\"post\" action=\"/leraar/inloggen\">"
            "<label>Klascode <input name=\"klascode\" autocomplete=\"username\" required maxlength=\"20\" value=\"" +
            html_escape(class_code) +
            "\"></label>"
            "<label>Sleutel <input name=\"sleutel\" type=\"password\" autocomplete=\"current-password\" required "
            "maxlength=\"64\"" + std::string(class_code.empty() ? "" : " autofocus") +
            "></label><button type=\"submit\">Inloggen</button></form>";
    return html_page("Inloggen voor de leraar", body);
}

// The step between a red button and the action itself: only this form posts, with the csrf value
// and "bevestigd" set to "ja" by its button. The explanation is inserted as markup, so the caller
// must escape any name in it; the title, name and button text are escaped here.
std::string confirm_page(const view_context& c, const std::string& title, const std::string& what_html,
                         const std::string& action, const std::string& name, const std::string& button_text) {
    std::string body = "<h1>" + html_escape(title) + "</h1>" + what_html + "<form method=\"post\" action=\"" + action +
                       "\"><input type=\"hidden\" name=\"csrf\" value=\"" + c.csrf + "\">";
    // Carries the pupil's name on to the action; for an action on the whole class it is empty and
    // the field is left out.
    if (!name.empty()) body += "<input type=\"hidden\" name=\"naam\" value=\"" + html_escape(name) + "\">";
    body += "<button type=\"submit\" class=\"gevaar\" name=\"bevestigd\" value=\"ja\">" + html_escape(button_text) +
            "</button></form><p><a href=\"/leraar\">Nee, terug</a></p>";
    return html_page(title, body);
}

}  // namespace server
