// SPDX-License-Identifier: GPL-3.0-or-later
// What a teacher sees of a class, gathered once for the page, the downloads and the
// command line alike: the list, the games and derivations newest first, a line per pupil,
// the answers question by question and what the class gets wrong most. Names go by the
// pupil (pupil_names.hpp), each shown in the spelling used most recently.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "server/game_answers.hpp"
#include "server/storage.hpp"

namespace server {

// How often something was asked and how often it was right at the first try.
struct first_try_share {
    int asked = 0;
    int first_try = 0;
};

struct pupil_summary {
    std::string key;   // pupil_key of the name
    std::string name;  // UTF-8, the spelling used most recently
    int games = 0;
    int best_score = 0;
    bool derivation = false;
    int derivations = 0;
    int practice = 0;      // practice runs
    millis last_seen = 0;  // the latest hand-in of any kind
    first_try_share answers;
};

// An equation of the bank and how often a game's pupil missed something of it.
struct equation_misses {
    std::string equation;  // UTF-8
    int asked = 0;
    int missed = 0;  // equations with a question not right at the first try
};

// Only what was handed in from `from` up to (not including) `to`, server time; none: all.
struct date_range {
    std::optional<millis> from, to;
    bool holds(millis when) const { return (!from || when >= *from) && (!to || when < *to); }
};

// One pupil's place in a race: their best game in it that counts (not waiting for approval).
struct race_place {
    int place = 0;  // equal scores share a place
    std::string name;
    int score = 0;
    int faults = 0;
};

struct race_summary {
    race_row race;
    int number = 0;  // 1 for the class's first race
    std::vector<race_place> ranking;
};

// The race's ranking from the class's games (any order).
std::vector<race_place> rank_race(const std::string& race_id, const std::vector<game_result>& games);

struct class_overview {
    class_row cls;
    std::vector<list_entry> list;
    std::vector<game_result> games;             // newest first; names as the pupil's
    std::vector<game_answers> answers;          // of each game, as games
    std::vector<derivation_row> derivations;    // newest first; names as the pupil's
    std::vector<practice_row> practice;         // newest first; names as the pupil's
    std::vector<pupil_summary> pupils;          // by name
    std::vector<race_summary> races;            // the first started first
    std::array<first_try_share, question_kind_count> kinds{};
    std::array<first_try_share, compose_place_count> places{};
    std::vector<equation_misses> missed;        // most missed first, only those missed at least once
    millis week_start = 0;                      // Monday 00:00 of this week
    std::vector<std::string> idle_this_week;    // pupils with nothing handed in since week_start
};

// Games whose answers were kept before (or by an older version) are worked out from their
// records now and kept.
class_overview load_overview(storage& store, const class_row& cls, const date_range& range = {});

// What the overview holds of one pupil (by pupil_key), with the shares of their own answers.
class_overview pupil_overview(const class_overview& all, const std::string& key);

// In the server's local time zone: "24-12-2026" and "21:05".
std::string dutch_date(millis when);
std::string dutch_time(millis when);
// "3:07"
std::string play_time(int seconds);
// "2026-12-24" or "24-12-2026" as local midnight of that day; nullopt for anything else.
std::optional<millis> parse_day(const std::string& text);
// Local midnight of the Monday of when's week.
millis week_start_of(millis when);

// For Dutch spreadsheets: UTF-8 with a byte order mark, semicolons, CRLF, dd-mm-jjjj.
std::string overview_csv(const class_overview& overview);
std::string overview_json(const class_overview& overview);
// A line per formula place and per question of every game.
std::string answers_csv(const class_overview& overview);

// A practice run's summary as the replay stored it.
struct practice_summary {
    bool completed = false;
    int right = 0, out_of = 0;  // quiz and derivation
    long long seconds = 0;
};
practice_summary summary_of(const practice_row& row);

// A spreadsheet cell: quoted when it holds a separator, quote or line break; a leading
// = + - @ (or tab, CR) made harmless, so no cell is read as a formula.
std::string csv_cell(const std::string& text);

// After a pupil's entries left the list: the remaining entries, with the default list's
// entries that are not among them filled in by score, ten in all.
std::vector<list_entry> refill_list(const std::vector<list_entry>& kept);

// "gewist van Anna: 3 spellen, 5 oefeningen, 1 afleiding, 1 plaats in de toplijst"
std::string erased_text(const erased_counts& erased, const std::string& typed_name);

}  // namespace server
