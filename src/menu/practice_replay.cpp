// SPDX-License-Identifier: GPL-3.0-or-later
#include "menu/practice_replay.hpp"

#include "exercises/compose.hpp"
#include "exercises/discriminant.hpp"
#include "exercises/solve.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "theory/class_derivation.hpp"
#include "theory/derivation.hpp"
#include "theory/quiz.hpp"

namespace {

// The derivation as class mode runs it: the offer, the name and the box after it take the
// same keys whatever the server answered.
derivation_sent arrived(const std::string&, const game_record&) { return {201, {}}; }

// Where a run says its record ends before its menu, the replay ends too.
struct record_ends_here {};
// Installed for the length of a replay. Only complete() acts: its exception leaves the practice
// from wherever it is and is caught in replay_practice, which counts it as a normal return.
class replay_listener : public practice_listener {
public:
    void started(practice_kind) override {}
    void ended(practice_kind) override {}
    void complete() override { throw record_ends_here{}; }
};

}  // namespace

// The exercises and the quiz get their shared state variable by reference, and replay_practice
// reads the same variables afterwards to judge the run.
void play_practice(practice_kind kind) {
    switch (kind) {
    case practice_kind::compose: run_exercise_compose(exercise1_status); break;
    case practice_kind::discriminant: run_exercise_discriminant(exercise2_status); break;
    case practice_kind::solve: run_exercise_solve(exercise3_status); break;
    case practice_kind::quiz: run_theory_quiz(quiz_progress); break;
    case practice_kind::derivation: run_derivation(); break;
    }
}

practice_replay_result replay_practice(practice_kind kind, const game_record& record) {
    practice_replay_result out;
    out.reason = replay_refusal(record);
    // A refused record returns here, before any listener or hand-in has been replaced, so there is
    // nothing to restore.
    if (!out.reason.empty()) return out;
    // Readings of 1500, 1560 and 1620 give 120, or 1.2 seconds. A single reading gives 0; without
    // readings front() and back() may not be called and the span keeps its 0.
    if (!record.clock.empty()) out.clock_span = record.clock.back() - record.clock.front();

    const replay_session session(record);
    // Class mode's derivation records through a recorder of its own; here it records nothing.
    recording_machine unused(pc::hardware());
    class_derivation derivation(unused, {}, arrived);
    // The installed pointers lead to local objects, so the previous ones must be back in place
    // before this function returns.
    derivation_hand_in* const previous = install_derivation_hand_in(&derivation);
    replay_listener listener;
    practice_listener* const previous_listener = install_practice_listener(&listener);
    bool returned = false;
    try {
        play_practice(kind);
        returned = true;
    } catch (const record_ends_here&) {
        returned = true;
    } catch (const record_used_up& e) {
        // The match is on the exact sentence. If its wording changes where it is made, this
        // comparison has to change too, or a practice gets the score game's message.
        out.reason = e.reason == "De opname houdt op voordat het spel bij de toplijst is."
                         ? "De opname houdt op voordat de oefening terug is bij het menu."
                         : e.reason;
    } catch (const pc::program_exit&) {
        out.reason = "De oefening is gestopt voordat ze terug was bij het menu.";
    } catch (...) {
        out.reason = "De opname kon niet worden afgespeeld.";
    }
    // Every handler above swallows its exception, so this is reached on all paths, ahead of the
    // returns below.
    install_practice_listener(previous_listener);
    install_derivation_hand_in(previous);
    if (!returned) return out;
    // Coming back to the menu is not enough: input left over means the record does not belong to
    // this course of play.
    if (!session.machine().used_up()) {
        out.reason = "De opname bevat meer toetsen of klokstanden dan de oefening gebruikte.";
        return out;
    }
    out.played_through = true;
    switch (kind) {
    // With quiz_progress at 7 this gives 7 out of 8, not completed. The exercises have no such
    // count; for them right and out_of stay 0 and status 0 decides.
    case practice_kind::quiz:
        out.right = quiz_progress;
        out.out_of = 8;
        out.completed = out.right == out.out_of;
        break;
    case practice_kind::derivation:
        out.right = derivation_progress;
        out.out_of = 11;
        out.completed = out.right == out.out_of;
        break;
    case practice_kind::compose: out.completed = exercise1_status == 0; break;
    case practice_kind::discriminant: out.completed = exercise2_status == 0; break;
    case practice_kind::solve: out.completed = exercise3_status == 0; break;
    }
    return out;
}
