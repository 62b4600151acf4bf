// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/derivation_replay.hpp"

#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"
#include "theory/derivation.hpp"

namespace {

// Plays a recorded run through the real run_derivation and judges it by how that call ends. A
// temporary hand-in object answers the faultless notification and leaves by throwing:
// offer_reached after J and the name entry, declined otherwise. replay_derivation turns each
// ending into a reason, and then tests that the record is used up and the name is acceptable.
struct offer_reached {};

struct declined {};

// At the offer, J and the name as class mode asks them; then the replay stops.
class replay_hand_in : public derivation_hand_in {
public:
    void started() override {}
    void faultless() override {
        if (!offer_to_teacher()) throw declined{};
        fill_background();
        ask_name(derivation_name);
        // Leaves run_derivation before its print offer, so a replay prints nothing.
        throw offer_reached{};
    }
};

}  // namespace

derivation_replay_result replay_derivation(const game_record& record) {
    derivation_replay_result out;
    out.reason = replay_refusal(record);
    if (!out.reason.empty()) return out;
    if (!record.clock.empty()) out.clock_span = record.clock.back() - record.clock.front();

    // Kept outside the try block because used_up is asked after the run.
    const replay_session session(record);
    replay_hand_in hand_in;
    derivation_hand_in* const previous = install_derivation_hand_in(&hand_in);
    bool reached = false;
    try {
        run_derivation();
        // A normal return means the offer was missed, since faultless leaves by exception.
        out.reason = derivation_progress == 0 ? "De afleiding is niet begonnen of na de eerste stap afgebroken."
                                              : "De afleiding is afgebroken of had fouten.";
    } catch (const offer_reached&) {
        reached = true;
    } catch (const declined&) {
        out.reason = "De afleiding is niet naar de leraar gestuurd (N bij het aanbod).";
    } catch (const record_used_up&) {
        out.reason = "De opname houdt op voordat de afleiding foutloos af is.";
    } catch (const pc::program_exit&) {
        out.reason = "De afleiding is gestopt voordat ze af was.";
    } catch (...) {
        out.reason = "De opname kon niet worden afgespeeld.";
    }
    // Reached after every outcome, as the last handler catches everything; hand_in is a local and
    // must not stay installed.
    install_derivation_hand_in(previous);
    out.steps_right = derivation_progress;

    if (reached) {
        out.name = derivation_name;
        out.printout = derivation_printout_lines();
        if (!session.machine().used_up()) out.reason = "De opname bevat meer toetsen of klokstanden dan de afleiding gebruikte.";
        else if (!typable_name(out.name)) out.reason = "De naam van de opname is leeg of bevat tekens die niet mogen.";
        else out.faultless = true;
    }
    return out;
}
