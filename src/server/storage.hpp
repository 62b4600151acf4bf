// SPDX-License-Identifier: GPL-3.0-or-later
// What the class server keeps, behind one narrow interface so that each database engine
// is one class. Every method is one transaction of its own and may be called from many
// threads at once; an engine hands each thread its own connection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// Milliseconds since 1970, the server's clock.
using millis = std::int64_t;

struct list_entry {
    std::string name;  // UTF-8, as the game's list shows it (the default names keep their blanks)
    int score = 0;
    bool operator==(const list_entry&) const = default;
};

struct class_row {
    std::string code;
    std::string name;
    std::string key_hash;
    int keep_days = 365;  // results older than this are removed by the server
    // "spellen zonder live-controle toelaten": games the server did not follow live enter the
    // list without the teacher's approval.
    bool allow_unwitnessed = false;
};

struct ticket_row {
    std::string ticket;
    std::string class_code;
    std::uint32_t seed = 0;
    millis issued = 0;
    bool used = false;
    int tries = 0;  // hand-ins of it that were replayed
    std::string race{};  // the race it was given in (its seed is the race's), empty outside one
};

// A class race (wedstrijd): every game started while it runs gets its seed.
struct race_row {
    std::string id;  // 32 hex digits
    std::string class_code;
    std::uint32_t seed = 0;
    millis started = 0;
    millis ended = 0;  // 0 while it runs
};

// A game that passed the replay check, as it is kept for the teacher.
struct game_result {
    std::string ticket;
    std::string class_code;
    std::string name;  // UTF-8
    int score = 0;
    int faults = 0;
    bool faultless = false;
    int play_seconds = 0;
    std::int64_t clock_span_hundredths = 0;  // first to last clock reading of the record
    millis issued = 0;                       // the ticket
    millis handed_in = 0;
    std::string record_json;
    // The server followed the whole game through its checkpoints; false: "niet live gevolgd".
    bool witnessed = true;
    // Kept, but not in the list until the teacher approves it (an unwitnessed game).
    bool waiting = false;
    std::string race;  // the race it was played in, empty outside one
    std::string answers_json;  // game_answers.hpp; empty when not yet worked out from the record
    // "uitgespeeld", "GAME OVER" or "afgebroken", as the replay ended; only the first enters the list.
    std::string outcome = "uitgespeeld";
};

// A practice run (exercise 1-3, the quiz, a derivation attempt) that passed its replay. Its id
// is the digest of its class and record, so one run is kept once.
struct practice_row {
    std::string id;
    std::string class_code;
    std::string name;           // UTF-8; empty when no name had been typed in that program run
    std::string kind;           // "oefening 1", "oefening 2", "oefening 3", "quiz", "afleiding"
    std::string summary_json;   // what the replay found, a JSON object
    std::int64_t started = 0;   // the record's first and last clock readings, hundredths (the pupil's clock)
    std::int64_t finished = 0;
    millis handed_in = 0;
    std::string record_json;
};

// One piece of a pupil's work as the teacher's pages read it: a game of any outcome or a practice run.
struct work_row {
    std::string kind;     // "spel", or a practice_row's kind
    std::string outcome;  // a game's outcome; for practice its summary as JSON
    std::string name;     // UTF-8
    int score = 0;        // games only
    int faults = 0;       // games only
    std::int64_t started = 0, finished = 0;  // hundredths, the pupil's clock
    millis handed_in = 0;
    std::string record_json;
};

// What the server saw of a running game: the record's counts and digest as the pupil's
// program sent them at one clock reading, stamped with the server's own clock.
struct checkpoint_row {
    std::string ticket;
    std::string class_code;
    int sequence = 0;
    std::int64_t keys = 0, ready = 0, clock = 0;
    std::string digest;  // 64 lowercase hex digits
    millis seen = 0;
};

// One thing the teacher's live board shows: a running game's progress, a game handed in.
struct live_event {
    std::int64_t id = 0;
    std::string class_code;
    std::string data_json;
    millis made = 0;
};

// A faultless derivation, kept as a certificate. Its id is the digest of its record, so
// one run is kept once.
struct derivation_row {
    std::string id;
    std::string class_code;
    std::string name;           // UTF-8
    std::string printout_json;  // the printout's lines, UTF-8, as a JSON array
    std::int64_t finished = 0;  // the record's last clock reading, hundredths (the pupil's clock)
    millis handed_in = 0;
    std::string record_json;
};

// A teacher signed in to one class. Only the digest of the cookie's id is stored.
struct session_row {
    std::string id_hash;
    std::string class_code;
    std::string csrf_token;
    millis expires = 0;
};

struct erased_counts {
    std::string name;  // the spelling used most recently; empty when nothing was found
    int games = 0, practice = 0, derivations = 0, list_entries = 0;
};

struct hand_in_outcome {
    enum class status { entered, ticket_used, ticket_unknown } what = status::entered;
    std::vector<list_entry> list;  // the list after the update, best first
    int place = 0;                 // 1..10, 0 when the score did not enter
};

// The database could not be reached or stayed locked: the request may be tried again.
struct storage_unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class storage {
public:
    virtual ~storage() = default;

    // False when the code is taken (the caller draws another). The list starts as given.
    virtual bool create_class(const class_row& row, const std::vector<list_entry>& list, millis now) = 0;
    virtual std::optional<class_row> find_class(const std::string& code) = 0;
    // Best first; empty when the class does not exist.
    virtual std::vector<list_entry> class_list(const std::string& code) = 0;

    virtual void add_ticket(const ticket_row& row) = 0;
    virtual std::optional<ticket_row> find_ticket(const std::string& ticket) = 0;
    // For a hand-in about to be replayed: counts the try on the class's unused ticket and gives
    // the ticket with its tries, this one included, and its checkpoints, which the replay reads;
    // nullopt when the class has no such unused ticket.
    struct try_taken {
        ticket_row ticket;
        std::vector<checkpoint_row> checkpoints;
    };
    virtual std::optional<try_taken> take_try(const std::string& ticket, const std::string& class_code) = 0;
    // Tickets given to the class at or after this time.
    virtual int tickets_since(const std::string& class_code, millis since) = 0;

    // In one transaction: marks the ticket used (unless it already is), enters the score in
    // the class list when it beats a listed score (strictly greater), keeps the result.
    virtual hand_in_outcome hand_in(const game_result& game) = 0;
    // Every kept result of the class, in the order handed in.
    virtual std::vector<game_result> results(const std::string& class_code) = 0;
    // A waiting game of the class enters the list now, by the same rule as a hand-in; status
    // ticket_unknown when the class has no such waiting game.
    virtual hand_in_outcome approve_game(const std::string& class_code, const std::string& ticket) = 0;
    virtual void set_allow_unwitnessed(const std::string& class_code, bool allow) = 0;

    // False when the class has a race running already.
    virtual bool start_race(const race_row& race) = 0;
    // Ends the class's running race, if any, at this time.
    virtual void end_race(const std::string& class_code, millis now) = 0;
    // The class's races, the first started first.
    virtual std::vector<race_row> races(const std::string& class_code) = 0;

    // False when the ticket already has a checkpoint of that number.
    virtual bool add_checkpoint(const checkpoint_row& row) = 0;
    // The ticket's checkpoints by number.
    virtual std::vector<checkpoint_row> checkpoints(const std::string& ticket) = 0;
    // The answers worked out again from a kept game's record.
    virtual void set_answers(const std::string& ticket, const std::string& answers_json) = 0;

    // False when this derivation (its id) is already kept.
    virtual bool add_derivation(const derivation_row& row) = 0;
    // Every kept derivation of the class, in the order handed in.
    virtual std::vector<derivation_row> derivations(const std::string& class_code) = 0;

    // False when this run (its id) is already kept.
    virtual bool add_practice(const practice_row& row) = 0;
    // Every kept practice run of the class, in the order handed in.
    virtual std::vector<practice_row> practice(const std::string& class_code) = 0;
    // Games of every outcome and practice of the class (or of one pupil, the name as stored), in the
    // order handed in.
    std::vector<work_row> results_of_class(const std::string& class_code, const std::optional<std::string>& name = {});

    virtual void add_session(const session_row& row) = 0;
    // The session when it has not expired at now.
    virtual std::optional<session_row> find_session(const std::string& id_hash, millis now) = 0;
    virtual void end_session(const std::string& id_hash) = 0;
    // The new key hash; every session of the class ends with the old key.
    virtual void replace_key(const std::string& class_code, const std::string& key_hash) = 0;
    virtual void set_keep_days(const std::string& class_code, int days) = 0;
    virtual void reset_list(const std::string& class_code, const std::vector<list_entry>& list) = 0;
    // Removes the pupil's results, derivations, practice and entries of the class list under every
    // spelling of the name (pupil_names.hpp); the list is filled up again by refill from what remains.
    // The live boards' events lose the name too (erase_from_live_events).
    virtual erased_counts erase_pupil(const std::string& class_code, const std::string& name,
                                      std::vector<list_entry> (*refill)(const std::vector<list_entry>&)) = 0;
    // Results, derivations and practice handed in longer ago than their class keeps them, the
    // checkpoints of those games; expired sessions.
    virtual void remove_expired(millis now) = 0;

    // Counts one wrong class code from this address in the window that starts at
    // window_start and answers how many there are in that window now.
    virtual int count_miss(const std::string& address, millis window_start) = 0;
    virtual int misses(const std::string& address, millis window_start) = 0;
    // Drops what is no longer needed: miss counts before this time, unused tickets issued before
    // that with their checkpoints.
    virtual void clean_up(millis misses_before, millis unused_tickets_before) = 0;

    // Keeps the event (its id set here) and tells every instance on this database: their
    // listeners get (class, id), on PostgreSQL by NOTIFY once committed, in SQLite in this process.
    virtual std::int64_t add_live_event(live_event event) = 0;
    virtual std::optional<live_event> find_live_event(std::int64_t id) = 0;
    // The class's events made at or after this time, oldest first.
    virtual std::vector<live_event> live_events_since(const std::string& class_code, millis since) = 0;
    // Called for every event added on this database from now on, on a thread of the engine's;
    // one listener per storage.
    virtual void listen_live(std::function<void(const std::string& class_code, std::int64_t id)> listener) = 0;

    // For the health answer: throws storage_unavailable unless the database answers now.
    virtual void check() = 0;
};

// "sqlite:PATH" (a file, made when missing) or "postgresql://..." (libpq's URL). Runs the schema's migrations before it
// returns. Throws std::invalid_argument with a Dutch reason for a URL it cannot use,
// storage_unavailable when the database cannot be opened.
std::unique_ptr<storage> open_storage(const std::string& url);

}  // namespace server
