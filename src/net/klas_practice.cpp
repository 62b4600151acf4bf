// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_practice.hpp"

#include <random>

#include "net/klas_client.hpp"
#include "net/record_json.hpp"
#include "platform/cp437.hpp"
#include "shell/state.hpp"

namespace {

// A queue entry's own id for a run that has no ticket.
std::string practice_id() {
    std::random_device random;
    static const char hex[] = "0123456789abcdef";
    std::string id = "oefening-";
    for (int i = 0; i < 16; ++i) id += hex[random() % 16];
    return id;
}

// The server's reason is UTF-8 and could hold anything: one line of what the screen can show.
std::string pc_line(const std::string& utf8) {
    std::string line = pc::to_cp437(utf8);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return line;
}

}  // namespace

std::string hand_in_kept(std::optional<hand_in_queue>& queue, const queued_game& item, const std::string& what) {
    std::string not_kept;
    const bool kept = queue && queue->add(item, not_kept);
    const klas_client client(item.server, item.code);
    klas_list ignored;
    const server_answer a = item.practice ? client.hand_in_practice(item.body) : client.hand_in(item.ticket, item.body, ignored);
    if (a.ok() || a.status == 409) {
        if (kept) queue->remove(item.ticket);
        return {};
    }
    if (refused_for_good(a.status)) {
        if (kept) queue->set_aside(item, a.reason);
        return pc_line(what + " is geweigerd: " + a.reason);
    }
    if (kept) return pc_line(what + " kon niet naar de klasserver en is bewaard voor later.");
    return pc_line(what + " kon niet naar de klasserver en niet worden bewaard.");
}

void klas_practice::started(practice_kind) {
    derivation_name_before_ = derivation_name;
    recorder_.start(0);
}

void klas_practice::ended(practice_kind kind) {
    const game_record record = recorder_.stop();
    // A name typed in a derivation (to send it or to print it) is the pupil's from now on.
    if (derivation_name != derivation_name_before_ && typable_name(derivation_name)) pupil_.name = derivation_name;
    const queued_game item{address_.server, address_.code, practice_id(),
                           practice_body(pupil_.name, practice_name(kind), record_to_json(record)), true};
    set_hand_in_notice(hand_in_kept(queue_, item, "Je oefening"));
}
