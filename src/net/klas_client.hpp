// SPDX-License-Identifier: GPL-3.0-or-later
// The class server's client: a ticket at the start of a game, the hand-in at the update,
// the class's list. Every answer says whether the server answered at all (status 0: not
// reached) and, when it refused, why in Dutch.
#pragma once
#include <cstdint>
#include <string>

#include "game/list_store.hpp"
#include "game/score_file.hpp"
#include "net/klas_address.hpp"

struct server_answer {
    int status = 0;      // the HTTP status; 0 when the server was not reached or its answer unreadable
    std::string reason;  // Dutch, when status is not 200 or 201
    bool ok() const { return status == 200 || status == 201; }
};

struct klas_ticket {
    std::string id;
    std::uint32_t seed = 0;
};

struct klas_list {
    std::string klas;  // the class's name, UTF-8
    high_score_list list{};
    int place = 0;     // after a hand-in: 1 to 10, 0 when not entered
    // After a hand-in the server did not follow live: why the game waits for the teacher (Dutch).
    std::string waiting;
};

class klas_client {
public:
    explicit klas_client(std::string server, std::string code) : server_(std::move(server)), code_(std::move(code)) {}
    explicit klas_client(const klas_address& address) : klas_client(address.server, address.code) {}

    server_answer start_game(klas_ticket& ticket) const;
    // `body` is the hand-in as hand_in_body made it.
    server_answer hand_in(const std::string& ticket, const std::string& body, klas_list& answer) const;
    server_answer fetch_list(klas_list& answer) const;
    // A faultless derivation: {"naam": ..., "opname": ...}.
    server_answer hand_in_derivation(const std::string& body) const;
    // A practice run: {"naam": ..., "soort": ..., "opname": ...}; 201 when kept, 409 when kept before.
    server_answer hand_in_practice(const std::string& body) const;

    const std::string& server() const { return server_; }
    // Where a running game's checkpoints go.
    std::string checkpoint_path(const std::string& ticket) const;

private:
    std::string server_, code_;
};

// {"naam": UTF-8, "score": N, "opname": the record}; `name` is CP437. A game that ended
// before the update says how: "afloop" (outcome_name).
std::string hand_in_body(const std::string& name, int score, const std::string& record_json,
                         game_outcome outcome = game_outcome::finished);
// {"naam": UTF-8 or empty, "soort": practice_name, "opname": the record}; `name` is CP437.
std::string practice_body(const std::string& name, const char* kind, const std::string& record_json);
