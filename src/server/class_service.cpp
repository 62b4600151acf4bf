// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/class_service.hpp"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "net/record_json.hpp"
#include "server/clock.hpp"
#include "server/game_check.hpp"
#include "server/high_scores.hpp"
#include "server/live/live_hub.hpp"
#include "server/secrets.hpp"
#include "shell/practice.hpp"

namespace server {
namespace {

using json = nlohmann::json;

// The number in the text comes from the constant, so limit and message change together; with a
// limit of 5, hand_in gives this answer from the sixth try on.
const std::string spent_ticket_reason = "Dit ticket is op: er zijn " + std::to_string(max_refused_hand_ins) +
                                        " afgekeurde spellen mee ingeleverd. Begin een nieuw spel.";

// The closing 0 is retry_after; a caller that answers 429 fills it in on the reply it gets back.
reply answer(int status, const json& body) { return {status, body.dump(), 0}; }
reply refuse(int status, std::string_view reason) { return {status, error_body(reason), 0}; }

// Starting from json::array() makes an empty list come out as [] instead of null. The order is
// that of the list passed in.
json list_json(const std::vector<list_entry>& list) {
    json entries = json::array();
    for (const list_entry& entry : list) entries.push_back({{"naam", entry.name}, {"score", entry.score}});
    return entries;
}

}  // namespace

// Text that inet_pton does not read as IPv6 comes back unchanged, so plain IPv4, an empty string
// and a malformed address each count as they are written.
std::string limited_address(const std::string& address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    // In the mapped form the IPv4 address sits in the last four of the sixteen bytes, hence index
    // 12. Giving it back in plain notation makes one client count the same in both spellings.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char v4[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4) ? std::string(v4) : address;
    }
    // Bytes 0 to 7 are the 64-bit prefix. With bytes 8 to 15 cleared, two addresses from the same
    // block give the same text and so share one counter.
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &v6, text, sizeof text) ? std::string(text) + "/64" : address;
}

// Walks the name one UTF-8 sequence at a time, so the limit counts code points and not bytes:
// sixty times "é" is 120 bytes and still passes.
bool usable_class_name(const std::string& name) {
    // An empty name is refused here too, since the search then also gives npos.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. 0xC3 >> 5 is 6, so two. A continuation byte in lead position matches none of these
        // and gets 0.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        // This must come before the loop below, which reads name[i + k] without a bounds check of
        // its own.
        if (length == 0 || i + length > name.size()) return false;
        if (length == 1 && (byte < 32 || byte == 127)) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For "é" (C3 A9) this gives 3, and the loop makes it 3 << 6 | 0x29
        // = 0xE9.
        std::uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next >> 6) != 2) return false;
            point = point << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and C1 controls are refused.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length and holds the smallest point that needs that many bytes.
        // C0 AF decodes to 0x2F, below the 0x80 that two bytes require, so it is refused.
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
            (point >= 0x80 && point < 0xA0))
            return false;
        i += length;
        ++characters;
    }
    return characters <= 60;
}

// Two counters can block a sign-in: wrong keys from this address for this class, and unknown class
// codes from this address. Both are read before any lookup or hashing, so during a block even the
// right key gets 429, and blocked tries are not counted and do not lengthen the wait.
teacher_key_check check_teacher_key(storage& store, const std::string& code_text, const std::string& key,
                                    const std::string& peer, millis now) {
    // Bounded to the column: a forwarded address is whatever the proxy wrote.
    const std::string address = limited_address(peer).substr(0, 46);
    const auto code = normalise_class_code(code_text);
    // The prefix keeps this counter apart from the one under the bare address, which is in the
    // same table. Texts that are not a class code share the subject ending in "?".
    const std::string subject = "leraar " + address + " " + code.value_or("?");
    // Windows are fixed slices of the clock, not counted back from now. At now = 1,000,000 the key
    // window of 900,000 ms starts at 900,000 and the code window of 60,000 ms at 960,000.
    const millis key_window = now - now % wrong_key_window_ms, code_window = now - now % miss_window_ms;
    teacher_key_check checked;
    millis until = 0;
    if (store.misses(subject, key_window) >= max_wrong_keys_per_window) until = key_window + wrong_key_window_ms;
    // When both limits are reached the later end counts, so the wait given covers both.
    if (store.misses(address, code_window) >= max_misses_per_window)
        until = std::max(until, code_window + miss_window_ms);
    if (until > 0) {
        checked.status = 429;
        // The division rounds down, and the added second keeps the client from coming back too
        // early: 20,500 ms left gives 21. The minutes below work the same way, 61,000 ms giving 2.
        checked.retry_after = static_cast<int>((until - now) / 1000) + 1;
        const millis minutes = (until - now) / 60000 + 1;
        checked.reason = "Te veel verkeerde pogingen. Probeer het over " + std::to_string(minutes) +
                         (minutes == 1 ? " minuut" : " minuten") + " opnieuw.";
        return checked;
    }
    const auto cls = code ? store.find_class(*code) : std::nullopt;
    // The same slow hash whether or not the class exists, so the answer tells nothing by its time.
    static const std::string no_class_hash = hash_key(new_key());
    // key_matches has to stand before cls in this condition. The other way round, && would skip
    // the hash for a class that does not exist and the answer would come sooner.
    if (key_matches(key, cls ? cls->key_hash : no_class_hash) && cls) {
        checked.cls = cls;
        return checked;
    }
    store.count_miss(subject, key_window);
    // A wrong key for an existing class leaves this counter alone, so it does not bring the
    // address nearer to the limit on class codes in find_class.
    if (!cls) store.count_miss(address, code_window);
    // One text for both cases, so the answer does not say which of the two was wrong; the status
    // is still the default 403.
    checked.reason = "De klascode of de sleutel klopt niet.";
    return checked;
}

// Building the object through the JSON library takes care of quotes and other characters in the
// reason that need escaping.
std::string error_body(std::string_view dutch_reason) { return json{{"fout", dutch_reason}}.dump(); }

// The plain key exists just in the returned value: the row holds its hash, so the key cannot be
// read back from the store later.
class_service::made_class class_service::create_class(const std::string& name) {
    if (!usable_class_name(name)) throw std::invalid_argument(std::string(class_name_rule));
    made_class made{{}, new_key()};
    // Hashed once, outside the loop, because the hash is slow and a new try changes nothing but
    // the code.
    const class_row row{{}, name, hash_key(made.key)};
    // 31^8 codes: a clash is rare, but the code must be unique.
    for (int attempt = 0; attempt < 100; ++attempt) {
        class_row candidate = row;
        candidate.code = new_class_code();
        // False is taken as a code already in use, and the next round draws another. The code goes
        // into the result only after the row is stored.
        if (store_.create_class(candidate, default_list(), clock_now())) {
            made.code = candidate.code;
            return made;
        }
    }
    throw std::runtime_error("geen vrije klascode gevonden");
}

// list, start_game, hand_in and checkpoint begin here. The order is the block kept in memory, then
// the class, then the counting of a miss. The result has either a row or a filled refusal, so
// callers test row and otherwise return refused as it is.
class_service::class_lookup class_service::find_class(std::string_view code, const std::string& peer) {
    const std::string address = limited_address(peer);
    const millis now = clock_now();
    clean_up_now_and_then(now);
    const millis window = now - now % miss_window_ms;
    class_lookup found;
    const auto blocked = [&](millis until) {
        found.refused =
            refuse(429, "Te veel verkeerde klascodes vanaf dit adres; probeer het over een minuut opnieuw.");
        found.refused.retry_after = static_cast<int>((until - now) / 1000) + 1;
        return found;
    };
    {
        // The lock ends with this block. known_class takes the same mutex, which is not recursive,
        // so holding it any longer would deadlock; it would also make other requests wait for the
        // database.
        const std::lock_guard lock(memory_mutex_);
        if (const auto it = blocked_until_.find(address); it != blocked_until_.end()) {
            // Returns before the code is looked at, so a right code is refused as well while the
            // block lasts.
            if (it->second > now) return blocked(it->second);
            blocked_until_.erase(it);
        }
    }
    // Text that cannot be normalised leaves the row empty and so counts as a miss, like a
    // well-formed code that no class has.
    if (const auto normal = normalise_class_code(code)) found.row = known_class(*normal, now);
    if (!found.row) {
        // The miss that brings the count to 30 is itself still answered 404; the block is felt
        // from the next request on.
        if (store_.count_miss(address, window) >= max_misses_per_window) {
            const std::lock_guard lock(memory_mutex_);
            // Only entries whose time has passed are dropped, so blocks still running survive the
            // sweep even if the map stays above this size.
            if (blocked_until_.size() > 100'000) std::erase_if(blocked_until_, [&](const auto& b) { return b.second <= now; });
            // The block ends with the window in which it was earned: for a window that began at
            // 960,000 that is 1,020,000, whenever in that minute the limit was reached.
            blocked_until_[address] = window + miss_window_ms;
        }
        found.refused = refuse(404, "Onbekende klascode.");
    }
    return found;
}

// Codes that are not found are not remembered, so a class made a moment ago is seen at once. A row
// that was found may be up to a minute old, in all its fields.
std::optional<class_row> class_service::known_class(const std::string& code, millis now) {
    constexpr millis kept_ms = 60'000;
    {
        const std::lock_guard lock(memory_mutex_);
        if (const auto it = classes_.find(code); it != classes_.end() && now - it->second.found < kept_ms)
            return it->second.row;
    }
    // Asked without the lock. Two threads may both ask for the same code; the later one then
    // simply overwrites the entry.
    auto row = store_.find_class(code);
    if (row) {
        const std::lock_guard lock(memory_mutex_);
        // Emptying the whole map is a simple bound on memory; it costs no more than fresh database
        // questions.
        if (classes_.size() > 10'000) classes_.clear();
        classes_[code] = {*row, now};
    }
    return row;
}

reply class_service::list(std::string_view code, const std::string& address) {
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    // The name may come from memory, but the list is read from the store each time, so a new score
    // shows at once.
    return answer(200, {{"klas", found.row->name}, {"toplijst", list_json(store_.class_list(found.row->code))}});
}

// The seed is chosen here and stored with the ticket. hand_in later replays the game against that
// stored seed, so a client cannot choose its own equations.
reply class_service::start_game(std::string_view code, const std::string& address) {
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    const millis now = clock_now();
    // This limit looks back one minute from now instead of using fixed slices, and it is for the
    // class as a whole, whatever the address.
    if (store_.tickets_since(found.row->code, now - miss_window_ms) >= max_games_per_window) {
        reply busy =
            refuse(429, "Er zijn in deze klas te veel spellen tegelijk begonnen; probeer het over een minuut opnieuw.");
        // The full window is given as the wait, since by then the tickets counted now have all
        // dropped out of it.
        busy.retry_after = static_cast<int>(miss_window_ms / 1000);
        return busy;
    }
    ticket_row ticket{new_ticket(), found.row->code, new_seed(), now, false, {}};
    // During the class's race everyone solves the race's equations.
    const std::vector<race_row> races = store_.races(found.row->code);
    // Only the last race is looked at, and an end time of 0 means it is still running. The test
    // for empty comes first because back() on an empty vector is undefined.
    if (!races.empty() && races.back().ended == 0) {
        ticket.seed = races.back().seed;
        ticket.race = races.back().id;
    }
    // Stored before the answer goes out, so a ticket in a pupil's hands is already known when its
    // first checkpoint arrives.
    store_.add_ticket(ticket);
    return answer(201, {{"ticket", ticket.ticket}, {"zaad", ticket.seed}});
}

// The checks run from cheap to costly: size, bounds on the structure, parsing, then fields. All
// three kinds have "naam" and "opname"; a game adds "score" and "afloop", practice adds "soort",
// and a field of another kind is refused as unknown.
std::variant<hand_in_fields, reply> read_hand_in(const std::string& body, hand_in_of what) {
    const bool with_score = what == hand_in_of::game;
    if (body.size() > max_body_bytes) return refuse(413, "Het verzoek is te groot (hoogstens 256 kB, als JSON).");
    // Nothing recursive (the value's dump, comparison or destruction) meets a body unchecked.
    if (std::string why; !json_within(body, record_bounds, why)) return refuse(400, why);
    // The last argument turns exceptions off, so broken JSON gives a discarded value, which the
    // next line tests.
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded()) return refuse(400, "Het verzoek is geen geldige JSON.");
    if (!request.is_object()) return refuse(400, "Het verzoek moet een JSON-object zijn.");
    for (const auto& [field, value] : request.items())
        if (field != "naam" && field != "opname" && (!with_score || (field != "score" && field != "afloop")) &&
            (what != hand_in_of::practice || field != "soort"))
            return refuse(400, "Onbekend veld \"" + field + "\" in het verzoek.");
    // contains has to come before the [] here, as reading a missing key of a const object is
    // undefined.
    if (!request.contains("naam") || !request["naam"].is_string())
        return refuse(400, "Het veld \"naam\" ontbreekt of is geen tekst.");
    // A number written as 12.0 is a floating-point value to the parser and is refused here.
    if (with_score && (!request.contains("score") || !request["score"].is_number_integer()))
        return refuse(400, "Het veld \"score\" ontbreekt of is geen geheel getal.");
    if (!request.contains("opname") || !request["opname"].is_object())
        return refuse(400, "Het veld \"opname\" ontbreekt of is geen object.");
    hand_in_fields fields;
    if (with_score && request.contains("afloop")) {
        const json& outcome = request["afloop"];
        const auto named = outcome.is_string() ? outcome_named(outcome.get<std::string>()) : std::nullopt;
        if (!named)
            return refuse(400, "Het veld \"afloop\" moet \"uitgespeeld\", \"GAME OVER\" of \"afgebroken\" zijn.");
        fields.outcome = *named;
    }
    if (what == hand_in_of::practice) {
        // A missing field becomes a null value, which fails the string test below, so one refusal
        // serves for missing, wrongly typed and unknown.
        const json& kind = request.contains("soort") ? request["soort"] : json();
        if (!kind.is_string() || !practice_named(kind.get<std::string>()))
            return refuse(400, "Het veld \"soort\" moet \"oefening 1\", \"oefening 2\", \"oefening 3\", \"quiz\" of "
                               "\"afleiding\" zijn.");
        fields.kind = kind.get<std::string>();
    }
    std::string reason;
    const std::string& name = request["naam"].get_ref<const std::string&>();
    // Needs the outcome read above. A derivation keeps the default outcome, finished, and
    // therefore must have a name.
    const bool may_be_nameless = what == hand_in_of::practice || fields.outcome == game_outcome::abandoned;
    if (!(name.empty() && may_be_nameless) && !name_from_json(name, fields.name, reason)) return refuse(400, reason);
    if (!record_from_value(request["opname"], fields.record, reason)) return refuse(400, reason);
    // Written out again from the parsed value, so spacing and repeated keys in the request do not
    // reach the store.
    fields.record_json = request["opname"].dump();
    if (with_score) {
        // Any whole number is taken as claimed; one no game can reach fails the replay's comparison.
        const json& score = request["score"];
        // The parser makes every non-negative whole number unsigned. One above the signed range
        // would turn negative in the cast, so it is first cut to 1 << 20, which is 1,048,576.
        const std::int64_t raw =
            score.is_number_unsigned()
                ? static_cast<std::int64_t>(std::min<std::uint64_t>(score.get<std::uint64_t>(), 1u << 20))
                : score.get<std::int64_t>();
        // Keeps the value within int before the cast: -7 becomes -1 and 5,000,000 becomes
        // 1,048,576.
        fields.score = static_cast<int>(std::clamp<std::int64_t>(raw, -1, 1 << 20));
    }
    return fields;
}

// The order is: class, body, ticket try, replay, checkpoints, storing, live board. A refusal
// before take_try costs the pupil no try; one from the replay or the checkpoints does.
reply class_service::hand_in(std::string_view code, std::string_view ticket_text, const std::string& body,
                             const std::string& address) {
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    // Stamped before the body is read and replayed, so the time that work takes does not count as
    // playing time.
    const millis handed_in = clock_now();

    const auto read = read_hand_in(body, true);
    if (const reply* refused = std::get_if<reply>(&read)) return *refused;
    const hand_in_fields& in = std::get<hand_in_fields>(read);

    // Text of the wrong shape is turned away without a question to the database.
    if (!looks_like_ticket(ticket_text)) return refuse(422, "Onbekend ticket.");
    // Each try takes its number before the replay, so hand-ins sent all at once get no more
    // tries than one after another. A try the replay accepts uses the ticket, so every counted
    // try of a ticket still unused was refused.
    const auto taken = store_.take_try(std::string(ticket_text), found.row->code);
    const ticket_row* ticket = taken ? &taken->ticket : nullptr;
    if (!ticket) {
        // No try could be taken, and this lookup is there to tell why: no such ticket, one of
        // another class or, as what remains, one already used.
        const auto other = store_.find_ticket(std::string(ticket_text));
        if (!other) return refuse(422, "Onbekend ticket.");
        if (other->class_code != found.row->code) return refuse(422, "Dit ticket hoort bij een andere klas.");
        return refuse(409, "Dit spel is al ingeleverd.");
    }
    // The number includes the present try: with a limit of 5, tries 1 to 5 are replayed and the
    // sixth stops here.
    if (ticket->tries > max_refused_hand_ins) return refuse(422, spent_ticket_reason);

    // Used for refusals by the replay and by the checkpoints, so that the live board shows them
    // too. The earlier refusals send no event.
    const auto refused_game = [&](const std::string& reason) {
        tell_boards({0, found.row->code, refused_event(live_player(ticket->ticket)), handed_in});
        return refuse(422, reason);
    };
    // Name, score and outcome are the pupil's claims; the seed and the time of issue come from the
    // stored ticket.
    const game_verdict verdict =
        check_game(in.record, {in.name, in.score, ticket->seed, ticket->issued, handed_in, in.outcome});
    if (!verdict.accepted) return refused_game(verdict.reason);
    // Two separate results: refused ends the hand-in, while a game that was merely not witnessed
    // goes on and may have to wait for the teacher.
    const witness_verdict witness = check_witness(in.record, taken->checkpoints, ticket->issued);
    if (witness.refused) return refused_game(witness.reason);

    // Faults, playing time and answers are taken from the replay's verdict, not from the request.
    game_result game;
    game.ticket = ticket->ticket;
    game.class_code = found.row->code;
    game.name = name_to_json(in.name);
    game.score = in.score;
    game.faults = verdict.faults;
    game.faultless = verdict.faultless;
    game.play_seconds = verdict.play_seconds;
    game.clock_span_hundredths = verdict.clock_span;
    game.issued = ticket->issued;
    game.handed_in = handed_in;
    game.record_json = in.record_json;
    game.answers_json = answers_to_json(verdict.answers);
    game.outcome = outcome_name(in.outcome);
    // A record left before its first clock reading had nothing to follow.
    game.witnessed = witness.witnessed || in.record.clock.empty();
    // GAME OVER and left games never enter the list, so there is nothing for the teacher to
    // approve: they are kept with their "niet live gevolgd" mark and never wait.
    const bool finished = in.outcome == game_outcome::finished;
    // All three must hold. A finished game without checkpoints waits in a class that does not
    // allow it; an abandoned one in the same class does not.
    game.waiting = finished && !game.witnessed && !found.row->allow_unwitnessed;
    game.race = ticket->race;
    // Two hand-ins of one ticket can both pass the replay at the same moment. The store's answer
    // decides: the one that finds the ticket used gets 409.
    const hand_in_outcome outcome = store_.hand_in(game);
    switch (outcome.what) {
        case hand_in_outcome::status::ticket_used: return refuse(409, "Dit spel is al ingeleverd.");
        case hand_in_outcome::status::ticket_unknown: return refuse(422, "Onbekend ticket.");
        case hand_in_outcome::status::entered: break;
    }
    // Sent after the store has accepted the game, as place and list are known only then.
    tell_boards({0, game.class_code,
                 handed_in_event(live_player(game.ticket), game.name, game.score, outcome.place, game.waiting,
                                 finished && !game.race.empty(), outcome.list),
                 handed_in});
    json entered{{"klas", found.row->name},
                 {"toplijst", list_json(outcome.list)},
                 {"plaats", outcome.place},
                 {"afloop", game.outcome}};
    // Both fields are left out altogether when the game does not wait.
    if (game.waiting) {
        entered["wacht"] = true;
        entered["melding"] = waiting_message;
    }
    return answer(200, entered);
}

// Looks the ticket up without taking a try, so checkpoints do not use up hand-ins.
reply class_service::checkpoint(std::string_view code, std::string_view ticket_text, const std::string& body,
                                const std::string& address) {
    const class_lookup found = find_class(code, address);
    if (!found.row) return found.refused;
    // Stamped first: the time it arrived is what the checkpoint is for.
    const millis seen = clock_now();
    // This small size also limits how deep the JSON can nest, so it is parsed without the bounds
    // check that read_hand_in makes first.
    if (body.size() > 1024) return refuse(413, "Het verzoek is te groot voor een controlepunt.");
    const json request = json::parse(body, nullptr, false);
    // A failed parse gives a discarded value, which is no object either, so this one test covers
    // both.
    if (!request.is_object()) return refuse(400, "Het verzoek is geen geldig JSON-object.");
    // Accepts whole numbers from 0 up to and including most; a negative number or a fraction
    // fails. The output is written only on success.
    const auto number = [&](const char* name, std::int64_t most, std::int64_t& out) {
        const auto it = request.find(name);
        if (it == request.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > static_cast<std::uint64_t>(most))
            return false;
        out = static_cast<std::int64_t>(it->get<std::uint64_t>());
        return true;
    };
    for (const auto& [field, value] : request.items())
        if (field != "volgnummer" && field != "toetsen" && field != "klaar" && field != "klok" && field != "digest" &&
            field != "voortgang")
            return refuse(400, "Onbekend veld \"" + field + "\" in het controlepunt.");
    checkpoint_row row;
    std::int64_t sequence = 0;
    // A record is at most 256 kB of JSON: no field of it holds more entries than that.
    constexpr std::int64_t most_entries = static_cast<std::int64_t>(max_body_bytes);
    if (!number("volgnummer", max_checkpoints_per_game - 1, sequence) || !number("toetsen", most_entries, row.keys) ||
        !number("klaar", most_entries, row.ready) || !number("klok", most_entries, row.clock))
        return refuse(400, "Een controlepunt heeft \"volgnummer\", \"toetsen\", \"klaar\" en \"klok\" als gehele getallen.");
    // Each checkpoint follows a clock reading and is numbered by it.
    if (row.clock != sequence + 1) return refuse(400, "Het volgnummer past niet bij het aantal klokstanden.");
    const auto digest = request.find("digest");
    // Only the form is checked here; the value is stored with the row for the check at hand-in.
    if (digest == request.end() || !digest->is_string() || digest->get<std::string>().size() != 64 ||
        digest->get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
        return refuse(400, "Het veld \"digest\" moet 64 kleine hexadecimale tekens hebben.");
    if (!looks_like_ticket(ticket_text)) return refuse(422, "Onbekend ticket.");
    const auto ticket = store_.find_ticket(std::string(ticket_text));
    if (!ticket) return refuse(422, "Onbekend ticket.");
    if (ticket->class_code != found.row->code) return refuse(422, "Dit ticket hoort bij een andere klas.");
    if (ticket->used) return refuse(409, "Dit spel is al ingeleverd.");
    row.ticket = ticket->ticket;
    row.class_code = ticket->class_code;
    row.sequence = static_cast<int>(sequence);
    row.digest = digest->get<std::string>();
    row.seen = seen;
    // How far the game is, for the live board alone: shown, never counted.
    std::optional<std::string> progress;
    // Optional: without this field the checkpoint is stored all the same, but no event goes to the
    // board.
    if (const auto p = request.find("voortgang"); p != request.end()) {
        const auto small = [&](const char* name, int least, int most, int& out) {
            const auto it = p->find(name);
            if (it == p->end() || !it->is_number_integer() || it->get<std::int64_t>() < least ||
                it->get<std::int64_t>() > most)
                return false;
            out = static_cast<int>(it->get<std::int64_t>());
            return true;
        };
        int stage = 0, equation = 0, points = 0, faults = 0;
        std::string name, reason;
        // end() stands for no name given. That is allowed, but a name that is present must be a
        // string and pass the same rules as at hand-in.
        const auto typed = p->is_object() ? p->find("naam") : p->end();
        if (!p->is_object() || p->size() > 5 || !small("fase", 0, 3, stage) || !small("vergelijking", 0, 4, equation) ||
            !small("punten", -100000, 100000, points) || !small("fouten", 0, 100, faults) ||
            (typed != p->end() && (!typed->is_string() || !name_from_json(typed->get<std::string>(), name, reason))))
            return refuse(400, "Het veld \"voortgang\" heeft \"fase\", \"vergelijking\", \"punten\", \"fouten\" en eventueel \"naam\".");
        progress = progress_event(live_player(row.ticket), name.empty() ? "" : name_to_json(name), stage, equation,
                                  points, faults);
    }
    // The first of a number counts; a second one (sent twice) is left.
    if (store_.add_checkpoint(row) && progress) tell_boards({0, row.class_code, *progress, seen});
    // A checkpoint sent twice gets this answer too, so a client can repeat one after a lost reply.
    return answer(202, json::object());
}

void class_service::tell_boards(const live_event& event) {
    // The game is kept already: a board that misses this event catches up at its next snapshot.
    try {
        // An exception from the store stops here, so the caller's answer stands whether or not the
        // event was written.
        store_.add_live_event(event);
    } catch (const std::exception&) {
    }
}

// An empty result means go on. The count goes up before the test, so refused hand-ins are counted
// as well.
std::optional<reply> class_service::practice_limited(const std::string& class_code, const std::string& address) {
    const millis now = clock_now();
    const millis window = now - now % miss_window_ms;
    // Counted beside the wrong class codes, under a subject of its own; bounded to the column.
    const std::string subject = "o " + limited_address(address).substr(0, 46) + " " + class_code;
    // A count of 120 still passes and 121 is refused.
    if (store_.count_miss(subject, window) <= max_practice_per_window) return std::nullopt;
    reply busy =
        refuse(429, "Er zijn vanaf dit adres te veel oefeningen ingeleverd; probeer het over een minuut opnieuw.");
    // The wait runs to the end of the window: at now = 1,000,000 the window ends at 1,020,000, so
    // 20,000 ms are left and the answer is 21.
    busy.retry_after = static_cast<int>((window + miss_window_ms - now) / 1000) + 1;
    return busy;
}

void class_service::clean_up_now_and_then(millis now) {
    millis last = last_clean_up_.load();
    // Many threads come by here. The exchange succeeds only for the thread that still finds the
    // old time, so one of them cleans up and the others go on. The stored time starts at 0, so the
    // first request after a start does a clean-up.
    if (now - last < 10 * 60'000 || !last_clean_up_.compare_exchange_strong(last, now)) return;
    // Twice the longest window in that table: the teacher's wrong keys, a quarter of an hour.
    store_.clean_up(now - 30 * 60'000, now - unused_ticket_life_ms);
}

}  // namespace server
