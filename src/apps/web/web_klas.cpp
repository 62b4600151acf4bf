// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/web/web_klas.hpp"

#include <emscripten.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game/checkpoint_body.hpp"
#include "game/list_message.hpp"
#include "platform/cp437.hpp"

// The page object `parabolaris_klas` (web/klas.js) does the calls; its answers come back
// as lines of text written into the buffer given.
// clang-format off
EM_JS(int, page_klas_active, (), {
    return window.parabolaris_klas && parabolaris_klas.code() ? 1 : 0;
});
// The answer is "ok" and the seed in decimal on the next line; with another first line, the second
// holds the reason shown to the pupil.
EM_ASYNC_JS(void, page_klas_start, (char* reply, int size), {
    stringToUTF8(await parabolaris_klas.start(), reply, size);
});
// The answer's lines are status, place, kept, reason and then the list. The seed crosses as a
// signed 32-bit number, so >>> 0 makes it unsigned again: 4294967295 arrives as -1. The shifts
// turn byte addresses into element indexes (address 1000 is element 500 of HEAPU16), and slice
// copies, so the record no longer depends on program memory during the await.
EM_ASYNC_JS(void, page_klas_hand_in, (const char* name, int score, unsigned seed, int sound, int root,
                                      const std::uint16_t* keys, int key_count, const std::uint8_t* ready,
                                      int ready_count, const double* clock, int clock_count, char* reply, int size), {
    const record = {
        seed: seed >>> 0, sound, root,
        keys: HEAPU16.slice(keys >> 1, (keys >> 1) + key_count),
        ready: HEAPU8.slice(ready, ready + ready_count),
        clock: HEAPF64.slice(clock >> 3, (clock >> 3) + clock_count),
    };
    stringToUTF8(await parabolaris_klas.handIn(UTF8ToString(name), score, record), reply, size);
});
// A game that ended before its update (kind: its outcome) or a practice run (kind: its soort):
// the answer is "status\nkept\nreason".
EM_ASYNC_JS(void, page_klas_hand_in_other, (int practice, const char* name, int score, const char* kind, unsigned seed,
                                            int sound, int root, const std::uint16_t* keys, int key_count,
                                            const std::uint8_t* ready, int ready_count, const double* clock,
                                            int clock_count, char* reply, int size), {
    const record = {
        seed: seed >>> 0, sound, root,
        keys: HEAPU16.slice(keys >> 1, (keys >> 1) + key_count),
        ready: HEAPU8.slice(ready, ready + ready_count),
        clock: HEAPF64.slice(clock >> 3, (clock >> 3) + clock_count),
    };
    const answer = practice ? await parabolaris_klas.handInPractice(UTF8ToString(name), UTF8ToString(kind), record)
                            : await parabolaris_klas.handInLeft(UTF8ToString(name), score, UTF8ToString(kind), record);
    stringToUTF8(answer, reply, size);
});
// Sent and forgotten: the game never waits on a checkpoint.
EM_JS(void, page_klas_checkpoint, (const char* body), {
    parabolaris_klas.checkpoint(UTF8ToString(body));
});
// The answer has the status on its first line and the list from its third line on.
EM_ASYNC_JS(void, page_klas_list, (char* reply, int size), {
    stringToUTF8(await parabolaris_klas.list(), reply, size);
});
// clang-format on

namespace web {
namespace {

// Room for one whole answer with its closing zero; stringToUTF8 cuts off what goes beyond it.
constexpr int reply_size = 16384;

// An empty line in the middle stays as an empty string, so the later lines keep their positions:
// "200\n3\n0\n\nx" gives five. Empty text gives no lines at all, which is why callers check the
// size before they index.
std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Ten lines "score TAB name" from `first` on; false when they are not all there.
bool read_list(const std::vector<std::string>& lines, std::size_t first, high_score_list& list) {
    if (lines.size() < first + list.size()) return false;
    // Filled apart and copied at the end, so a list that breaks off or lacks a tab leaves the
    // caller's list untouched.
    high_score_list out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string& line = lines[first + i];
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) return false;
        out[i] = {static_cast<std::uint16_t>(std::strtoul(line.substr(0, tab).c_str(), nullptr, 10)),
                  pc::to_cp437(line.substr(tab + 1))};
    }
    list = out;
    return true;
}

// As web/klas.js sorts the answers: a 4xx but a time-out or "too many" is final.
bool refused_for_good(int status) { return status >= 400 && status < 500 && status != 408 && status != 409 && status != 429; }

// The hand-in of a record that is no finished game; the line for the pupil where it failed.
void hand_in_other(bool practice, const std::string& name, int score, const char* kind, const game_record& record,
                   const std::string& what) {
    const std::vector<double> clock(record.clock.begin(), record.clock.end());
    std::vector<char> reply(reply_size);
    // The converted name is a temporary that lives until the whole call has returned, so its
    // pointer holds during the wait.
    page_klas_hand_in_other(practice ? 1 : 0, pc::from_cp437(name).c_str(), score, kind, record.seed, record.sound,
                            record.root, record.keys.data(), static_cast<int>(record.keys.size()),
                            record.ready.data(), static_cast<int>(record.ready.size()), clock.data(),
                            static_cast<int>(clock.size()), reply.data(), reply_size);
    const auto lines = lines_of(reply.data());
    // An empty answer counts as status 0, which is neither a success nor a final refusal.
    const int status = lines.empty() ? 0 : std::atoi(lines[0].c_str());
    const bool kept = lines.size() > 1 && lines[1] == "1";
    const std::string reason = lines.size() > 2 ? lines[2] : "";
    set_hand_in_notice(hand_in_line(status, kept, reason, what));
}

}  // namespace

bool klas_active() { return page_klas_active() != 0; }

game_start web_klas_store::begin_game() {
    std::vector<char> reply(reply_size);
    page_klas_start(reply.data(), reply_size);
    const auto lines = lines_of(reply.data());
    // Without a ticket the game does not start: the recorder and its reading handler are left as
    // they were.
    if (lines.size() < 2 || lines[0] != "ok") {
        show_list_message({"Er kan nu niet voor de klas worden gespeeld.", lines.size() > 1 ? lines[1] : "",
                           "Probeer het straks nog eens."});
        return {false, std::nullopt};
    }
    const auto seed = static_cast<std::uint32_t>(std::strtoul(lines[1].c_str(), nullptr, 10));
    // Refreshes known_ before play, so that a hand-in that fails later still has a recent list to
    // return.
    current_list();
    // A checkpoint at each clock reading of this game (the recorder also records derivations).
    recorder_.on_reading([seed](const record_digester& d) {
        // A derivation is recorded under another seed than this game's, so its readings send no
        // checkpoint.
        if (d.seed() == seed) page_klas_checkpoint(checkpoint_body(d, running_score_game()).c_str());
    });
    // Started after the handler is in place, so that no reading of this game goes by without it.
    recorder_.start(seed);
    return {true, seed};
}

// Recording stops and the handler goes before the hand-in, so no checkpoint follows for a game
// that is over. An empty name leaves the pupil's earlier name in place.
void web_klas_store::left(const game_ending& ending) {
    const game_record record = recorder_.stop();
    recorder_.on_reading({});
    if (!ending.name.empty()) pupil_.name = ending.name;
    hand_in_other(false, ending.name, ending.score, outcome_name(ending.way), record, "Je spel");
}

void web_klas_practice::hand_in(practice_kind kind, const std::string& name, const game_record& record) {
    // The score of 0 is a filler: the page passes no score on for practice.
    hand_in_other(true, name, 0, practice_name(kind), record, "Je oefening");
}

// Hands in the finished game and turns the answer into the list to show and the player's place in
// it; place 0 goes with every answer but status 200.
list_answer web_klas_store::enter(const game_result& result) {
    const game_record record = recorder_.stop();
    pupil_.name = result.name;
    recorder_.on_reading({});
    // Clock readings stay below 2^53: exact as JavaScript numbers.
    const std::vector<double> clock(record.clock.begin(), record.clock.end());
    std::vector<char> reply(reply_size);
    page_klas_hand_in(pc::from_cp437(result.name).c_str(), result.score, record.seed, record.sound, record.root,
                      record.keys.data(), static_cast<int>(record.keys.size()), record.ready.data(),
                      static_cast<int>(record.ready.size()), clock.data(), static_cast<int>(clock.size()), reply.data(),
                      reply_size);
    const auto lines = lines_of(reply.data());
    const int status = lines.empty() ? 0 : std::atoi(lines[0].c_str());
    const int place = lines.size() > 1 ? std::atoi(lines[1].c_str()) : 0;
    const bool kept = lines.size() > 2 && lines[2] == "1";
    const std::string reason = lines.size() > 3 ? lines[3] : "";
    if (status == 200) {
        // A list that is not complete in the answer is asked for separately; known_ still holds
        // the previous one if that fails too.
        if (!read_list(lines, 4, known_)) current_list();
        // Taken, but not followed live: the reason it waits for the teacher.
        if (!reason.empty()) show_list_message({"Je spel is ingeleverd.", reason});
        return {known_, place};
    }
    // A 409 gives no message: the pupil just sees the list as the server has it now, without a
    // place.
    if (status == 409) return {current_list(), 0};
    // The final refusal is tested before kept, so a 403 never promises a later hand-in, while a
    // 429 or status 0 goes on to the kept test.
    if (refused_for_good(status)) show_list_message({"De klasserver neemt je spel niet aan:", reason});
    else if (kept)
        show_list_message({"Je spel kon niet worden ingeleverd.", reason,
                           "Het is in deze browser bewaard en wordt ingeleverd als je Parabolaris weer start."});
    else show_list_message({"Je spel kon niet worden ingeleverd.", reason, "Het kon ook niet worden bewaard."});
    return {known_, 0};
}

// Falls back on the list last seen when the request fails or the list is incomplete, and on the
// empty entries known_ starts with when none has come in yet.
high_score_list web_klas_store::current_list() {
    std::vector<char> reply(reply_size);
    page_klas_list(reply.data(), reply_size);
    const auto lines = lines_of(reply.data());
    if (!lines.empty() && lines[0] == "200") read_list(lines, 2, known_);
    return known_;
}

}  // namespace web
