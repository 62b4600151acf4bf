// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_store.hpp"

#include "game/list_message.hpp"
#include "net/record_json.hpp"
#include "shell/practice.hpp"

// Carries a class game from its ticket to its hand-in. begin_game first hands in what is still
// queued, then gets a ticket and starts recorder and checkpoints; enter or left stops both and
// hands in the record under that same ticket. The list last received stays in known_, so there is
// something to show when the server fails.
void show_waiting_boxes(const std::vector<std::vector<std::string>>& boxes) {
    for (const std::vector<std::string>& box : boxes) show_list_message(box);
}

game_start klas_store::begin_game() {
    if (queue_) {
        std::vector<std::vector<std::string>> waiting;
        hand_in_queued(*queue_, &waiting);
        show_waiting_boxes(waiting);
    }
    const server_answer a = client_.start_game(ticket_);
    // Without a ticket there is no seed, so no game starts and the recorder stays off.
    if (!a.ok()) {
        show_list_message({"Er kan nu niet voor de klas " + address_.code + " worden gespeeld.", a.reason,
                           "Probeer het straks nog eens."});
        return {false, std::nullopt};
    }
    // The list before the game, for the high scores should the hand-in fail.
    client_.fetch_list(known_);
    checkpoints_ = std::make_unique<checkpoint_sender>(client_.server(), client_.checkpoint_path(ticket_.id));
    // Only this game's readings: the recorder also records derivations.
    recorder_.on_reading([this, seed = ticket_.seed](const record_digester& d) {
        // The seed is captured by value, so this keeps comparing with the game it was set for,
        // even if ticket_ changes. Readings with another seed are skipped.
        if (checkpoints_ && d.seed() == seed) checkpoints_->queue(d);
    });
    // Started after the callback is set, so that no reading of the game is missed.
    recorder_.start(ticket_.seed);
    return {true, ticket_.seed};
}

void klas_store::end_checkpoints() {
    // Unhooked first: a reading that came after the drain would queue a checkpoint behind the last
    // one.
    recorder_.on_reading({});
    // The last checkpoint in before the hand-in; then the sender's thread ends.
    if (checkpoints_) checkpoints_->drain();
    checkpoints_.reset();
}

void klas_store::left(const game_ending& ending) {
    const game_record record = recorder_.stop();
    end_checkpoints();
    // An ending without a name keeps the earlier one for the practice that follows.
    if (!ending.name.empty()) pupil_.name = ending.name;
    const queued_game game{address_.server, address_.code, ticket_.id,
                           hand_in_body(ending.name, ending.score, record_to_json(record), ending.way)};
    // No box here: a failure becomes a notice, and known_ is not renewed.
    set_hand_in_notice(hand_in_kept(queue_, game, "Je spel"));
}

list_answer klas_store::enter(const game_result& result) {
    const game_record record = recorder_.stop();
    pupil_.name = result.name;
    end_checkpoints();
    const queued_game game{address_.server, address_.code, ticket_.id,
                           hand_in_body(result.name, result.score, record_to_json(record))};
    // Written down before the hand-in: a crash in between leaves it for the next start.
    std::string not_kept;
    const bool kept = queue_ && queue_->add(game, not_kept);
    // add() did not run without a queue, so the reason for the last box is filled in here.
    if (!queue_) not_kept = "Er is geen map om het te bewaren (HOME en XDG_STATE_HOME ontbreken).";

    klas_list answer;
    const server_answer a = client_.hand_in(game.ticket, game.body, answer);
    // Both mean that the server has the game, so the queued copy can go.
    if (a.ok() || a.status == 409) {
        if (kept) queue_->remove(game.ticket);
        if (a.ok()) {
            known_ = answer;
            if (!answer.waiting.empty()) show_list_message({"Je spel is ingeleverd.", answer.waiting});
            return {answer.list, answer.place};
        }
        // A 409 brings no list or place, so the list is fetched anew and the place is given as 0,
        // not entered.
        client_.fetch_list(known_);
        return {known_.list, 0};
    }
    // Tested before kept, because a game refused for good must leave the queue; the box that
    // promises a later hand-in would be untrue for it.
    if (refused_for_good(a.status)) {
        if (kept) queue_->set_aside(game, a.reason);
        show_list_message({"De klasserver neemt je spel niet aan:", a.reason});
    } else if (kept) {
        show_list_message({"Je spel kon niet worden ingeleverd.", a.reason,
                           "Het is bewaard en wordt ingeleverd als je het programma weer start."});
    } else {
        show_list_message({"Je spel kon niet worden ingeleverd.", a.reason, "Het kon ook niet worden bewaard.", not_kept});
    }
    // The list from before this game, without a place.
    return {known_.list, 0};
}

high_score_list klas_store::current_list() {
    // The answer's status is ignored on purpose: a failed fetch leaves known_ as last seen, or
    // empty when no list ever came.
    client_.fetch_list(known_);
    return known_.list;
}
