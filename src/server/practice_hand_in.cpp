// SPDX-License-Identifier: GPL-3.0-or-later
// Practice handed in: no ticket, since practice has no list to guard and its draws come from
// the record's own clock readings, which the replay reads back. The replay decides what the
// run came to; the record's digest keeps one run from being kept twice.
#include <nlohmann/json.hpp>

#include "menu/practice_replay.hpp"
#include "net/record_json.hpp"
#include "server/class_service.hpp"
#include "server/clock.hpp"
#include "server/secrets.hpp"

namespace server {

reply class_service::hand_in_practice(std::string_view code, const std::string& body, const std::string& address) {
    using json = nlohmann::json;
    const auto refuse = [](int status, std::string_view reason) { return reply{status, error_body(reason), 0}; };
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    if (const auto limited = practice_limited(found.row->code, address)) return *limited;
    const millis handed_in = clock_now();

    const auto read = read_hand_in(body, hand_in_of::practice);
    if (const reply* refused = std::get_if<reply>(&read)) return *refused;
    const hand_in_fields& in = std::get<hand_in_fields>(read);
    if (in.record.seed != 0) return refuse(422, "Een oefening heeft geen zaad: \"zaad\" moet 0 zijn.");

    const practice_kind kind = *practice_named(in.kind);
    const practice_replay_result replay = replay_practice(kind, in.record);
    if (!replay.played_through) return refuse(422, replay.reason);

    json summary = {{"af", replay.completed}, {"seconden", replay.clock_span / 100}};
    if (replay.out_of > 0) {
        summary["goed"] = replay.right;
        summary["van"] = replay.out_of;
    }
    practice_row row;
    row.record_json = record_to_json(in.record);
    // Per class, and per kind: the same keys replay differently as another kind.
    row.id = digest_hex(found.row->code + "\n" + in.kind + "\n" + row.record_json).substr(0, 32);
    row.class_code = found.row->code;
    row.name = name_to_json(in.name);
    row.kind = in.kind;
    row.summary_json = summary.dump();
    row.started = in.record.clock.empty() ? 0 : in.record.clock.front();
    row.finished = in.record.clock.empty() ? 0 : in.record.clock.back();
    row.handed_in = handed_in;
    if (!store_.add_practice(row)) return refuse(409, "Deze oefening is al ingeleverd.");
    const json answer = {{"klas", found.row->name}, {"oefening", row.id}, {"soort", row.kind},
                         {"naam", row.name},        {"uitkomst", summary}};
    return reply{201, answer.dump(), 0};
}

}  // namespace server
