// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/teacher_export.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "net/record_json.hpp"
#include "server/clock.hpp"
#include "server/high_scores.hpp"
#include "server/pupil_names.hpp"

namespace server {
namespace {

// Gathers what is kept of one class into a class_overview and turns that into CSV and JSON
// downloads, next to the date, race and high-score helpers the teacher pages use. load_overview
// reads the store, settles one spelling per pupil, drops what falls outside the range and fills
// the counts, after which summarise derives the shares, the missed equations and the idle pupils.
// pupil_overview cuts one pupil out of such an overview and runs summarise again. The writers only
// read a finished overview and rely on games and answers running in step by index. Days and weeks
// follow the server's local time zone.
std::tm local(millis when) {
    const std::time_t seconds = static_cast<std::time_t>(when / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// Goes through mktime, which normalises fields outside their range, so day may be zero or
// negative: week_start_of leans on that, and parse_day checks afterwards that nothing rolled over.
// tm_isdst is -1 so that mktime finds out itself whether summer time holds on that day; a fixed 0
// would put midnights in summer an hour off.
millis local_midnight(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1;
    return static_cast<millis>(std::mktime(&t)) * 1000;
}

// The kept answers, or worked out from the record when none are kept (or of an older version).
game_answers answers_for(storage& store, const game_result& g) {
    // Reading can write: what is worked out below is stored under the game's ticket, so that a
    // later load can take the kept answers. A record that cannot be read leaves worked_out empty,
    // and that empty result is stored as well.
    if (auto kept = answers_from_json(g.answers_json)) return *kept;
    game_record record;
    std::string reason;
    game_answers worked_out;
    if (record_from_json(g.record_json, record, reason)) worked_out = answers_of(record);
    store.set_answers(g.ticket, answers_to_json(worked_out));
    return worked_out;
}

// Adds one game to the class's counts and to the pupil's own share. The formula places count for
// the class only, while each question counts for its kind and for the pupil. For an equation with
// three questions and outcomes 1, 2 and 1, the pupil gets 3 asked and 2 at the first try, and the
// equation gets 1 asked and 1 missed, however many of its questions went wrong.
void count_answers(class_overview& o, const game_answers& a, first_try_share& pupil) {
    // Without a formula check there is no first try to judge, so the places are left out of asked
    // too and do not pull the shares down.
    if (a.formula_checks > 0)
        for (std::size_t k = 0; k < a.formula_right.size(); ++k) {
            ++o.places[k].asked;
            if (a.formula_right[k] == 1) ++o.places[k].first_try;
        }
    for (const equation_answers& e : a.equations) {
        bool missed = false;
        for (const question_answer& q : e.questions) {
            first_try_share& kind = o.kinds[static_cast<std::size_t>(q.kind)];
            ++kind.asked;
            ++pupil.asked;
            if (q.outcome == 1) {
                ++kind.first_try;
                ++pupil.first_try;
            } else {
                missed = true;
            }
        }
        // The equation's text is the key: the same text in several games adds to one entry. A new
        // one is appended, and the reference is used only within this round, since a later append
        // may move the elements.
        const auto same = std::find_if(o.missed.begin(), o.missed.end(),
                                       [&](const equation_misses& m) { return m.equation == e.equation; });
        equation_misses& m = same != o.missed.end() ? *same : o.missed.emplace_back(equation_misses{e.equation});
        ++m.asked;
        if (missed) ++m.missed;
    }
}

// The shares, the equations missed and the idle pupils, from the games and derivations held.
void summarise(class_overview& o) {
    // Starts from zero because it can run on figures counted before. pupil_overview copies a
    // pupil_summary with its answers filled in; without the reset, 10 questions asked would come
    // out as 20.
    o.kinds = {};
    o.places = {};
    o.missed.clear();
    o.idle_this_week.clear();
    for (pupil_summary& p : o.pupils) p.answers = {};
    // answers[i] belongs to games[i], so both must be filled and in the same order before this
    // runs.
    for (std::size_t i = 0; i < o.games.size(); ++i) {
        const std::string key = pupil_key(o.games[i].name);
        const auto p = std::find_if(o.pupils.begin(), o.pupils.end(), [&](const pupil_summary& s) { return s.key == key; });
        // Takes the pupil's counts when no pupil_summary has this key, so that the class figures
        // still include the game.
        first_try_share ignored;
        count_answers(o, o.answers[i], p != o.pupils.end() ? p->answers : ignored);
    }
    std::erase_if(o.missed, [](const equation_misses& m) { return m.missed == 0; });
    // Most missed first; at equal counts the larger share of misses wins, compared by
    // cross-multiplying so that no division is needed. 3 missed of 4 goes above 3 of 10, as 3 * 10
    // is more than 3 * 4.
    std::stable_sort(o.missed.begin(), o.missed.end(), [](const equation_misses& a, const equation_misses& b) {
        return a.missed != b.missed ? a.missed > b.missed : a.missed * b.asked > b.missed * a.asked;
    });
    // last_seen comes from everything kept and not from the range asked for, so an export of an
    // older period does not make a pupil idle who handed something in this week.
    for (const pupil_summary& p : o.pupils)
        if (p.last_seen < o.week_start) o.idle_this_week.push_back(p.name);
}

}  // namespace

// parse_day reads this form back, and read_range in the teacher pages uses the pair to cut a
// moment down to its midnight, so a change of format has to be made in both.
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

// Minutes are not carried into hours: 3725 seconds gives 62:05.
std::string play_time(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// The length, the position of the dash and the closing %c fix the form together: sscanf returns 3
// only when nothing follows the last number. The ISO form is tried first, and the Dutch one only
// if that fails.
std::optional<millis> parse_day(const std::string& text) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    const bool iso = text.size() == 10 && text[4] == '-' &&
                     std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3;
    const bool dutch = !iso && text.size() == 10 && text[2] == '-' &&
                       std::sscanf(text.c_str(), "%2d-%2d-%4d%c", &day, &month, &year, &tail) == 3;
    if (!iso && !dutch) return std::nullopt;
    // %d also accepts leading blanks and a plus sign, which this turns away. A minus sign passes
    // here but gives a number below the ranges tested next.
    if (text.find_first_not_of("0123456789-") != std::string::npos) return std::nullopt;
    if (year < 1970 || year > 2999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const millis midnight = local_midnight(year, month, day);
    // 31-02 and the like would roll over into the next month.
    const std::tm back = local(midnight);
    // For 31-02-2026 mktime arrives at 3 March, so the day read back is 3 instead of 31 and the
    // date is refused.
    if (back.tm_mday != day || back.tm_mon != month - 1) return std::nullopt;
    return midnight;
}

millis week_start_of(millis when) {
    const std::tm t = local(when);
    // tm_wday counts from Sunday as 0; the shift makes Monday 0 and Sunday 6, so a Sunday belongs
    // to the week that began six days earlier. On a Wednesday the 1st this is 2 and the day passed
    // on is -1, which local_midnight turns into the Monday two days before the 1st.
    const int days_since_monday = (t.tm_wday + 6) % 7;
    return local_midnight(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday - days_since_monday);
}

// The order of the steps matters: names and last_seen are taken from all rows before the range
// removes some, and the counts are made from what is left. A pupil with nothing in the range
// therefore stays in pupils with zero counts. The high-score list is not narrowed by the range.
class_overview load_overview(storage& store, const class_row& cls, const date_range& range) {
    class_overview o;
    o.cls = cls;
    o.list = store.class_list(cls.code);
    o.games = store.results(cls.code);
    o.derivations = store.derivations(cls.code);
    o.practice = store.practice(cls.code);
    o.week_start = week_start_of(clock_now());
    // Every pupil's latest spelling comes from everything kept, whatever the range.
    std::map<std::string, pupil_summary> by_key;
    // Finds or makes the pupil for a key and keeps the spelling of the latest hand-in. With one
    // spelling at 1000 and another of the same key at 2000 the second is shown, whichever is seen
    // first. At equal times the later call wins.
    const auto seen = [&](const std::string& name, millis when) -> pupil_summary& {
        pupil_summary& p = by_key[pupil_key(name)];
        p.key = pupil_key(name);
        if (p.name.empty() || when >= p.last_seen) {
            p.name = name;
            p.last_seen = when;
        }
        return p;
    };
    for (const game_result& g : o.games) seen(g.name, g.handed_in);
    for (const derivation_row& d : o.derivations) seen(d.name, d.handed_in);
    // Practice under no name (none typed yet in that program run) belongs to no pupil.
    for (const practice_row& r : o.practice)
        if (!r.name.empty()) seen(r.name, r.handed_in);

    std::erase_if(o.games, [&](const game_result& g) { return !range.holds(g.handed_in); });
    std::erase_if(o.derivations, [&](const derivation_row& d) { return !range.holds(d.handed_in); });
    std::erase_if(o.practice, [&](const practice_row& r) { return !range.holds(r.handed_in); });
    // Turns the store's rows round to get the newest first. answers is filled only after this, so
    // that it follows the same order as games.
    std::reverse(o.games.begin(), o.games.end());
    std::reverse(o.derivations.begin(), o.derivations.end());
    std::reverse(o.practice.begin(), o.practice.end());
    // Takes references because it rewrites each name to the pupil's latest spelling, which later
    // steps that compare plain names depend on. by_key already holds every key met here, as all
    // rows went through seen before the range was applied.
    for (game_result& g : o.games) {
        o.answers.push_back(answers_for(store, g));
        pupil_summary& p = by_key[pupil_key(g.name)];
        g.name = p.name;
        ++p.games;
        p.best_score = std::max(p.best_score, g.score);
    }
    for (derivation_row& d : o.derivations) {
        pupil_summary& p = by_key[pupil_key(d.name)];
        d.name = p.name;
        p.derivation = true;
        ++p.derivations;
    }
    // Runs without a name stay in practice, and so in the exports, but add to no pupil's count.
    for (practice_row& r : o.practice) {
        if (r.name.empty()) continue;
        pupil_summary& p = by_key[pupil_key(r.name)];
        r.name = p.name;
        ++p.practice;
    }
    // These are copies, so the counts in by_key have to be complete by now.
    for (auto& [key, summary] : by_key) o.pupils.push_back(summary);
    std::stable_sort(o.pupils.begin(), o.pupils.end(),
                     [](const pupil_summary& a, const pupil_summary& b) { return a.key < b.key; });
    int number = 0;
    // Races are numbered from 1 in the order the store gives them. The rankings use the games left
    // after the range filter, with one spelling per pupil already in place, since rank_race groups
    // by the exact name.
    for (const race_row& race : store.races(cls.code)) o.races.push_back({race, ++number, rank_race(race.id, o.games)});
    summarise(o);
    return o;
}

// Expects a key made by pupil_key, not a typed name. The counts in pupil_summary are copied as
// they stand and only the shares are worked out anew. The list and the races stay empty, and an
// unknown key gives an overview without pupils, which the pupil page tests for.
class_overview pupil_overview(const class_overview& all, const std::string& key) {
    class_overview o;
    o.cls = all.cls;
    o.week_start = all.week_start;
    for (std::size_t i = 0; i < all.games.size(); ++i)
        if (pupil_key(all.games[i].name) == key) {
            o.games.push_back(all.games[i]);
            o.answers.push_back(all.answers[i]);
        }
    for (const derivation_row& d : all.derivations)
        if (pupil_key(d.name) == key) o.derivations.push_back(d);
    for (const practice_row& r : all.practice)
        if (!r.name.empty() && pupil_key(r.name) == key) o.practice.push_back(r);
    for (const pupil_summary& p : all.pupils)
        if (p.key == key) o.pupils.push_back(p);
    summarise(o);
    return o;
}

practice_summary summary_of(const practice_row& row) {
    // With exceptions switched off, text that is not JSON gives a discarded value. That is no
    // object, so the summary comes back with its defaults: not completed and all zeros.
    const auto j = nlohmann::json::parse(row.summary_json, nullptr, false);
    practice_summary s;
    if (!j.is_object()) return s;
    // A field that is missing or is not a whole number reads as 0; a fraction is not rounded.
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

std::vector<race_place> rank_race(const std::string& race_id, const std::vector<game_result>& games) {
    std::map<std::string, const game_result*> best;
    for (const game_result& g : games) {
        // Only finished games rank, as in the list.
        if (g.race != race_id || g.waiting || g.outcome != "uitgespeeld") continue;
        // The slot starts as null and the pupil's first game fills it. After that a higher score
        // replaces it, or an equal score handed in earlier, so repeating a score later does not
        // cost a pupil the earlier moment. The pointers refer into games, which stays unchanged
        // during the ranking.
        const game_result*& b = best[g.name];
        if (!b || g.score > b->score || (g.score == b->score && g.handed_in < b->handed_in)) b = &g;
    }
    std::vector<const game_result*> order;
    for (const auto& [name, g] : best) order.push_back(g);
    std::sort(order.begin(), order.end(), [](const game_result* a, const game_result* b) {
        return a->score != b->score ? a->score > b->score : a->handed_in < b->handed_in;
    });
    std::vector<race_place> ranking;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Equal scores share a place and the next score skips: 90, 90 and 80 give places 1, 1 and
        // 3. Within a shared place the earlier hand-in comes first, by the sort above.
        const int place = i > 0 && order[i]->score == order[i - 1]->score ? ranking.back().place : static_cast<int>(i + 1);
        ranking.push_back({place, order[i]->name, order[i]->score, order[i]->faults});
    }
    return ranking;
}

// The apostrophe goes in before the quoting, so that it ends up inside the quotes: =A1;B becomes
// '=A1;B and then "'=A1;B". The first character alone decides, so a cell reading -5 gets the
// apostrophe as well. A quote inside the text is doubled, as CSV readers expect.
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

// One line of the downloads' CSV: the cells quoted, separated by semicolons, CR LF at the end.
static void csv_row(std::string& out, std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
        if (!first) out += ';';
        out += csv_cell(cell);
        first = false;
    }
    out += "\r\n";
}

// Rows of different kinds share the same ten columns, so a value that a kind does not have is
// written as an empty cell; leaving it out would shift the cells after it.
std::string overview_csv(const class_overview& o) {
    std::string out = "\xEF\xBB\xBF";
    const auto row = [&out](std::initializer_list<std::string> cells) { csv_row(out, cells); };
    // The play time in whole seconds: "1:08" would be read as an hour and eight minutes.
    // New columns go at the end, so that a teacher's existing sheet keeps reading the first ones.
    row({"Soort", "Naam", "Score", "Datum", "Tijd", "Speeltijd (s)", "Fouten", "Foutloos", "Live gevolgd", "Wacht op leraar"});
    for (const game_result& g : o.games)
        row({g.outcome == "uitgespeeld" ? "spel" : "spel (" + g.outcome + ")", g.name, std::to_string(g.score), dutch_date(g.handed_in), dutch_time(g.handed_in),
             std::to_string(g.play_seconds), std::to_string(g.faults), g.faultless ? "ja" : "nee", g.witnessed ? "ja" : "nee",
             g.waiting ? "ja" : "nee"});
    for (const derivation_row& d : o.derivations)
        row({"afleiding", d.name, "", dutch_date(d.handed_in), dutch_time(d.handed_in), "", "0", "ja", "", ""});
    // Practice: the right answers (quiz) or steps (derivation) in the score's column.
    for (const practice_row& p : o.practice) {
        const practice_summary s = summary_of(p);
        // A run with out_of 0 has no score to show, so that cell stays empty instead of reading 0.
        row({p.kind == "afleiding" ? "poging afleiding" : p.kind, p.name, s.out_of ? std::to_string(s.right) : "", dutch_date(p.handed_in),
             dutch_time(p.handed_in), std::to_string(s.seconds), "", "", "", ""});
    }
    // A race's ranking, its start's date and time on each row.
    for (const race_summary& r : o.races)
        for (const race_place& p : r.ranking)
            row({"wedstrijd " + std::to_string(r.number) + ", plaats " + std::to_string(p.place), p.name,
                 std::to_string(p.score), dutch_date(r.race.started), dutch_time(r.race.started), "",
                 std::to_string(p.faults), p.faults == 0 ? "ja" : "nee", "", ""});
    return out;
}

// Objects of nlohmann::json sort their keys, so the output does not follow the order written here;
// a reader has to go by the key.
std::string overview_json(const class_overview& o) {
    using json = nlohmann::json;
    json list = json::array(), games = json::array(), derivations = json::array(), pupils = json::array();
    for (const list_entry& e : o.list) list.push_back({{"naam", e.name}, {"score", e.score}});
    for (std::size_t i = 0; i < o.games.size(); ++i) {
        const game_result& g = o.games[i];
        games.push_back({{"naam", g.name},
                         {"score", g.score},
                         {"datum", dutch_date(g.handed_in)},
                         {"tijd", dutch_time(g.handed_in)},
                         {"ingeleverd_ms", g.handed_in},
                         {"speeltijd_s", g.play_seconds},
                         {"fouten", g.faults},
                         {"foutloos", g.faultless},
                         {"live_gevolgd", g.witnessed},
                         {"wacht_op_leraar", g.waiting},
                         {"antwoorden", json::parse(answers_to_json(o.answers[i]))},
                         {"afloop", g.outcome}});
    }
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
    json races = json::array();
    for (const race_summary& r : o.races) {
        json ranking = json::array();
        for (const race_place& p : r.ranking)
            ranking.push_back({{"plaats", p.place}, {"naam", p.name}, {"score", p.score}, {"fouten", p.faults}});
        // ended is 0 while a race runs, so loopt is taken from it and einde_ms is no moment in
        // time until the race is over.
        races.push_back({{"nummer", r.number},
                         {"begin_ms", r.race.started},
                         {"einde_ms", r.race.ended},
                         {"loopt", r.race.ended == 0},
                         {"ranglijst", ranking}});
    }
    for (const pupil_summary& p : o.pupils)
        pupils.push_back(
            {{"naam", p.name}, {"spellen", p.games}, {"beste_score", p.best_score}, {"afleiding", p.derivation}});
    json kinds = json::array(), places = json::array(), missed = json::array();
    // Kinds that were not asked are left out, and so are the formula places below, so a reader
    // must not expect a fixed number of entries or go by position.
    for (int k = 0; k < question_kind_count; ++k) {
        const first_try_share& s = o.kinds[static_cast<std::size_t>(k)];
        if (s.asked > 0)
            kinds.push_back({{"vraag", question_name(static_cast<question_kind>(k))}, {"gesteld", s.asked},
                             {"eerste_poging", s.first_try}});
    }
    for (int k = 0; k < compose_place_count; ++k) {
        const first_try_share& s = o.places[static_cast<std::size_t>(k)];
        if (s.asked > 0)
            places.push_back({{"onderdeel", place_name(k)}, {"gesteld", s.asked}, {"eerste_controle", s.first_try}});
    }
    for (const equation_misses& m : o.missed)
        missed.push_back({{"vergelijking", m.equation}, {"gesteld", m.asked}, {"gemist", m.missed}});
    return json{{"klas", o.cls.name},
                {"klascode", o.cls.code},
                {"per_vraag", kinds},
                {"formule", places},
                {"vaakst_gemist", missed},
                {"niet_geoefend_deze_week", o.idle_this_week},
                {"bewaartermijn_dagen", o.cls.keep_days},
                {"toplijst", list},
                {"spellen", games},
                {"afleidingen", derivations},
                {"oefeningen", practice},
                {"leerlingen", pupils},
                {"wedstrijden", races}}
               .dump(2);
}

std::string answers_csv(const class_overview& o) {
    std::string out = "\xEF\xBB\xBF";
    const auto row = [&out](std::initializer_list<std::string> cells) { csv_row(out, cells); };
    // A game is named by its hand-in's date and time and the start of its ticket, which no other game shares.
    row({"Naam", "Datum", "Tijd", "Spel", "Onderdeel", "Vergelijking", "Vraag", "Uitkomst", "Tijd (s)"});
    for (std::size_t i = 0; i < o.games.size(); ++i) {
        const game_result& g = o.games[i];
        const game_answers& a = o.answers[i];
        const std::string date = dutch_date(g.handed_in), time = dutch_time(g.handed_in), game = g.ticket.substr(0, 8);
        // A game in which the formula was not checked gets no formula rows, by the same test as in
        // count_answers.
        if (a.formula_checks > 0)
            for (int k = 0; k < compose_place_count; ++k)
                row({g.name, date, time, game, "formule", "", place_name(k),
                     answer_outcome_name(a.formula_right[static_cast<std::size_t>(k)]), ""});
        // The number is the equation's position within this game, from 1, so one equation can
        // carry different numbers in different games.
        for (std::size_t e = 0; e < a.equations.size(); ++e)
            for (const question_answer& q : a.equations[e].questions)
                row({g.name, date, time, game, "vergelijking " + std::to_string(e + 1), a.equations[e].equation,
                     question_name(q.kind), answer_outcome_name(q.outcome), std::to_string(q.seconds)});
    }
    return out;
}

// Only 1 takes the singular, so none gives "0 spellen". The teacher pages depend on the wording:
// the class page shows the message only if it starts with "gewist van ", and the confirmation page
// takes the counts from after the colon and blank.
std::string erased_text(const erased_counts& e, const std::string& typed_name) {
    const auto counted = [](int n, const char* one, const char* more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    return "gewist van " + (e.name.empty() ? typed_name : e.name) + ": " + counted(e.games, "spel", "spellen") + ", " +
           counted(e.practice, "oefening", "oefeningen") + ", " + counted(e.derivations, "afleiding", "afleidingen") +
           ", " + counted(e.list_entries, "plaats", "plaatsen") + " in de toplijst";
}

std::vector<list_entry> refill_list(const std::vector<list_entry>& kept) {
    std::vector<list_entry> list = kept, spare = default_list();
    // Each kept entry strikes out one equal default entry, so a default that occurs twice
    // disappears twice only if it was kept twice.
    for (const list_entry& entry : kept) {
        const auto same = std::find(spare.begin(), spare.end(), entry);
        if (same != spare.end()) spare.erase(same);
    }
    // The list keeps its order; a default entry goes below every entry it does not beat strictly.
    for (const list_entry& entry : spare) {
        if (list.size() >= 10) break;
        // Expects kept to run from high to low. With 50 and 30 kept and 40 and 30 as defaults, 40
        // lands before the 30, and the default 30 finds no lower score and goes to the end: 50,
        // 40, 30, 30.
        const auto at = std::find_if(list.begin(), list.end(), [&](const list_entry& e) { return entry.score > e.score; });
        list.insert(at, entry);
    }
    // Shortens a kept list that already held more than ten; taking the minimum means that resize
    // never adds blank entries.
    list.resize(std::min<std::size_t>(list.size(), 10));
    return list;
}

}  // namespace server
