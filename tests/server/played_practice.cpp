// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/played_practice.hpp"

#include <nlohmann/json.hpp>

#include "game/practice_recorder.hpp"
#include "menu/practice_replay.hpp"
#include "net/record_json.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "theory/class_derivation.hpp"

namespace test {
namespace {

// Class mode's practice recorder, its hand-in kept here.
class recording_listener : public practice_recorder {
public:
    using practice_recorder::practice_recorder;
    played_practice played;

private:
    void hand_in(practice_kind, const std::string&, const game_record& record) override {
        played.record = record;
        played.returned = true;
    }
};

}  // namespace

played_practice play_recorded_practice(practice_kind kind, const std::function<void(test::scripted_machine&)>& script) {
    scripted_machine m;
    pc::install(&m);
    reset_program_state();
    recording_machine recorder(m);
    pc::machine* const plain = pc::swap_hardware(&recorder);
    class_pupil pupil;
    recording_listener listener(recorder, pupil);
    practice_listener* const before = install_practice_listener(&listener);
    // The derivation as class mode runs it, its faultless run sent and arrived.
    class_derivation derivation(recorder, "KLAS2345", [](const std::string&, const game_record&) {
        return derivation_sent{201, {}};
    });
    derivation_hand_in* const derivation_before = install_derivation_hand_in(&derivation);
    script(m);
    m.run([&] { run_practice(kind, [&] { play_practice(kind); }); });
    install_derivation_hand_in(derivation_before);
    install_practice_listener(before);
    pc::swap_hardware(plain);
    pc::install(nullptr);
    return listener.played;
}

std::string practice_body(const std::string& name, const std::string& kind, const std::string& record_json) {
    return nlohmann::json{{"naam", name}, {"soort", kind}, {"opname", nlohmann::json::parse(record_json)}}.dump();
}

}  // namespace test
