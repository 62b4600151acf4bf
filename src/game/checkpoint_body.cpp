// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/checkpoint_body.hpp"

#include "game/game_record.hpp"
#include "platform/cp437.hpp"

// Joins the digester's counts and digest into one JSON object, and adds the progress object when a
// game is given. The sequence number is the clock count less one, so a count of 1 gives 0. The
// name goes between quotes unescaped, hence the typable_name test before it.
std::string checkpoint_body(const record_digester& digest, const game_state* game) {
    const record_counts& c = digest.counts();
    const auto n = [](auto value) { return std::to_string(value); };
    std::string body = "{\"volgnummer\":" + n(c.clock - 1) + ",\"toetsen\":" + n(c.keys) + ",\"klaar\":" + n(c.ready) +
                       ",\"klok\":" + n(c.clock) + ",\"digest\":\"" + digest.digest() + "\"";
    if (game) {
        body += ",\"voortgang\":{\"fase\":" + n(game->stage) + ",\"vergelijking\":" + n(game->equation) +
                ",\"punten\":" + n(game->game_score) + ",\"fouten\":" + n(game->error_count);
        // The name entry types letters, digits and blanks only; anything else is left out.
        if (game->stage >= 1 && typable_name(game->player_name))
            body += ",\"naam\":\"" + pc::from_cp437(game->player_name) + "\"";
        body += "}";
    }
    return body + "}";
}
