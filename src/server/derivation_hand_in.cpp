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

    if (body.size() > max_body_bytes) return refuse(413, "Het verzoek is groter dan 256 kB.");
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded()) return refuse(400, "Het verzoek is geen geldige JSON.");
    if (!request.is_object()) return refuse(400, "Het verzoek moet een JSON-object zijn.");
    for (const auto& [field, value] : request.items())
        if (field != "naam" && field != "opname") return refuse(400, "Onbekend veld \"" + field + "\" in het verzoek.");
    if (!request.contains("naam") || !request["naam"].is_string()) return refuse(400, "Het veld \"naam\" ontbreekt of is geen tekst.");
    if (!request.contains("opname") || !request["opname"].is_object())
        return refuse(400, "Het veld \"opname\" ontbreekt of is geen object.");
    std::string name, reason;
    if (!name_from_json(request["naam"].get<std::string>(), name, reason)) return refuse(400, reason);
    game_record record;
    if (!record_from_json(request["opname"].dump(), record, reason)) return refuse(400, reason);

    const derivation_replay_result replay = replay_derivation(record);
    if (!replay.faultless) return refuse(422, replay.reason);
    if (replay.name != name) return refuse(422, "De naam klopt niet met de opname.");

    derivation_row row;
    row.record_json = record_to_json(record);
    // Per class: the same run handed in to two classes is kept in each.
    row.id = digest_hex(found.row->code + "\n" + row.record_json).substr(0, 32);
    row.class_code = found.row->code;
    row.name = name_to_json(name);
    json lines = json::array();
    for (const std::string& line : replay.printout) lines.push_back(pc::from_cp437(line));
    row.printout_json = lines.dump();
    row.finished = record.clock.empty() ? 0 : record.clock.back();
    row.handed_in = handed_in;
    if (!store_.add_derivation(row)) return refuse(409, "Deze afleiding is al ingeleverd.");
    const json answer = {{"klas", found.row->name}, {"afleiding", row.id}, {"naam", row.name}};
    return reply{201, answer.dump(), 0};
}

}  // namespace server
