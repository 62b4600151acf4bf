// SPDX-License-Identifier: GPL-3.0-or-later
// Where class mode hears of practice: each run of exercise 1, 2 or 3, of the quiz and of the
// derivation is told as it starts and as it returns to its menu, so that it can be recorded
// and handed in. Outside class mode nobody listens.
#pragma once
#include <optional>
#include <string>
#include <string_view>

enum class practice_kind { compose, discriminant, solve, quiz, derivation };

// "oefening 1", "oefening 2", "oefening 3", "quiz", "afleiding": as the class server names them.
const char* practice_name(practice_kind kind);
// nullopt for any other text.
std::optional<practice_kind> practice_named(std::string_view name);

class practice_listener {
public:
    virtual ~practice_listener() = default;
    virtual void started(practice_kind kind) = 0;
    // The run came back to its menu (not called when the program ends inside it).
    virtual void ended(practice_kind kind) = 0;
    // The run is whole from here on: what follows (the derivation's print offer, whose printer
    // no record holds) belongs to no record.
    virtual void complete() {}
    // The run was declined before anything was asked (the derivation's N at its start): no practice.
    virtual void declined() {}
};

// Said by a run at the point its record ends, when that comes before its menu.
void practice_complete();
// Said by a run that the pupil declined at its start.
void practice_declined();

// Returns the one installed before; nullptr: none.
practice_listener* install_practice_listener(practice_listener* listener);

// Runs one practice, telling the listener around it.
template <class F>
void run_practice(practice_kind kind, F&& run);

// A line for the pupil where a hand-in failed (CP437): the next menu shows it at its top
// row, once. Empty: nothing to say.
void set_hand_in_notice(std::string cp437_line);
// Written by the menus after they are drawn; then forgotten.
void show_hand_in_notice();

namespace practice_detail {
practice_listener* listener();
}

template <class F>
void run_practice(practice_kind kind, F&& run) {
    practice_listener* const l = practice_detail::listener();
    if (l) l->started(kind);
    run();
    if (l) l->ended(kind);
}
