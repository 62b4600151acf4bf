// SPDX-License-Identifier: GPL-3.0-or-later
// Derivations handed in: no ticket, since a derivation has no draws and no score to guard;
// the replay decides, and the record's digest keeps one run from being kept twice.
#include <nlohmann/json.hpp>

#include "net/record_json.hpp"
#include "platform/cp437.hpp"
#include "server/class_service.hpp"
#include "server/clock.hpp"
#include "server/secrets.hpp"
#include "theory/derivation_replay.hpp"

namespace server {

reply class_service::hand_in_derivation(std::string_view code, const std::string& body, const std::string& address) {
    using json = nlohmann::json;
    const auto refuse = [](int status, std::string_view reason) { return reply{status, error_body(reason), 0}; };
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    const millis handed_in = clock_now();

    const auto read = read_hand_in(body, false);
    if (const reply* refused = std::get_if<reply>(&read)) return *refused;
    const hand_in_fields& in = std::get<hand_in_fields>(read);

    const derivation_replay_result replay = replay_derivation(in.record);
    if (!replay.faultless) return refuse(422, replay.reason);
    if (replay.name != in.name) return refuse(422, "De naam klopt niet met de opname.");

    derivation_row row;
    row.record_json = record_to_json(in.record);
    // Per class: the same run handed in to two classes is kept in each.
    row.id = digest_hex(found.row->code + "\n" + row.record_json).substr(0, 32);
    row.class_code = found.row->code;
    row.name = name_to_json(in.name);
    json lines = json::array();
    for (const std::string& line : replay.printout) lines.push_back(pc::from_cp437(line));
    row.printout_json = lines.dump();
    row.finished = in.record.clock.empty() ? 0 : in.record.clock.back();
    row.handed_in = handed_in;
    if (!store_.add_derivation(row)) return refuse(409, "Deze afleiding is al ingeleverd.");
    const json answer = {{"klas", found.row->name}, {"afleiding", row.id}, {"naam", row.name}};
    return reply{201, answer.dump(), 0};
}

}  // namespace server
