// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_derivation.hpp"

#include <nlohmann/json.hpp>

#include "net/record_json.hpp"

// Builds a sender that owns its client, so `address` need not outlive it; the record's JSON is
// parsed again to nest as an object, not as a quoted string.
class_derivation::sender klas_derivation_sender(const klas_address& address) {
    return [client = klas_client(address)](const std::string& name, const game_record& record) {
        const nlohmann::json body = {{"naam", name}, {"opname", nlohmann::json::parse(record_to_json(record))}};
        const server_answer a = client.hand_in_derivation(body.dump());
        return derivation_sent{a.status, a.reason};
    };
}
