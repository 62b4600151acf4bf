// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage.hpp"

#include <algorithm>

#include "server/pg_storage.hpp"
#include "server/sqlite_storage.hpp"

namespace server {

// Builds one chronological view from two separate reads, results() and practice(), so a hand-in
// landing between them may show up in only the second.
std::vector<work_row> storage::results_of_class(const std::string& class_code, const std::optional<std::string>& name) {
    std::vector<work_row> all;
    for (const game_result& g : results(class_code)) {
        // Exact byte comparison: other spellings of a pupil's name don't match. An empty string is
        // still a filter, selecting nameless work; only nullopt lets everything through.
        if (name && g.name != *name) continue;
        // Filled by position, so the order follows work_row's fields; the two zeros are started
        // and finished.
        work_row w{"spel", g.outcome, g.name, g.score, g.faults, 0, 0, g.handed_in, g.record_json};
        all.push_back(std::move(w));
    }
    for (const practice_row& p : practice(class_code)) {
        if (name && p.name != *name) continue;
        all.push_back({p.kind, p.summary_json, p.name, 0, 0, p.started, p.finished, p.handed_in, p.record_json});
    }
    // Stability keeps games ahead of practice runs when handed_in is equal.
    std::stable_sort(all.begin(), all.end(), [](const work_row& a, const work_row& b) { return a.handed_in < b.handed_in; });
    return all;
}

std::unique_ptr<storage> open_storage(const std::string& url) {
    constexpr std::string_view sqlite_scheme = "sqlite:";
    if (url.starts_with(sqlite_scheme)) {
        // Only the seven-character prefix goes: "sqlite:klas.db" gives "klas.db".
        const std::string path = url.substr(sqlite_scheme.size());
        if (path.empty())
            throw std::invalid_argument("bij 'sqlite:' hoort een bestandsnaam, bijvoorbeeld sqlite:klasserver.db");
        return open_sqlite_storage(path);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return open_pg_storage(url);
    // The URL is not repeated: a mistyped one may hold a password.
    throw std::invalid_argument("onbekend soort database (verwacht: sqlite:BESTAND of postgresql://...)");
}

}  // namespace server
