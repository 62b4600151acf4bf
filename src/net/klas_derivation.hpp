// SPDX-License-Identifier: GPL-3.0-or-later
// Class mode for the derivation: each run recorded from its start; a faultless one handed
// in to the class server where the printout is offered, the name asked as the printout
// asks it. The print offer follows as without a class.
#pragma once
#include "game/game_record.hpp"
#include "net/klas_client.hpp"
#include "theory/derivation.hpp"

class klas_derivation : public derivation_hand_in {
public:
    klas_derivation(const klas_address& address, recording_machine& recorder)
        : address_(address), client_(address), recorder_(recorder) {}

    void started() override { recorder_.start(0); }
    void faultless() override;

private:
    klas_address address_;
    klas_client client_;
    recording_machine& recorder_;
};
