// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/played_derivation.hpp"

#include <nlohmann/json.hpp>

#include "net/record_json.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "support/scripted_machine.hpp"
#include "theory/derivation.hpp"

namespace test {
namespace {

// Class mode's side of the run, without the network.
class recording_hand_in : public derivation_hand_in {
public:
    explicit recording_hand_in(recording_machine& recorder) : recorder_(recorder) {}
    void started() override { recorder_.start(0); }
    void faultless() override {
        // Without a yes to the offer, record stays empty and reached false.
        if (!offer_to_teacher()) return;
        fill_background();
        ask_name(derivation_name);
        // Stopped only after the name is asked, so the keys that type it are part of the record.
        record = recorder_.stop();
        reached = true;
    }
    game_record record;
    bool reached = false;

private:
    recording_machine& recorder_;
};

}  // namespace

// Queues the whole script first, then runs the derivation with the recorder placed in front of the
// scripted machine. The result is read from hand_in, which is filled only when the derivation
// calls faultless and the offer is taken.
played_derivation play_recorded_derivation(const std::string& picks, const std::string& name) {
    scripted_machine m;
    pc::install(&m);
    reset_program_state();
    sound_on = 1;
    recording_machine recorder(m);
    pc::machine* const plain = pc::swap_hardware(&recorder);
    recording_hand_in hand_in(recorder);
    derivation_hand_in* const before = install_derivation_hand_in(&hand_in);
    m.type("J");
    for (const char pick : picks) m.type(std::string(1, pick)).enter();
    m.enter();  // the closing screen
    m.type("J").type(name).enter();
    // Ends at the print offer's key, past the script.
    m.run([] { run_derivation(); });
    // The hand-in, recorder and machine are locals of this function, so each installed pointer is
    // taken back before returning, the last one installed first.
    install_derivation_hand_in(before);
    pc::swap_hardware(plain);
    pc::install(nullptr);
    return {hand_in.record, hand_in.reached};
}

std::string derivation_body(const std::string& name, const game_record& record) {
    return nlohmann::json{{"naam", name}, {"opname", nlohmann::json::parse(record_to_json(record))}}.dump();
}

}  // namespace test
