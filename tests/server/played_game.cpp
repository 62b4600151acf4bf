// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/played_game.hpp"

#include <nlohmann/json.hpp>

#include <ctime>

#include "game/list_store.hpp"
#include "game/score_game.hpp"
#include "net/record_json.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/recording_store.hpp"

namespace test {

played_game play_recorded_game(const game_plan& plan, std::uint32_t seed) {
    pupil_machine p;
    // The pupil plays now, on the local clock, as a real pupil's game would read it: the server
    // takes no readings from long before its ticket.
    const std::time_t started = std::time(nullptr);
    std::tm local{};
    localtime_r(&started, &local);
    p.set_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    p.set_clock(local.tm_hour, local.tm_min, local.tm_sec);
    pc::install(&p);
    reset_program_state();
    recording_machine recorder(p);
    pc::machine* const plain = pc::swap_hardware(&recorder);
    recording_store store(recorder, seed);
    std::vector<game_checkpoint> checkpoints;
    recorder.on_reading([&](const record_digester& d) { checkpoints.push_back({d.counts(), d.digest()}); });
    list_store* const before = install_list_store(&store);
    game_pupil pupil(p, plan);
    p.next = [&] { return pupil.next(); };
    std::int16_t score = 0;
    std::uint16_t valid = 0;
    p.run([&] { run_score_game(score, valid); });
    install_list_store(before);
    const game_record so_far = store.reached ? store.record : recorder.stop();
    pc::swap_hardware(plain);
    pc::install(nullptr);

    played_game game;
    // A game that never reached the update (GAME OVER, Esc) as far as it got.
    game.record = so_far;
    game.checkpoints = std::move(checkpoints);
    game.name = pc::from_cp437(store.entered.name);
    game.score = store.reached ? store.entered.score : -1;
    game.ending = store.ending;
    if (game.ending) game.name = pc::from_cp437(game.ending->name);
    game.seen = pupil.seen;

    return game;
}

std::string hand_in_body(const std::string& name, long long score, const std::string& record_json) {
    // Parsed first, so the record is nested as an object; added as plain text it would become one
    // quoted string.
    return nlohmann::json{{"naam", name}, {"score", score}, {"opname", nlohmann::json::parse(record_json)}}.dump();
}

std::string hand_in_body(const played_game& game) {
    if (game.ending)
        return hand_in_body(game.name, game.ending->score, outcome_name(game.ending->way), record_to_json(game.record));
    return hand_in_body(game.name, game.score, record_to_json(game.record));
}

std::string hand_in_body(const std::string& name, long long score, const std::string& outcome,
                         const std::string& record_json) {
    return nlohmann::json{
        {"naam", name}, {"score", score}, {"afloop", outcome}, {"opname", nlohmann::json::parse(record_json)}}
        .dump();
}

}  // namespace test
