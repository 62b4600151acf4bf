// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/live/live_hub.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "server/pupil_names.hpp"
#include "server/secrets.hpp"
#include "server/teacher_views.hpp"

namespace server {

using json = nlohmann::json;

// The body runs after every member is built, so a delivery may start on the storage's own thread
// as soon as the listener is in place. The lambda holds a bare this, which is why the hub can be
// neither copied nor assigned.
live_hub::live_hub(storage& store) : store_(store) {
    store_.listen_live([this](const std::string& class_code, std::int64_t id) { deliver(class_code, id); });
}

// An empty function replaces the listener before boards_ and mutex_ go. With PostgreSQL the
// storage swaps it under the lock it also holds during a call, so this waits for a running deliver
// to end. The storage must therefore outlive the hub.
live_hub::~live_hub() { store_.listen_live({}); }

// The hub keeps a weak_ptr only: whoever serves the stream owns it, and a board that goes away
// needs no call to be taken off.
void live_hub::add_board(const std::string& class_code, const std::shared_ptr<http::event_stream>& board) {
    const std::lock_guard lock(mutex_);
    auto& open = boards_[class_code];
    // Clearing out here as well as in deliver matters for a class without events: a board
    // reconnecting twenty times would otherwise leave twenty dead entries behind.
    std::erase_if(open, [](const std::weak_ptr<http::event_stream>& b) {
        const auto s = b.lock();
        return !s || !s->is_open();
    });
    open.push_back(board);
}

// Counts the entries held, so a board that closed still counts until add_board or deliver clears
// its entry.
std::size_t live_hub::boards() const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [code, open] : boards_) n += open.size();
    return n;
}

// Runs in three steps: collect the class's open boards under the lock, read the event without it,
// then send. Holding mutex_ during the read or the sends would make add_board wait for the
// database or for a board. The shared_ptrs in open keep the streams alive once the lock is gone.
void live_hub::deliver(const std::string& class_code, std::int64_t id) {
    std::vector<std::shared_ptr<http::event_stream>> open;
    {
        const std::lock_guard lock(mutex_);
        const auto found = boards_.find(class_code);
        // An instance with no board for this class stops here and spares the database a read,
        // although the notification reached it.
        if (found == boards_.end()) return;
        for (const auto& b : found->second)
            if (auto s = b.lock(); s && s->is_open()) open.push_back(std::move(s));
        // With each board closed, the class's entry goes too, so the map does not grow with
        // classes nobody watches any more.
        if (open.empty()) {
            boards_.erase(found);
            return;
        }
    }
    // Read once for all the class's boards here; none of them waits on the others.
    const auto event = store_.find_live_event(id);
    // The row can be gone by now, since erasing a pupil or cleaning up deletes live events. The
    // class is compared too, so an event reaches no board of a class other than its own.
    if (!event || event->class_code != class_code) return;
    // The false makes bad JSON give a discarded value instead of an exception. That is no object,
    // so its kind becomes the empty string.
    const json data = json::parse(event->data_json, nullptr, false);
    const std::string kind = data.is_object() ? data.value("soort", "") : "";
    // The kind becomes the event's name, which the board's script listens for ("voortgang",
    // "geweigerd", "ingeleverd"). The stored text is sent as it stands, not dumped again.
    for (const auto& board : open) board->send(kind, event->data_json, std::to_string(id));
}

// Sixteen hex digits are 64 bits of the digest. The same ticket gives the same name each time,
// which is how the script finds the row that a later event updates or removes.
std::string live_player(const std::string& ticket) { return digest_hex(ticket).substr(0, 16); }

// The script uses stage as an index into its own list: 0 naam, 1 formule, 2 vergelijkingen, 3
// uitslag. The equation shows in stage 2 alone, so stage 2 with equation 3 reads "3 van 4".
std::string progress_event(const std::string& player, const std::string& name, int stage, int equation, int points,
                           int faults) {
    return json{{"soort", "voortgang"}, {"speler", player}, {"naam", name},       {"fase", stage},
                {"vergelijking", equation}, {"punten", points}, {"fouten", faults}}
        .dump();
}

std::string handed_in_event(const std::string& player, const std::string& name, int score, int place, bool waiting,
                            bool in_race, const std::vector<list_entry>& list) {
    // Made an array explicitly, so that an empty list is sent as [] and not as null, on which the
    // script's map call would fail.
    json entries = json::array();
    for (const list_entry& e : list) entries.push_back({{"naam", e.name}, {"score", e.score}});
    return json{{"soort", "ingeleverd"}, {"speler", player},   {"naam", name},        {"score", score},
                {"plaats", place},       {"wacht", waiting},   {"wedstrijd", in_race}, {"toplijst", entries}}
        .dump();
}

// Carries no name, so erasing a pupil finds this event by its player and not by who played.
std::string refused_event(const std::string& player) {
    return json{{"soort", "geweigerd"}, {"speler", player}}.dump();
}

// Takes two passes, because a game's early events may carry no name yet. The first collects the
// players that showed the pupil in any event; the second removes all events of those players. If
// player p has one event with an empty name and a later one with the pupil's, both go.
live_erasure erase_from_live_events(const std::vector<live_event>& events, const std::string& key) {
    // Compares by pupil_key, so another spelling with the same key matches as well. A missing
    // name, or one that is not a string, matches nobody.
    const auto names_pupil = [&key](const json& data) {
        const auto name = data.find("naam");
        return name != data.end() && name->is_string() && pupil_key(name->get<std::string>()) == key;
    };
    std::vector<json> parsed;
    std::set<std::string> games;  // the boards' names of the games that showed the pupil
    for (const live_event& e : events) {
        // Each event adds one entry, also when its text does not parse, so parsed[i] keeps
        // belonging to events[i] in the second pass.
        parsed.push_back(json::parse(e.data_json, nullptr, false));
        if (parsed.back().is_object() && names_pupil(parsed.back())) games.insert(parsed.back().value("speler", ""));
    }
    live_erasure out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        json& data = parsed[i];
        if (!data.is_object()) continue;
        if (games.contains(data.value("speler", ""))) {
            out.removed.push_back(events[i].id);
            continue;
        }
        const auto list = data.find("toplijst");
        if (list == data.end() || !list->is_array()) continue;
        json kept = json::array();
        for (const json& entry : *list)
            if (!entry.is_object() || !names_pupil(entry)) kept.push_back(entry);
        // A list of ten without the pupil keeps ten entries and is not reported, so the caller
        // rewrites just the events that changed.
        if (kept.size() == list->size()) continue;
        *list = std::move(kept);
        // Only the list inside data was replaced; the id, class and time stay, so the event keeps
        // its place in the order.
        out.rewritten.push_back({events[i].id, events[i].class_code, data.dump(), events[i].made});
    }
    return out;
}

// The class name is escaped at both places it enters the HTML. The ids are the ones the script
// looks up and the style names, so renaming one means changing all three. The race section starts
// hidden until a snapshot reports a race.
std::string live_board_page(const std::string& class_name) {
    return "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Live: " + html_escape(class_name) + "</title><link rel=\"stylesheet\" href=\"/leraar/live.css\">"
           "<script src=\"/leraar/live.js\" defer></script></head><body>\n"
           "<header><h1>" + html_escape(class_name) + "</h1><p id=\"verbinding\" role=\"status\">verbinden…</p></header>\n"
           "<main><section id=\"spelend\"><h2>Nu aan het spelen</h2><table id=\"spelers\"><thead><tr><th>Naam</th>"
           "<th>Fase</th><th>Vergelijking</th><th>Punten</th><th>Fouten</th></tr></thead><tbody></tbody></table>"
           "<p id=\"niemand\">Nog niemand speelt.</p></section>\n"
           "<aside><section id=\"wedstrijd\" hidden><h2>Wedstrijd</h2><ol id=\"ranglijst\"></ol></section>"
           "<section><h2>Toplijst</h2><ol id=\"toplijst\"></ol></section></aside></main>\n"
           "<p class=\"terug\"><a href=\"/leraar\">Terug naar de klas</a></p>\n</body></html>\n";
}

// The program's VGA colours: blue ground, yellow headings, cyan column heads, white text,
// light green points, light red faults; type to be read from the back of a classroom.
const char* const live_board_style =
    R"(html{background:#0000AA;color:#FFFFFF;font-family:"DejaVu Sans Mono",monospace;font-size:clamp(18px,2.4vw,48px)}
body{margin:0;padding:.6em 1em}h1,h2{color:#FFFF55;margin:.2em 0}h1{font-size:1.6em}h2{font-size:1.1em}
header{display:flex;justify-content:space-between;align-items:baseline;border-bottom:.12em solid #55FFFF}
#verbinding{color:#55FFFF;margin:0}#verbinding.weg{color:#FF5555}
main{display:flex;gap:1.5em;align-items:flex-start}#spelend{flex:3}aside{flex:2}
table{border-collapse:collapse;width:100%;font-size:.85em}th{color:#55FFFF;text-align:left;border-bottom:.08em solid #55FFFF}
td,th{padding:.15em .4em}td.getal{text-align:right}td.punten{color:#55FF55}td.fouten{color:#FF5555}
ol{margin:.2em 0;padding:0;list-style:none;counter-reset:plaats}
li{margin:.1em 0;display:flex;gap:.4em;counter-increment:plaats;overflow-wrap:anywhere}li::before{content:counter(plaats) ".";min-width:1.6em;text-align:right}
.score{color:#55FF55;margin-left:auto}
a{color:#FFFF55}.terug{font-size:.6em;margin-top:1.5em}
)";

// EventSource reconnects by itself and onopen fires each time, so the snapshot makes up for events
// missed in between. A failed snapshot leaves the board as it was. Names go in through
// textContent, so they are shown as text and not read as HTML. A race keeps each name's best: with
// 8 noted, a 6 or another 8 changes nothing and a 9 replaces it; a name not yet noted gives
// undefined, for which the comparison is false, so its score is set.
const char* const live_board_script = R"('use strict';
// The teacher's live board: a snapshot at each (re)connection, then the server's events.
(() => {
    const stages = ['naam', 'formule', 'vergelijkingen', 'uitslag'];
    const players = new Map();
    let list = [];
    let race = null;  // best score per name while a race runs
    const el = id => document.getElementById(id);

    function row(cells) {
        const tr = document.createElement('tr');
        for (const [text, kind] of cells) {
            const td = document.createElement('td');
            td.textContent = text;
            if (kind) td.className = kind;
            tr.appendChild(td);
        }
        return tr;
    }
    function ranked(ol, entries) {
        ol.replaceChildren(...entries.map(e => {
            const li = document.createElement('li');
            li.textContent = e.naam;
            const score = document.createElement('span');
            score.className = 'score';
            score.textContent = e.score;
            li.appendChild(score);
            return li;
        }));
    }
    function render() {
        const body = el('spelers').tBodies[0];
        body.replaceChildren(...[...players.values()].map(p => row([
            [p.naam || '…'], [stages[p.fase] || ''], [p.fase === 2 ? `${p.vergelijking} van 4` : ''],
            [String(p.punten), 'getal punten'], [String(p.fouten), 'getal fouten'],
        ])));
        el('niemand').hidden = players.size > 0;
        ranked(el('toplijst'), list);
        el('wedstrijd').hidden = race === null;
        if (race) ranked(el('ranglijst'), [...race.entries()].map(([naam, score]) => ({ naam, score }))
            .sort((a, b) => b.score - a.score));
    }
    async function snapshot() {
        const answer = await fetch('/leraar/live/stand', { cache: 'no-store' });
        if (!answer.ok) return;
        const now = await answer.json();
        players.clear();
        for (const p of now.spelers) players.set(p.speler, p);
        list = now.toplijst;
        race = now.wedstrijd ? new Map(now.wedstrijd.map(e => [e.naam, e.score])) : null;
        render();
    }
    function status(text, away) {
        el('verbinding').textContent = text;
        el('verbinding').className = away ? 'weg' : '';
    }
    function connect() {
        const source = new EventSource('/leraar/live/stroom');
        source.addEventListener('voortgang', e => {
            const p = JSON.parse(e.data);
            players.set(p.speler, p);
            render();
        });
        source.addEventListener('geweigerd', e => {
            players.delete(JSON.parse(e.data).speler);
            render();
        });
        source.addEventListener('ingeleverd', e => {
            const g = JSON.parse(e.data);
            players.delete(g.speler);
            list = g.toplijst;
            if (race && g.wedstrijd && !g.wacht && !(race.get(g.naam) >= g.score)) race.set(g.naam, g.score);
            render();
        });
        source.onopen = () => { status('live'); snapshot(); };
        source.onerror = () => status('verbinding weg, opnieuw verbinden…', true);
    }
    document.addEventListener('DOMContentLoaded', () => {
        connect();
        // A race started or ended meanwhile shows within half a minute.
        setInterval(snapshot, 30000);
    });
})();
)";

}  // namespace server
