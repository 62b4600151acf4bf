// SPDX-License-Identifier: GPL-3.0-or-later
// What the API does, apart from HTTP: each call takes the request's parts and gives the
// status and JSON body to answer. Safe to call from many threads at once.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "game/game_record.hpp"
#include "server/storage.hpp"

namespace server {

// Largest request body taken; a larger one is refused unread.
inline constexpr std::size_t max_body_bytes = 256 * 1024;
// Wrong class codes one address may try per window before every class-code request
// from it waits for the next window. A whole school behind one address mistypes now and
// then; at this rate one address needs some 50 000 years to find a given class among 31^8
// codes. IPv6 addresses count per /64, the block one subscriber gets.
inline constexpr int max_misses_per_window = 30;
inline constexpr millis miss_window_ms = 60'000;
// Games one class may start per window: a class starts a few dozen at once, a program
// in a loop would fill the disk with tickets.
inline constexpr int max_games_per_window = 120;
// Hand-ins of one ticket that the replay may refuse; then the ticket is spent, even for the
// right claim. An honest program never sends a second: a score cannot be found by trying.
inline constexpr int max_refused_hand_ins = 5;
// Practice runs one address may hand in to one class per window (practice has no ticket to
// bound it): a whole class behind one address finishes an exercise every few seconds at most.
inline constexpr int max_practice_per_window = 120;
// A ticket nobody handed in is dropped after this long (a queued game may come days later).
inline constexpr millis unused_ticket_life_ms = 30LL * 24 * 3600 * 1000;
// Checkpoints one game may send: one per clock reading, and a game reads the clock a few
// hundred times at most.
inline constexpr int max_checkpoints_per_game = 5000;
// What the pupil is told when the game was not followed live.
inline constexpr std::string_view waiting_message =
    "Je spel is niet live gevolgd en wacht op de leraar: het telt voor de toplijst zodra de leraar het goedkeurt.";

struct reply {
    int status = 200;
    std::string body;     // JSON
    int retry_after = 0;  // seconds, for 429
};

// A class's name: valid UTF-8 without control characters, 1 to 60 characters, not only blanks.
bool usable_class_name(const std::string& name);
inline constexpr std::string_view class_name_rule =
    "de naam van de klas moet 1 tot 60 tekens hebben, zonder stuurtekens";

// The address as the guessing limits count it: IPv4 as it is, IPv6 by its /64, the block one
// subscriber gets.
std::string limited_address(const std::string& address);

// Wrong teacher keys per address and class in a window. Only the address that sent them waits,
// and only for that class: the key's 128 bits make guessing hopeless anyway, and a lock on the
// class would let any pupil keep the teacher out.
inline constexpr int max_wrong_keys_per_window = 5;
inline constexpr millis wrong_key_window_ms = 15LL * 60 * 1000;

// The teacher's sign-in, apart from HTTP. Wrong keys count against the asker's address (as
// above) and the class; a class code that does not exist counts as a wrong class code of the
// API, from the same address.
struct teacher_key_check {
    std::optional<class_row> cls;  // when the key is right
    int status = 403;              // otherwise: 403, or 429 with the seconds to wait
    int retry_after = 0;
    std::string reason;            // Dutch
};
teacher_key_check check_teacher_key(storage& store, const std::string& code, const std::string& key,
                                    const std::string& address, millis now);

// {"fout": reason}
std::string error_body(std::string_view dutch_reason);

// What a hand-in's body says: a JSON object of "naam", "opname" and, for a game, "score" and
// (when the game did not reach the list) "afloop"; for practice "soort".
struct hand_in_fields {
    std::string name;  // CP437, as the name entry could type it; empty only where allowed (below)
    game_record record;
    std::string record_json;  // the record as record_to_json writes it (the same fields, keys in order)
    int score = 0;     // as claimed; any whole number, held within what a record could reach
    game_outcome outcome = game_outcome::finished;  // as claimed: "uitgespeeld" when not given
    std::string kind;  // practice: as claimed, one of practice_name's
};
// The body read, or the reply that refuses it (413 too large, 400 broken, unknown or missing fields).
// An empty name is taken for a game "afgebroken" (left before its name entry) and for practice
// (no name typed yet in that program run).
enum class hand_in_of { game, derivation, practice };
std::variant<hand_in_fields, reply> read_hand_in(const std::string& body, hand_in_of what);
inline std::variant<hand_in_fields, reply> read_hand_in(const std::string& body, bool with_score) {
    return read_hand_in(body, with_score ? hand_in_of::game : hand_in_of::derivation);
}

class class_service {
public:
    explicit class_service(storage& store) : store_(store) {}

    struct made_class {
        std::string code, key;
    };
    // Throws std::invalid_argument with a Dutch reason for an unusable name.
    made_class create_class(const std::string& name);

    reply list(std::string_view code, const std::string& address);
    reply start_game(std::string_view code, const std::string& address);
    reply hand_in(std::string_view code, std::string_view ticket, const std::string& body, const std::string& address);
    // What a running game's program saw at one clock reading, stamped with the server's clock:
    // {"volgnummer", "toetsen", "klaar", "klok", "digest"}. 202 with an empty object.
    reply checkpoint(std::string_view code, std::string_view ticket, const std::string& body, const std::string& address);
    // A faultless derivation with its record: replayed, then kept as a certificate.
    reply hand_in_derivation(std::string_view code, const std::string& body, const std::string& address);
    // A practice run with its record: replayed, what it came to worked out, kept for the pupil.
    reply hand_in_practice(std::string_view code, const std::string& body, const std::string& address);

private:
    // The class, or the reply that refuses the request (unknown code, too many guesses).
    struct class_lookup {
        std::optional<class_row> row;
        reply refused;
    };
    class_lookup find_class(std::string_view code, const std::string& address);
    std::optional<class_row> known_class(const std::string& code, millis now);
    // Counts one practice hand-in from the address to the class; the 429 once it is too many.
    std::optional<reply> practice_limited(const std::string& class_code, const std::string& address);
    void clean_up_now_and_then(millis now);
    // What the teachers' live boards are sent; a failure there never fails the request.
    void tell_boards(const live_event& event);

    storage& store_;
    std::atomic<millis> last_clean_up_{0};
    // Kept in memory, so that a pupil's request asks the database one question fewer each:
    // the addresses this instance saw reach the guessing limit (the database's count says so
    // when it counts a miss; another instance's block is seen here at the next miss, so an
    // address gets at most one guess more per instance), and the classes found lately (the
    // API uses only a class's code and name, which never change).
    std::mutex memory_mutex_;
    std::unordered_map<std::string, millis> blocked_until_;
    struct known {
        class_row row;
        millis found = 0;
    };
    std::unordered_map<std::string, known> classes_;
};

}  // namespace server
