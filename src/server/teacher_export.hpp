// SPDX-License-Identifier: GPL-3.0-or-later
// What a teacher sees of a class, gathered once for the page, the downloads and the
// command line alike: the list, the games and derivations newest first, a line per pupil.
#pragma once
#include <string>
#include <vector>

#include "server/storage.hpp"

namespace server {

struct pupil_summary {
    std::string name;  // UTF-8
    int games = 0;
    int best_score = 0;
    bool derivation = false;
};

struct class_overview {
    class_row cls;
    std::vector<list_entry> list;
    std::vector<game_result> games;             // newest first
    std::vector<derivation_row> derivations;    // newest first
    std::vector<practice_row> practice;         // newest first
    std::vector<pupil_summary> pupils;          // by name
};

class_overview load_overview(storage& store, const class_row& cls);

// In the server's local time zone: "24-12-2026" and "21:05".
std::string dutch_date(millis when);
std::string dutch_time(millis when);
// "3:07"
std::string play_time(int seconds);

// For Dutch spreadsheets: UTF-8 with a byte order mark, semicolons, CRLF, dd-mm-jjjj.
std::string overview_csv(const class_overview& overview);
std::string overview_json(const class_overview& overview);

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

}  // namespace server
