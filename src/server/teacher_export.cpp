// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/teacher_export.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "server/high_scores.hpp"

namespace server {
namespace {

std::tm local(millis when) {
    const std::time_t seconds = static_cast<std::time_t>(when / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

std::string dutch_date(millis when) {
    const std::tm t = local(when);
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return text;
}

std::string dutch_time(millis when) {
    const std::tm t = local(when);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
    return text;
}

std::string play_time(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

class_overview load_overview(storage& store, const class_row& cls) {
    class_overview o;
    o.cls = cls;
    o.list = store.class_list(cls.code);
    o.games = store.results(cls.code);
    o.derivations = store.derivations(cls.code);
    o.practice = store.practice(cls.code);
    std::reverse(o.games.begin(), o.games.end());
    std::reverse(o.derivations.begin(), o.derivations.end());
    std::reverse(o.practice.begin(), o.practice.end());
    std::map<std::string, pupil_summary> by_name;
    for (const game_result& g : o.games) {
        pupil_summary& p = by_name[g.name];
        p.name = g.name;
        ++p.games;
        p.best_score = std::max(p.best_score, g.score);
    }
    for (const derivation_row& d : o.derivations) {
        pupil_summary& p = by_name[d.name];
        p.name = d.name;
        p.derivation = true;
    }
    // A pupil who only practised is a pupil too, to be seen and erased.
    for (const practice_row& p : o.practice)
        if (!p.name.empty()) by_name[p.name].name = p.name;
    for (auto& [name, summary] : by_name) o.pupils.push_back(summary);
    return o;
}

practice_summary summary_of(const practice_row& row) {
    const auto j = nlohmann::json::parse(row.summary_json, nullptr, false);
    practice_summary s;
    if (!j.is_object()) return s;
    const auto number = [&](const char* field) {
        const auto it = j.find(field);
        return it != j.end() && it->is_number_integer() ? it->get<long long>() : 0;
    };
    s.completed = j.contains("af") && j["af"].is_boolean() && j["af"].get<bool>();
    s.right = static_cast<int>(number("goed"));
    s.out_of = static_cast<int>(number("van"));
    s.seconds = number("seconden");
    return s;
}

std::string csv_cell(const std::string& text) {
    std::string cell = text;
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) cell.insert(0, "'");
    if (cell.find_first_of(";\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string overview_csv(const class_overview& o) {
    std::string out = "\xEF\xBB\xBF";
    const auto row = [&out](std::initializer_list<std::string> cells) {
        bool first = true;
        for (const std::string& cell : cells) {
            if (!first) out += ';';
            out += csv_cell(cell);
            first = false;
        }
        out += "\r\n";
    };
    // The play time in whole seconds: "1:08" would be read as an hour and eight minutes.
    row({"Soort", "Naam", "Score", "Datum", "Tijd", "Speeltijd (s)", "Fouten", "Foutloos"});
    for (const game_result& g : o.games)
        row({g.outcome == "uitgespeeld" ? "spel" : "spel (" + g.outcome + ")", g.name, std::to_string(g.score), dutch_date(g.handed_in), dutch_time(g.handed_in),
             std::to_string(g.play_seconds), std::to_string(g.faults), g.faultless ? "ja" : "nee"});
    for (const derivation_row& d : o.derivations)
        row({"afleiding", d.name, "", dutch_date(d.handed_in), dutch_time(d.handed_in), "", "0", "ja"});
    // Practice: the right answers (quiz) or steps (derivation) in the score's column.
    for (const practice_row& p : o.practice) {
        const practice_summary s = summary_of(p);
        row({p.kind == "afleiding" ? "poging afleiding" : p.kind, p.name, s.out_of ? std::to_string(s.right) : "", dutch_date(p.handed_in),
             dutch_time(p.handed_in), std::to_string(s.seconds), "", ""});
    }
    return out;
}

std::string overview_json(const class_overview& o) {
    using json = nlohmann::json;
    json list = json::array(), games = json::array(), derivations = json::array(), pupils = json::array();
    for (const list_entry& e : o.list) list.push_back({{"naam", e.name}, {"score", e.score}});
    for (const game_result& g : o.games)
        games.push_back({{"naam", g.name},
                         {"score", g.score},
                         {"datum", dutch_date(g.handed_in)},
                         {"tijd", dutch_time(g.handed_in)},
                         {"ingeleverd_ms", g.handed_in},
                         {"speeltijd_s", g.play_seconds},
                         {"fouten", g.faults},
                         {"foutloos", g.faultless},
                         {"afloop", g.outcome}});
    json practice = json::array();
    for (const practice_row& p : o.practice)
        practice.push_back({{"naam", p.name},
                            {"soort", p.kind},
                            {"uitkomst", json::parse(p.summary_json, nullptr, false)},
                            {"datum", dutch_date(p.handed_in)},
                            {"tijd", dutch_time(p.handed_in)},
                            {"ingeleverd_ms", p.handed_in}});
    for (const derivation_row& d : o.derivations)
        derivations.push_back({{"id", d.id},
                               {"naam", d.name},
                               {"datum", dutch_date(d.handed_in)},
                               {"tijd", dutch_time(d.handed_in)},
                               {"ingeleverd_ms", d.handed_in}});
    for (const pupil_summary& p : o.pupils)
        pupils.push_back(
            {{"naam", p.name}, {"spellen", p.games}, {"beste_score", p.best_score}, {"afleiding", p.derivation}});
    return json{{"klas", o.cls.name},
                {"klascode", o.cls.code},
                {"bewaartermijn_dagen", o.cls.keep_days},
                {"toplijst", list},
                {"spellen", games},
                {"afleidingen", derivations},
                {"oefeningen", practice},
                {"leerlingen", pupils}}
               .dump(2);
}

std::vector<list_entry> refill_list(const std::vector<list_entry>& kept) {
    std::vector<list_entry> list = kept, spare = default_list();
    for (const list_entry& entry : kept) {
        const auto same = std::find(spare.begin(), spare.end(), entry);
        if (same != spare.end()) spare.erase(same);
    }
    // The list keeps its order; a default entry goes below every entry it does not beat strictly.
    for (const list_entry& entry : spare) {
        if (list.size() >= 10) break;
        const auto at = std::find_if(list.begin(), list.end(), [&](const list_entry& e) { return entry.score > e.score; });
        list.insert(at, entry);
    }
    list.resize(std::min<std::size_t>(list.size(), 10));
    return list;
}

}  // namespace server
