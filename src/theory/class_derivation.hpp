// SPDX-License-Identifier: GPL-3.0-or-later
// Class mode for the derivation, on every platform: each run recorded from its start; a
// faultless one offered to be sent to the class server where the printout is offered; on J
// the name asked as the printout asks it, and a box saying whether it arrived. The print
// offer follows either way.
#pragma once
#include <functional>
#include <string>

#include "game/game_record.hpp"
#include "theory/derivation.hpp"

struct derivation_sent {
    int status = 0;      // the HTTP status; 0 when the server was not reached
    std::string reason;  // Dutch, when refused
};

class class_derivation : public derivation_hand_in {
public:
    // name: UTF-8. The platform's way to the server.
    using sender = std::function<derivation_sent(const std::string& name, const game_record& record)>;
    class_derivation(recording_machine& recorder, std::string class_code, sender send)
        : recorder_(recorder), class_code_(std::move(class_code)), send_(std::move(send)) {}

    void started() override { recorder_.start(0); }
    void faultless() override;

private:
    recording_machine& recorder_;
    std::string class_code_;
    sender send_;
};
