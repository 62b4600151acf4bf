// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/practice_recorder.hpp"

#include "platform/cp437.hpp"
#include "shell/state.hpp"

std::string hand_in_line(int status, bool kept, const std::string& reason, const std::string& what) {
    if ((status >= 200 && status < 300) || status == 409) return {};
    std::string line;
    if (status >= 400 && status < 500 && status != 408 && status != 429) line = what + " is geweigerd: " + reason;
    else if (kept) line = what + " kon niet naar de klasserver en is bewaard voor later.";
    else line = what + " kon niet naar de klasserver en niet worden bewaard.";
    // The server's reason could hold anything: one line of what the screen can show.
    std::string shown = pc::to_cp437(line);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return shown;
}

void practice_recorder::started(practice_kind) {
    derivation_name_before_ = derivation_name;
    completed_.reset();
    declined_ = false;
    recorder_.start(0);
}

void practice_recorder::complete() { completed_ = recorder_.stop(); }

void practice_recorder::ended(practice_kind kind) {
    const game_record record = completed_ ? *completed_ : recorder_.stop();
    completed_.reset();
    if (declined_) return;
    // A name typed in a derivation (to send it or to print it) is the pupil's from now on.
    if (derivation_name != derivation_name_before_ && typable_name(derivation_name)) pupil_.name = derivation_name;
    hand_in(kind, pupil_.name, record);
}
