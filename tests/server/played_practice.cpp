// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/played_practice.hpp"

#include <nlohmann/json.hpp>

#include "menu/practice_replay.hpp"
#include "net/record_json.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "theory/class_derivation.hpp"

namespace test {
namespace {

class recording_listener : public practice_listener {
public:
    explicit recording_listener(recording_machine& recorder) : recorder_(recorder) {}
    void started(practice_kind) override { recorder_.start(0); }
    void ended(practice_kind) override {
        played.record = recorder_.stop();
        played.returned = true;
    }
    played_practice played;

private:
    recording_machine& recorder_;
};

}  // namespace

played_practice play_recorded_practice(practice_kind kind, const std::function<void(test::scripted_machine&)>& script) {
    scripted_machine m;
    pc::install(&m);
    reset_program_state();
    recording_machine recorder(m);
    pc::machine* const plain = pc::swap_hardware(&recorder);
    recording_listener listener(recorder);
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
