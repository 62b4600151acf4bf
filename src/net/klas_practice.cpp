// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_practice.hpp"

#include <random>

#include "net/klas_client.hpp"
#include "net/record_json.hpp"

namespace {

// A queue entry's own id for a run that has no ticket.
std::string practice_id() {
    std::random_device random;
    static const char hex[] = "0123456789abcdef";
    std::string id = "oefening-";
    // Sixteen hex digits are 64 random bits, enough to keep entries apart. The id serves the queue
    // only; the practice request sends just the body.
    for (int i = 0; i < 16; ++i) id += hex[random() % 16];
    return id;
}

}  // namespace

std::string hand_in_kept(std::optional<hand_in_queue>& queue, const queued_game& item, const std::string& what) {
    std::string not_kept;
    // Without a queue, or when writing fails, the hand-in is still tried; kept then stays false
    // and the queue is left alone.
    const bool kept = queue && queue->add(item, not_kept);
    const klas_client client(item.server, item.code);
    klas_list ignored;
    const server_answer a = item.practice ? client.hand_in_practice(item.body) : client.hand_in(item.ticket, item.body, ignored);
    if (kept) {
        // Any other status, such as 0 or 503, leaves the entry queued for a later try.
        if (a.ok() || a.status == 409) queue->remove(item.ticket);
        else if (refused_for_good(a.status)) queue->set_aside(item, a.reason);
    }
    return hand_in_line(a.status, kept, a.reason, what);
}

void klas_practice::hand_in(practice_kind kind, const std::string& name, const game_record& record) {
    // The closing true marks a practice run, which makes hand_in_kept choose the request without a
    // ticket.
    const queued_game item{address_.server, address_.code, practice_id(),
                           practice_body(name, practice_name(kind), record_to_json(record)), true};
    set_hand_in_notice(hand_in_kept(queue_, item, "Je oefening"));
}
