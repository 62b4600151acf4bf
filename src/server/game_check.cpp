// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/game_check.hpp"

#include "game/record_digest.hpp"

namespace server {
namespace {

// Decides whether a claimed game is accepted, stopping at the first mismatch with its reason. Seed
// and clock are compared before the costlier replay, whose name and score must then equal the
// claim.
game_verdict refuse(std::string reason) {
    game_verdict verdict;
    verdict.reason = std::move(reason);
    return verdict;
}

}  // namespace

game_verdict check_game(const game_record& record, const claimed_game& claim) {
    if (record.seed != claim.ticket_seed) return refuse("De opname hoort niet bij dit ticket (een ander zaad).");
    // Only a game left at its intro reads no clock.
    if (record.clock.empty() && claim.outcome != game_outcome::abandoned)
        return refuse("De opname heeft geen klokstanden.");
    // The game counts a clock set back as no time passed; on the server that would be a free fast answer.
    for (std::size_t i = 1; i < record.clock.size(); ++i)
        if (record.clock[i] < record.clock[i - 1]) return refuse("De klok van de opname loopt terug.");
    if (!record.clock.empty()) {
        // Readings are hundredths, the server's clock milliseconds.
        if (record.clock.front() * 10 < claim.issued - clock_tolerance_ms - zone_behind_utc_ms)
            return refuse("De klok van de opname staat vóór het begin van het spel.");
        if (record.clock.back() * 10 > claim.handed_in + clock_tolerance_ms + zone_ahead_of_utc_ms)
            return refuse("De klok van de opname staat na het inleveren.");
    }
    const std::int64_t span = record.clock.empty() ? 0 : record.clock.back() - record.clock.front();
    if (span * 10 > claim.handed_in - claim.issued + clock_tolerance_ms)
        return refuse("De opname duurt langer dan de tijd sinds het begin van het spel.");

    answer_collector answers;
    const replay_result replay = replay_score_game(record, &answers);
    if (!replay.played_through) return refuse(replay.reason);
    if (replay.outcome != claim.outcome)
        return refuse(claim.outcome == game_outcome::finished ? "Het spel is niet uitgespeeld (Esc of GAME OVER)."
                                                              : "De afloop klopt niet met de opname.");
    if (replay.name != claim.name) return refuse("De naam klopt niet met de opname.");
    if (replay.score != claim.score) return refuse("De score klopt niet met de opname.");

    game_verdict verdict;
    verdict.accepted = true;
    verdict.faults = replay.faults;
    verdict.faultless = replay.faultless;
    verdict.play_seconds = replay.play_seconds;
    verdict.clock_span = span;
    verdict.answers = answers.answers();
    return verdict;
}

witness_verdict check_witness(const game_record& record, const std::vector<checkpoint_row>& checkpoints,
                              millis ticket_issued) {
    witness_verdict verdict;
    const auto refuse_witness = [&](std::string reason) {
        verdict.refused = true;
        verdict.reason = std::move(reason);
        verdict.witnessed = false;
        return verdict;
    };
    if (checkpoints.empty() || record.clock.empty()) return verdict;
    std::vector<record_counts> at;
    at.reserve(checkpoints.size());
    for (const checkpoint_row& c : checkpoints)
        at.push_back({static_cast<std::size_t>(c.keys), static_cast<std::size_t>(c.ready),
                      static_cast<std::size_t>(c.clock)});
    const std::vector<std::string> digests = record_prefix_digests(record, at);
    const char* const other_game = "De opname is niet het spel dat de klasserver tijdens het spelen volgde.";
    const char* const too_fast =
        "De klokstanden van de opname lopen sneller dan de tijd die de klasserver tijdens het spel zag.";
    bool stretch_short = false;
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        const checkpoint_row& c = checkpoints[i];
        if (c.clock < 1 || digests[i].empty() || digests[i] != c.digest) return refuse_witness(other_game);
        // Hundredths in the record, milliseconds on the server.
        const millis reading = record.clock[static_cast<std::size_t>(c.clock) - 1] * 10;
        if (c.seen - ticket_issued - start_tolerance_ms > reading - record.clock.front() * 10)
            return refuse_witness(too_fast);
        // A stretch short by more than the tolerance is one late checkpoint as often as a
        // squeezed clock: the check from the ticket above bounds what squeezing can gain, so
        // such a game is not refused but left for the teacher, as one not followed.
        if (i > 0) {
            const checkpoint_row& before = checkpoints[i - 1];
            const millis earlier = record.clock[static_cast<std::size_t>(before.clock) - 1] * 10;
            if (c.seen - before.seen - checkpoint_tolerance_ms > reading - earlier) stretch_short = true;
        }
    }
    // One checkpoint per reading, numbered by it: all there when there are as many as readings.
    verdict.witnessed = !stretch_short && checkpoints.size() == record.clock.size() &&
                        checkpoints.back().clock == static_cast<std::int64_t>(record.clock.size());
    return verdict;
}

}  // namespace server
