// SPDX-License-Identifier: GPL-3.0-or-later
// The shared engine: one PostgreSQL database for any number of klasserver instances. Every
// change to a class's list first locks that class's row (SELECT ... FOR UPDATE; a hand-in,
// in klasserver_hand_in, FOR NO KEY UPDATE), so hand-ins from several instances for one class
// take turns and none reads a list another is about to replace. A connection that broke is
// dropped with every idle one, and the request tried once more on a fresh connection when
// nothing of it can have been committed.
#include "server/pg_storage.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include "server/high_scores.hpp"
#include "server/live/live_hub.hpp"
#include "server/pupil_names.hpp"
#include "server/schema.hpp"
#include "server/secrets.hpp"

namespace server {
namespace {

// Any number, the same in every instance: the lock that lets one run the migrations at a time.
constexpr long long migration_lock_key = 0x6b6c6173;  // "klas"
// A class row locked by another hand-in is waited for; a deadlock or a serialisation failure
// (rare here, but possible with concurrent erasures) is tried again this many times.
constexpr int retries = 5;
// Connections one instance keeps open at most: one for each of the HTTP layer's workers, so no
// hand-in waits for a connection. With the server's default of 100, three instances fit.
constexpr std::size_t max_connections = 32;

// Used here just to note when a migration was applied. The methods that judge age or expiry get
// their time from the caller.
millis wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The SQLSTATE classes that mean the database is away for now, not that the request is wrong.
bool unavailable_state(const std::string& state) {
    // The first two characters of an SQLSTATE are its class: 57P01, a server shutting down,
    // matches on "57". 55P03, a lock that was not available, is matched whole because the other
    // codes of class 55 do not mean the database is away.
    return state.starts_with("08") || state.starts_with("53") || state.starts_with("57") || state == "55P03";
}

// Takes the base class so that it serves both a plain read and a transaction that goes on to
// change the list. In the second case the class's row must be locked first, or the list may be
// replaced between this read and the write.
std::vector<list_entry> read_list(pqxx::transaction_base& tx, const std::string& code) {
    std::vector<list_entry> list;
    for (const auto& row :
         tx.exec_params("SELECT name, score FROM high_scores WHERE class_code = $1 ORDER BY place", code))
        list.push_back({row[0].as<std::string>(), row[1].as<int>()});
    return list;
}

// Replaces the whole list, with places counted from 1: list[0] gets place 1. The caller holds the
// class's row lock, or has just inserted the class in this same transaction. An empty list leaves
// the class without rows.
void write_list(pqxx::work& tx, const std::string& code, const std::vector<list_entry>& list) {
    tx.exec_params0("DELETE FROM high_scores WHERE class_code = $1", code);
    for (std::size_t i = 0; i < list.size(); ++i)
        tx.exec_params0("INSERT INTO high_scores (class_code, place, name, score) VALUES ($1, $2, $3, $4)", code,
                        static_cast<int>(i + 1), list[i].name, list[i].score);
}

// False when the class does not exist; otherwise its row is locked to the end of tx.
bool lock_class(pqxx::work& tx, const std::string& code) {
    // Asks for a pqxx::work because the lock lasts as long as the transaction; in a
    // pqxx::nontransaction it would be released as soon as the statement ended. Callers take it
    // before reading anything they mean to change.
    return !tx.exec_params("SELECT 1 FROM classes WHERE code = $1 FOR UPDATE", code).empty();
}

// A list as klasserver_hand_in gives it: [[name, score], ...] in place order.
std::vector<list_entry> list_from_json(const std::string& text) {
    std::vector<list_entry> list;
    // Parsing an empty text would throw, so it is taken as an empty list.
    if (text.empty()) return list;
    for (const auto& entry : nlohmann::json::parse(text)) list.push_back({entry[0].get<std::string>(), entry[1].get<int>()});
    return list;
}

// The statements of a hand-in, prepared once on each connection.
constexpr const char* take_try_statement = "klasserver_take_try";
constexpr const char* hand_in_statement = "klasserver_hand_in";
constexpr const char* live_event_statement = "klasserver_live_event";

void prepare_statements(pqxx::connection& conn) {
    // The UPDATE's RETURNING gives tries with this try already counted. PostgreSQL skips a SELECT
    // in a WITH that nothing refers to, so quick has to stay in the last FROM for its setting to
    // take effect. The true in set_config limits the setting to this transaction; otherwise it
    // would stay on the pooled connection and reach later commits. The order inside
    // json_build_array is the order take_try reads by index.
    conn.prepare(take_try_statement,
                 "WITH quick AS (SELECT set_config('synchronous_commit', 'off', true)),"
                 " t AS (UPDATE tickets SET tries = tries + 1 WHERE ticket = $1 AND class_code = $2 AND used = 0"
                 " RETURNING ticket, class_code, seed, issued, used, tries, race)"
                 " SELECT t.ticket, t.class_code, t.seed, t.issued, t.used, t.tries, t.race,"
                 " (SELECT json_agg(json_build_array(c.class_code, c.seq, c.key_count, c.ready_count, c.clock_count,"
                 " c.digest, c.seen) ORDER BY c.seq) FROM checkpoints c WHERE c.ticket = t.ticket)::TEXT"
                 " FROM t, quick");
    // The sixteen parameters are matched by position with the arguments in hand_in, so the two
    // lists change together.
    conn.prepare(hand_in_statement,
                 "SELECT o_place, o_list FROM klasserver_hand_in($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13,"
                 " $14, $15, $16)");
    // Lost in a crash, an event only misses a board for a moment: its commit does not wait for
    // the disk. The NOTIFY reaches every instance's listener once the insert commits; the event
    // itself is read from the table. Kept once however often it is tried.
    conn.prepare(live_event_statement,
                 "WITH quick AS (SELECT set_config('synchronous_commit', 'off', true)),"
                 " e AS (INSERT INTO live_events (id, class_code, data, made) SELECT $1::BIGINT, $2::TEXT, $3::TEXT,"
                 " $4::BIGINT FROM quick ON CONFLICT (id) DO NOTHING RETURNING id)"
                 " SELECT pg_notify($5::TEXT, $6::TEXT) FROM e");
}

// The database methods hand their SQL to run as a lambda; run leases a connection, opens the
// transaction, commits and gives the connection back. The lambda may run several times, so
// whatever it collects is declared inside it: a list declared outside would hold its rows twice
// after a second round. Requests of several statements use the default pqxx::work, so they land
// together or not at all.
class pg_storage final : public storage {
public:
    // Opening the storage runs the migrations, so it throws when the database cannot be reached or
    // has a newer schema. The listening thread does not exist yet at that point.
    explicit pg_storage(std::string url) : url_(std::move(url)) {
        run([](pqxx::work& tx) { migrate(tx); });
    }

    // False means that the code is taken, and the existing class with its list is left alone. The
    // new row and its first list commit together, so no other request sees the class without its
    // list. The columns not named here get the table's defaults.
    bool create_class(const class_row& row, const std::vector<list_entry>& list, millis now) override {
        return run([&](pqxx::work& tx) {
            const auto made = tx.exec_params(
                "INSERT INTO classes (code, name, key_hash, created) VALUES ($1, $2, $3, $4)"
                " ON CONFLICT (code) DO NOTHING",
                row.code, row.name, row.key_hash, now);
            if (made.affected_rows() == 0) return false;
            write_list(tx, row.code, list);
            return true;
        });
    }

    // Gives nullopt for an unknown code, where class_list gives an empty list that looks the same
    // as that of a class without scores.
    std::optional<class_row> find_class(const std::string& code) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) -> std::optional<class_row> {
            const auto r = tx.exec_params(
                "SELECT code, name, key_hash, keep_days, allow_unwitnessed FROM classes WHERE code = $1", code);
            if (r.empty()) return std::nullopt;
            return class_row{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                             r[0][3].as<int>(), r[0][4].as<int>() != 0};
        });
    }

    std::vector<list_entry> class_list(const std::string& code) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) { return read_list(tx, code); });
    }

    void add_ticket(const ticket_row& row) override {
        run([&](pqxx::work& tx) {
            // PostgreSQL has no unsigned integers, so the 32-bit seed travels as a 64-bit one:
            // 4000000000 would not fit in a signed 32-bit column. The reads cast it back without
            // loss.
            tx.exec_params0(
                "INSERT INTO tickets (ticket, class_code, seed, issued, used, race) VALUES ($1, $2, $3, $4, 0, $5)",
                row.ticket, row.class_code, static_cast<std::int64_t>(row.seed), row.issued, row.race);
        });
    }

    std::optional<ticket_row> find_ticket(const std::string& ticket) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) -> std::optional<ticket_row> {
            const auto r =
                tx.exec_params("SELECT ticket, class_code, seed, issued, used, tries, race FROM tickets WHERE ticket = $1",
                               ticket);
            if (r.empty()) return std::nullopt;
            return ticket_row{r[0][0].as<std::string>(), r[0][1].as<std::string>(),
                              static_cast<std::uint32_t>(r[0][2].as<std::int64_t>()), r[0][3].as<std::int64_t>(),
                              r[0][4].as<int>() != 0, r[0][5].as<int>(), r[0][6].as<std::string>()};
        });
    }

    // One statement: the try and the checkpoints. Its commit does not wait for the disk: the
    // hand-in's own commit takes it along, and a crash of the database that loses it gives a
    // ticket one try more, never fewer. No data of a pupil rests on it.
    std::optional<try_taken> take_try(const std::string& ticket, const std::string& class_code) override {
        // Runs with once: this statement commits itself, so after a broken connection nobody knows
        // whether the try was counted, and running it again could count it twice.
        const auto r = run<pqxx::nontransaction>(
            [&](pqxx::nontransaction& tx) { return tx.exec_prepared(take_try_statement, ticket, class_code); }, once);
        // The UPDATE matched nothing: the ticket is unknown, belongs to another class or has been
        // used. The caller gets the same answer for all three.
        if (r.empty()) return std::nullopt;
        try_taken taken{{r[0][0].as<std::string>(), r[0][1].as<std::string>(),
                         static_cast<std::uint32_t>(r[0][2].as<std::int64_t>()), r[0][3].as<std::int64_t>(),
                         r[0][4].as<int>() != 0, r[0][5].as<int>(), r[0][6].as<std::string>()},
                        {}};
        // json_agg over no rows gives NULL, so a game without checkpoints skips the parsing and
        // keeps an empty vector.
        if (!r[0][7].is_null())
            for (const auto& c : nlohmann::json::parse(r[0][7].as<std::string>()))
                taken.checkpoints.push_back({taken.ticket.ticket, c[0].get<std::string>(), c[1].get<int>(),
                                             c[2].get<std::int64_t>(), c[3].get<std::int64_t>(), c[4].get<std::int64_t>(),
                                             c[5].get<std::string>(), c[6].get<std::int64_t>()});
        return taken;
    }

    // The bound is inclusive: a ticket issued exactly at since is counted.
    int tickets_since(const std::string& class_code, millis since) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) {
            return tx
                .exec_params1("SELECT COUNT(*) FROM tickets WHERE class_code = $1 AND issued >= $2", class_code, since)[0]
                .as<int>();
        });
    }

    // One round trip: klasserver_hand_in (schema.cpp) does it all.
    hand_in_outcome hand_in(const game_result& game) override {
        // The function commits its own work, so it runs with once: after a break the game may
        // already be kept, and the caller gets storage_unavailable instead of a second attempt.
        const auto r = run<pqxx::nontransaction>(
            [&](pqxx::nontransaction& tx) {
                return tx.exec_prepared1(hand_in_statement, game.ticket, game.class_code, game.name, game.score,
                                         game.faults, game.faultless ? 1 : 0, game.play_seconds,
                                         game.clock_span_hundredths, game.issued, game.handed_in, game.record_json,
                                         game.answers_json, game.witnessed ? 1 : 0, game.waiting ? 1 : 0, game.race,
                                         game.outcome);
            },
            once);
        hand_in_outcome outcome;
        // A NULL place is the function's refusal. The reason is looked up in a separate read,
        // after run has given its connection back, so a refused hand-in does not hold one
        // connection while waiting for another.
        if (r[0].is_null()) {
            outcome.what = why_not_kept(game);
            return outcome;
        }
        outcome.place = r[0].as<int>();
        if (!r[1].is_null()) outcome.list = list_from_json(r[1].as<std::string>());
        return outcome;
    }

    // The class is locked first, because the list read here is changed and written back. Only a
    // played-out game that still waits qualifies, so a second approval of the same ticket finds no
    // row, gives ticket_unknown and does not enter the score twice.
    hand_in_outcome approve_game(const std::string& class_code, const std::string& ticket) override {
        return run([&](pqxx::work& tx) {
            hand_in_outcome outcome;
            const auto r = lock_class(tx, class_code)
                               ? tx.exec_params("SELECT name, score FROM results WHERE class_code = $1 AND ticket = $2"
                                                " AND waiting = 1 AND outcome = 'uitgespeeld'",
                                                class_code, ticket)
                               : pqxx::result{};
            if (r.empty()) {
                outcome.what = hand_in_outcome::status::ticket_unknown;
                return outcome;
            }
            outcome.list = read_list(tx, class_code);
            // enter_in_list changes the list it is given and returns the place. Place 0 leaves the
            // stored list as it is, yet the game below still stops waiting, with place 0 noted.
            outcome.place = enter_in_list(outcome.list, {r[0][0].as<std::string>(), r[0][1].as<int>()});
            if (outcome.place != 0) write_list(tx, class_code, outcome.list);
            // The ticket alone is enough here, as the query above found it in this class under the
            // same lock.
            tx.exec_params0("UPDATE results SET waiting = 0, place = $1 WHERE ticket = $2", outcome.place, ticket);
            return outcome;
        });
    }

    void set_allow_unwitnessed(const std::string& class_code, bool allow) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("UPDATE classes SET allow_unwitnessed = $1 WHERE code = $2", allow ? 1 : 0, class_code);
        });
    }

    bool start_race(const race_row& race) override {
        return run([&](pqxx::work& tx) {
            // The class row's lock: two teachers' clicks at once start one race.
            if (!lock_class(tx, race.class_code)) return false;
            // ended = 0 marks a race that is still running. The check and the insert both happen
            // under the class's lock, so a second request waits, then sees the first one's race
            // and gets false.
            if (!tx.exec_params("SELECT 1 FROM races WHERE class_code = $1 AND ended = 0", race.class_code).empty())
                return false;
            tx.exec_params0("INSERT INTO races (id, class_code, seed, started, ended) VALUES ($1, $2, $3, $4, 0)",
                            race.id, race.class_code, static_cast<std::int64_t>(race.seed), race.started);
            return true;
        });
    }

    // The condition on ended keeps the end times of earlier races. Without a running race this
    // changes nothing.
    void end_race(const std::string& class_code, millis now) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("UPDATE races SET ended = $1 WHERE class_code = $2 AND ended = 0", now, class_code);
        });
    }

    std::vector<race_row> races(const std::string& class_code) override {
        // Oldest first; the id settles the order of races started in the same millisecond.
        return run([&](pqxx::work& tx) {
            std::vector<race_row> all;
            for (const auto& row : tx.exec_params(
                     "SELECT id, class_code, seed, started, ended FROM races WHERE class_code = $1 ORDER BY started, id",
                     class_code))
                all.push_back({row[0].as<std::string>(), row[1].as<std::string>(),
                               static_cast<std::uint32_t>(row[2].as<std::int64_t>()), row[3].as<std::int64_t>(),
                               row[4].as<std::int64_t>()});
            return all;
        });
    }

    // One statement, its commit not waiting for the disk (klasserver_live_event).
    std::int64_t add_live_event(live_event event) override {
        // The id is chosen once, before run. Every attempt then inserts the same id, and a repeat
        // after a first insert that did land meets ON CONFLICT and adds nothing. Choosing it
        // inside the lambda would store the event twice.
        event.id = new_event_id();
        run<pqxx::nontransaction>(
            [&](pqxx::nontransaction& tx) {
                // The payload is the class code, a blank and the id, such as "4B 17", which the
                // receiver splits at the first blank. A class code must therefore contain no
                // blank.
                tx.exec_prepared(live_event_statement, event.id, event.class_code, event.data_json, event.made,
                                 std::string(live_channel), event.class_code + " " + std::to_string(event.id));
            },
            on_break::retry);
        return event.id;
    }

    std::optional<live_event> find_live_event(std::int64_t id) override {
        return run([&](pqxx::work& tx) -> std::optional<live_event> {
            const auto r = tx.exec_params("SELECT id, class_code, data, made FROM live_events WHERE id = $1", id);
            if (r.empty()) return std::nullopt;
            return live_event{r[0][0].as<std::int64_t>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                              r[0][3].as<std::int64_t>()};
        });
    }

    // since is inclusive. Events made in the same millisecond come in id order, so repeated reads
    // give the same order.
    std::vector<live_event> live_events_since(const std::string& class_code, millis since) override {
        return run([&](pqxx::work& tx) {
            std::vector<live_event> all;
            for (const auto& row : tx.exec_params("SELECT id, class_code, data, made FROM live_events"
                                                  " WHERE class_code = $1 AND made >= $2 ORDER BY made, id",
                                                  class_code, since))
                all.push_back({row[0].as<std::int64_t>(), row[1].as<std::string>(), row[2].as<std::string>(),
                               row[3].as<std::int64_t>()});
            return all;
        });
    }

    // Swapping under listener_mutex_, which the receiver holds during a call, means that the old
    // listener is neither running nor called again once the swap is done. The mutex is not
    // recursive, so a listener must not call listen_live itself. The thread starts at the first
    // call and keeps running when the listener is taken away.
    void listen_live(std::function<void(const std::string&, std::int64_t)> listener) override {
        {
            const std::lock_guard lock(listener_mutex_);
            listener_ = std::move(listener);
        }
        if (!listening_.joinable()) listening_ = std::thread([this] { listen(); });
    }

    // The thread uses this object's members, so it has to end before they do. It looks at
    // stopping_ after each wait of at most 200 ms, or each 100 ms nap after a break, so the join
    // is normally short.
    ~pg_storage() override {
        stopping_ = true;
        if (listening_.joinable()) listening_.join();
    }

    // Returns false when this ticket already has a checkpoint with that number; the first one
    // stays. SET LOCAL ends with the transaction, so the pooled connection waits for the disk
    // again afterwards.
    bool add_checkpoint(const checkpoint_row& row) override {
        return run([&](pqxx::work& tx) {
            // A checkpoint lost in a crash only leaves its game not followed live: no wait for the disk.
            tx.exec0("SET LOCAL synchronous_commit TO OFF");
            return tx.exec_params(
                         "INSERT INTO checkpoints (ticket, class_code, seq, key_count, ready_count, clock_count,"
                         " digest, seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (ticket, seq) DO NOTHING",
                         row.ticket, row.class_code, row.sequence, row.keys, row.ready, row.clock, row.digest,
                         row.seen)
                       .affected_rows() != 0;
        });
    }

    // Sorted by sequence number, the same order in which take_try delivers them.
    std::vector<checkpoint_row> checkpoints(const std::string& ticket) override {
        return run([&](pqxx::work& tx) {
            std::vector<checkpoint_row> all;
            for (const auto& row : tx.exec_params(
                     "SELECT ticket, class_code, seq, key_count, ready_count, clock_count, digest, seen"
                     " FROM checkpoints WHERE ticket = $1 ORDER BY seq",
                     ticket))
                all.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<int>(),
                               row[3].as<std::int64_t>(), row[4].as<std::int64_t>(), row[5].as<std::int64_t>(),
                               row[6].as<std::string>(), row[7].as<std::int64_t>()});
            return all;
        });
    }

    std::vector<game_result> results(const std::string& class_code) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) {
            std::vector<game_result> all;
            // The fields below are read by position, so a new column belongs at the end of this
            // SELECT; put in the middle, it would shift every index after it. The flags are stored
            // as integers, hence the comparisons with 0.
            for (const auto& row : tx.exec_params(
                     "SELECT ticket, class_code, name, score, faults, faultless, play_seconds, clock_span, issued,"
                     " handed_in, record, answers, witnessed, waiting, race, outcome FROM results WHERE class_code = $1"
                     " ORDER BY handed_in, ticket",
                     class_code)) {
                game_result r;
                r.ticket = row[0].as<std::string>();
                r.class_code = row[1].as<std::string>();
                r.name = row[2].as<std::string>();
                r.score = row[3].as<int>();
                r.faults = row[4].as<int>();
                r.faultless = row[5].as<int>() != 0;
                r.play_seconds = row[6].as<int>();
                r.clock_span_hundredths = row[7].as<std::int64_t>();
                r.issued = row[8].as<std::int64_t>();
                r.handed_in = row[9].as<std::int64_t>();
                r.record_json = row[10].as<std::string>();
                r.answers_json = row[11].as<std::string>();
                r.witnessed = row[12].as<int>() != 0;
                r.waiting = row[13].as<int>() != 0;
                r.race = row[14].as<std::string>();
                r.outcome = row[15].as<std::string>();
                all.push_back(std::move(r));
            }
            return all;
        });
    }

    // An unknown ticket changes no row and raises no error.
    void set_answers(const std::string& ticket, const std::string& answers_json) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("UPDATE results SET answers = $1 WHERE ticket = $2", answers_json, ticket);
        });
    }

    // True when the row is new. An id already stored keeps its first contents and gives false, so
    // a request sent again after a commit in doubt does not add the derivation twice.
    bool add_derivation(const derivation_row& row) override {
        return run([&](pqxx::work& tx) {
            return tx.exec_params(
                         "INSERT INTO derivations (id, class_code, name, printout, finished, handed_in, record)"
                         " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (id) DO NOTHING",
                         row.id, row.class_code, row.name, row.printout_json, row.finished, row.handed_in,
                         row.record_json)
                       .affected_rows() != 0;
        });
    }

    std::vector<derivation_row> derivations(const std::string& class_code) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) {
            std::vector<derivation_row> all;
            for (const auto& row :
                 tx.exec_params("SELECT id, class_code, name, printout, finished, handed_in, record FROM derivations"
                                " WHERE class_code = $1 ORDER BY handed_in, id",
                                class_code))
                all.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                               row[3].as<std::string>(), row[4].as<std::int64_t>(), row[5].as<std::int64_t>(),
                               row[6].as<std::string>()});
            return all;
        });
    }

    // Keeps the first row for an id and answers false for a repeat, as add_derivation does.
    bool add_practice(const practice_row& row) override {
        return run([&](pqxx::work& tx) {
            return tx.exec_params(
                         "INSERT INTO practice (id, class_code, name, kind, summary, started, finished, handed_in, record)"
                         " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (id) DO NOTHING",
                         row.id, row.class_code, row.name, row.kind, row.summary_json, row.started, row.finished,
                         row.handed_in, row.record_json)
                       .affected_rows() != 0;
        });
    }

    std::vector<practice_row> practice(const std::string& class_code) override {
        return run([&](pqxx::work& tx) {
            std::vector<practice_row> all;
            for (const auto& row : tx.exec_params(
                     "SELECT id, class_code, name, kind, summary, started, finished, handed_in, record FROM practice"
                     " WHERE class_code = $1 ORDER BY handed_in, id",
                     class_code))
                all.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                               row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<std::int64_t>(),
                               row[6].as<std::int64_t>(), row[7].as<std::int64_t>(), row[8].as<std::string>()});
            return all;
        });
    }

    void add_session(const session_row& row) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("INSERT INTO sessions (id_hash, class_code, csrf_token, expires) VALUES ($1, $2, $3, $4)",
                            row.id_hash, row.class_code, row.csrf_token, row.expires);
        });
    }

    // A session is over at the very moment it expires: with expires 1000 it is found at 999 and no
    // longer at 1000. remove_expired draws the same line with expires <= now, so a row it deletes
    // was already useless here.
    std::optional<session_row> find_session(const std::string& id_hash, millis now) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) -> std::optional<session_row> {
            const auto r = tx.exec_params(
                "SELECT id_hash, class_code, csrf_token, expires FROM sessions WHERE id_hash = $1 AND expires > $2",
                id_hash, now);
            if (r.empty()) return std::nullopt;
            return session_row{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                               r[0][3].as<std::int64_t>()};
        });
    }

    void end_session(const std::string& id_hash) override {
        run([&](pqxx::work& tx) { tx.exec_params0("DELETE FROM sessions WHERE id_hash = $1", id_hash); });
    }

    // Both statements are in one transaction: a class with a new key but its old sessions still
    // open would let holders of the old key stay logged in.
    void replace_key(const std::string& class_code, const std::string& key_hash) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("UPDATE classes SET key_hash = $1 WHERE code = $2", key_hash, class_code);
            tx.exec_params0("DELETE FROM sessions WHERE class_code = $1", class_code);
        });
    }

    void set_keep_days(const std::string& class_code, int days) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("UPDATE classes SET keep_days = $1 WHERE code = $2", days, class_code);
        });
    }

    // Takes the class's lock like the other list changes, so a hand-in under way either finishes
    // before the reset or starts from the new list. An unknown class is left without rows.
    void reset_list(const std::string& class_code, const std::vector<list_entry>& list) override {
        run([&](pqxx::work& tx) {
            if (lock_class(tx, class_code)) write_list(tx, class_code, list);
        });
    }

    // Works under the class's lock from start to end, so no hand-in for the class can change the
    // list in between. The counts and the name are built inside the lambda and start afresh if the
    // transaction is run again. An unknown class gives the counts as they start.
    erased_counts erase_pupil(const std::string& class_code, const std::string& name,
                              std::vector<list_entry> (*refill)(const std::vector<list_entry>&)) override {
        return run([&](pqxx::work& tx) {
            erased_counts erased;
            if (!lock_class(tx, class_code)) return erased;
            // pupil_key is a C++ function the database does not have, so the queries fetch each
            // distinct spelling of a name and the comparison is done here.
            const std::string key = pupil_key(name);
            // Every spelling of the pupil, and the one used last.
            millis latest = -1;
            // The table names are put into the SQL text because a parameter cannot stand for a
            // table; they come from this fixed list and not from a request.
            for (const std::string table : {"results", "derivations", "practice"}) {
                std::vector<std::string> spellings;
                for (const auto& row : tx.exec_params("SELECT name, MAX(handed_in), COUNT(*) FROM " + table +
                                                          " WHERE class_code = $1 GROUP BY name",
                                                      class_code)) {
                    const std::string spelling = row[0].as<std::string>();
                    if (pupil_key(spelling) != key) continue;
                    spellings.push_back(spelling);
                    (table == "results" ? erased.games : table == "derivations" ? erased.derivations : erased.practice) +=
                        row[2].as<int>();
                    // latest carries over from table to table. A spelling last used at 500 in
                    // results gives way to one at 700 in practice; at equal times the first one
                    // found stays, because the comparison is strict.
                    if (row[1].as<millis>() > latest) {
                        latest = row[1].as<millis>();
                        erased.name = spelling;
                    }
                }
                for (const std::string& spelling : spellings) {
                    // The checkpoints go first, as they are found through the results rows that
                    // the next statement deletes.
                    if (table == "results")
                        tx.exec_params0("DELETE FROM checkpoints WHERE ticket IN"
                                        " (SELECT ticket FROM results WHERE class_code = $1 AND name = $2)",
                                        class_code, spelling);
                    tx.exec_params0("DELETE FROM " + table + " WHERE class_code = $1 AND name = $2", class_code, spelling);
                }
            }
            std::vector<list_entry> kept;
            for (const list_entry& entry : read_list(tx, class_code)) {
                if (pupil_key(entry.name) == key) ++erased.list_entries;
                else kept.push_back(entry);
            }
            // The list is written only when the pupil stood in it. refill gets the entries that
            // remain, in their old order, and decides what the new list holds.
            if (erased.list_entries > 0) write_list(tx, class_code, refill(kept));
            // The boards' events hold names too, for half an hour.
            std::vector<live_event> events;
            for (const auto& row : tx.exec_params("SELECT id, class_code, data, made FROM live_events WHERE class_code = $1",
                                                  class_code))
                events.push_back({row[0].as<std::int64_t>(), row[1].as<std::string>(), row[2].as<std::string>(),
                                  row[3].as<std::int64_t>()});
            // The events are chosen in C++ because the names sit inside their JSON. Deleting and
            // rewriting happen in this same transaction, so a failure leaves the pupil's rows and
            // events both in place.
            const live_erasure live = erase_from_live_events(events, key);
            for (const std::int64_t id : live.removed) tx.exec_params0("DELETE FROM live_events WHERE id = $1", id);
            for (const live_event& e : live.rewritten)
                tx.exec_params0("UPDATE live_events SET data = $1 WHERE id = $2", e.data_json, e.id);
            return erased;
        });
    }

    // The order matters: the results go first, because the checkpoints and the races are then
    // judged by which results are left. A running race has ended = 0, which lies before any
    // cutoff, so it needs its own condition to stay.
    void remove_expired(millis now) override {
        run([&](pqxx::work& tx) {
            // 86400000 is the number of milliseconds in a day. Thirty days make 2592000000, more
            // than a 32-bit integer holds, so the multiplication is done in BIGINT. A row exactly
            // keep_days old stays, as the comparison is strict.
            for (const char* table : {"results", "derivations", "practice"})
                tx.exec_params0(std::string("DELETE FROM ") + table +
                                    " t USING classes c WHERE c.code = t.class_code"
                                    " AND t.handed_in < $1 - CAST(86400000 AS BIGINT) * c.keep_days",
                                now);
            // Keeps the checkpoints of games that have a result and of those whose ticket is still
            // open, as these may yet be handed in.
            tx.exec0("DELETE FROM checkpoints k WHERE NOT EXISTS (SELECT 1 FROM results r WHERE r.ticket = k.ticket)"
                     " AND NOT EXISTS (SELECT 1 FROM tickets t WHERE t.ticket = k.ticket AND t.used = 0)");
            // A race ended longer ago than its class keeps games, with none of its games left.
            tx.exec_params0("DELETE FROM races x USING classes c WHERE c.code = x.class_code AND x.ended <> 0"
                            " AND x.ended < $1 - CAST(86400000 AS BIGINT) * c.keep_days"
                            " AND NOT EXISTS (SELECT 1 FROM results r WHERE r.race = x.id)",
                            now);
            tx.exec_params0("DELETE FROM sessions WHERE expires <= $1", now);
        });
    }

    // One statement both adds and reads: the first miss in a window returns 1, the next 2. Two
    // instances counting at once each get their own number, where a separate read and write could
    // lose a miss. The caller must pass the same window_start throughout a window, as it is part
    // of the key.
    int count_miss(const std::string& address, millis window_start) override {
        return run([&](pqxx::work& tx) {
            return tx
                .exec_params1("INSERT INTO address_misses (address, window_start, misses) VALUES ($1, $2, 1)"
                              " ON CONFLICT (address, window_start) DO UPDATE SET misses = address_misses.misses + 1"
                              " RETURNING misses",
                              address, window_start)[0]
                .as<int>();
        });
    }

    int misses(const std::string& address, millis window_start) override {
        return run<pqxx::nontransaction>([&](pqxx::nontransaction& tx) {
            const auto r = tx.exec_params(
                "SELECT misses FROM address_misses WHERE address = $1 AND window_start = $2", address, window_start);
            // An address without a miss in this window has no row, which counts as 0.
            return r.empty() ? 0 : r[0][0].as<int>();
        });
    }

    // Live events share the cutoff of the misses, so a change to misses_before also changes how
    // far back live_events_since can see.
    void clean_up(millis misses_before, millis unused_tickets_before) override {
        run([&](pqxx::work& tx) {
            tx.exec_params0("DELETE FROM address_misses WHERE window_start < $1", misses_before);
            tx.exec_params0("DELETE FROM live_events WHERE made < $1", misses_before);
            // Before the tickets themselves, since the subquery finds the checkpoints through
            // them. Both statements use the same condition and so cover the same tickets.
            tx.exec_params0(
                "DELETE FROM checkpoints WHERE ticket IN (SELECT ticket FROM tickets WHERE used = 0 AND issued < $1)",
                unused_tickets_before);
            tx.exec_params0("DELETE FROM tickets WHERE used = 0 AND issued < $1", unused_tickets_before);
        });
    }

    // Returns when a round trip succeeded and throws when it did not. A dead idle connection does
    // not fail the check by itself, as run tries a read again on another one.
    void check() override {
        run<pqxx::nontransaction>([](pqxx::nontransaction& tx) { tx.exec("SELECT 1"); });
    }

private:
    static constexpr std::string_view live_channel = "klasserver_live";

    // One connection of its own that only listens; opened again after a break, a second later.
    void listen() {
        // The connection is outside the pool: it does not count towards max_connections, and
        // waiting for events takes no connection from a request. PostgreSQL does not replay
        // notifications sent while nobody listened, so what falls in a break is not delivered
        // here.
        struct receiver final : pqxx::notification_receiver {
            receiver(pqxx::connection& c, pg_storage& owner) : notification_receiver(c, std::string(live_channel)), owner_(owner) {}
            void operator()(const std::string& payload, int) override {
                // Takes "4B 17" apart into class "4B" and id 17. A payload without a blank is
                // ignored.
                const std::size_t blank = payload.find(' ');
                if (blank == std::string::npos) return;
                try {
                    // Under the listener's lock: a listener taken away is never called after.
                    const std::lock_guard lock(owner_.listener_mutex_);
                    if (owner_.listener_) owner_.listener_(payload.substr(0, blank), std::stoll(payload.substr(blank + 1)));
                } catch (const std::exception& failed) {
                    // The listener reads from the database itself and may throw; the failure is
                    // logged and the event is not offered again.
                    std::fprintf(stderr, "klasserver: live-gebeurtenis niet doorgegeven: %s\n", failed.what());
                }
            }
            pg_storage& owner_;
        };
        while (!stopping_) {
            try {
                // conn is declared before the receiver and so outlives it, which the receiver
                // needs to sign off from its connection. Both are made anew in each round, so the
                // LISTEN is sent again after a break.
                pqxx::connection conn(url_);
                receiver listening(conn, *this);
                while (!stopping_) conn.await_notification(0, 200'000);
            } catch (const std::exception&) {
                // Ten naps of 100 ms make the second between attempts, cut up so that the
                // destructor need not wait for all of it.
                for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // The advisory lock is the transaction's: a second instance starting at the same moment
    // waits here, then finds every migration noted and runs none.
    static void migrate(pqxx::work& tx) {
        // Taken before the table of migrations is even created, as two instances creating it at
        // once could get in each other's way. PostgreSQL releases the lock at commit or rollback.
        tx.exec_params("SELECT pg_advisory_xact_lock($1)", migration_lock_key);
        tx.exec0(std::string(migrations_table_sql));
        // An empty table gives 0, so a new database runs each migration numbered from 1.
        const int have = tx.exec1("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0].as<int>();
        // Relies on migrations() being in ascending order, with the highest version last. A
        // database at 9 under a program that knows up to 8 is refused, because this program cannot
        // know what the later version changed.
        if (have > migrations().back().version)
            throw std::runtime_error("de database hoort bij een nieuwere klasserver (schema " + std::to_string(have) +
                                     "); deze kent schema " + std::to_string(migrations().back().version));
        for (const migration& m : migrations()) {
            if (m.version <= have) continue;
            // The shared statements run before PostgreSQL's own, so the latter can build on the
            // tables made by the former.
            for (const std::string_view sql : m.statements) tx.exec0(std::string(sql));
            for (const std::string_view sql : m.postgres_statements) tx.exec0(std::string(sql));
            // Noted in the transaction that made the change. PostgreSQL rolls back table
            // definitions too, so a failure halfway leaves neither the changes nor their version
            // numbers.
            tx.exec_params0("INSERT INTO schema_migrations (version, applied) VALUES ($1, $2)", m.version,
                            wall_clock_ms());
        }
    }

    // Why a hand-in that klasserver_hand_in refused was not kept.
    hand_in_outcome::status why_not_kept(const game_result& game) {
        // A ticket of another class is reported as unknown, so the answer does not reveal that it
        // exists elsewhere.
        const auto ticket = find_ticket(game.ticket);
        return ticket && ticket->class_code == game.class_code && ticket->used ? hand_in_outcome::status::ticket_used
                                                                              : hand_in_outcome::status::ticket_unknown;
    }

    // How a request is tried again on a fresh connection when its connection broke: always
    // (a transaction not committed, or a read), or never (one statement that commits itself
    // may have landed, which only the caller can find out).
    enum class on_break { retry, once };
    static constexpr on_break once = on_break::once;

    // body(tx) on a leased connection, committed when it returns. A pqxx::nontransaction is
    // one round trip per statement, without BEGIN and COMMIT: for requests of one statement.
    template <typename Tx = pqxx::work, typename Body>
    auto run(Body&& body, on_break broken = on_break::retry) -> decltype(body(std::declval<Tx&>())) {
        // Counts from 0, so with retries at 5 the body runs at most six times. The rounds follow
        // each other without a pause.
        for (int attempt = 0;; ++attempt) {
            bool reused = false;
            connection_ptr conn = lease(reused);
            // Only a connection from the pool earns another round, since it may have died while
            // idle. When one opened just now breaks, the database itself is in trouble and the
            // caller hears so at once.
            const bool again = broken == on_break::retry && reused && attempt < retries;
            try {
                Tx tx(*conn);
                // A body without an answer needs its own branch, because a variable cannot have
                // type void.
                if constexpr (std::is_void_v<decltype(body(tx))>) {
                    body(tx);
                    tx.commit();
                    give_back(std::move(conn));
                    return;
                } else {
                    // The answer is held back until the commit has succeeded, so a caller never
                    // acts on a result that was rolled back. It must own its data, as the
                    // transaction is gone by the time it is used.
                    auto answer = body(tx);
                    tx.commit();
                    give_back(std::move(conn));
                    return answer;
                }
            } catch (const pqxx::in_doubt_error&) {
                // The commit may or may not have landed: only the caller can find out.
                drop_idle();
                // Not tried again, whatever broken says: the body might run a second time on top
                // of its own committed work. The broken connection is not given back either, so it
                // closes as conn goes out of scope.
                throw storage_unavailable("de verbinding met de database brak bij het vastleggen");
            } catch (const pqxx::broken_connection& e) {
                // A restarted server leaves every idle connection dead.
                drop_idle();
                // Nothing was committed here, or the request can bear repeating. After drop_idle
                // the next lease usually opens a new connection.
                if (again) continue;
                throw storage_unavailable(std::string("de database is niet bereikbaar: ") + e.what());
            } catch (const pqxx::transaction_rollback&) {
                // The database undid the work but the connection still works, so it returns to the
                // pool. This round is also open to a request marked once, because a rolled back
                // statement has left nothing behind.
                give_back(std::move(conn));
                if (attempt < retries) continue;
                throw storage_unavailable("de database bleef bezet");
            } catch (const pqxx::sql_error& e) {
                if (unavailable_state(e.sqlstate())) {
                    // The other idle connections were opened to the same server and probably share
                    // its state, so they go as well. conn is not given back and closes on leaving
                    // this round.
                    drop_idle();
                    if (again) continue;
                    throw storage_unavailable(std::string("de database is niet beschikbaar: ") + e.what());
                }
                // An error in the statement itself, such as a violated constraint, leaves the
                // connection usable. It is not tried again, since the same statement would fail
                // the same way.
                if (conn->is_open()) give_back(std::move(conn));
                throw std::runtime_error(std::string("databasefout: ") + e.what());
            }
        }
    }

    // A connection that, when it goes, frees its place for another.
    struct closer {
        pg_storage* owner;
        // The connection is closed before its place is freed, so a waiting thread does not open
        // another while this one still occupies the server. This also runs when a body throws
        // something that run does not catch: the connection is then closed instead of pooled.
        void operator()(pqxx::connection* c) const {
            delete c;
            owner->closed();
        }
    };
    using connection_ptr = std::unique_ptr<pqxx::connection, closer>;

    // Prefers an idle connection and opens a new one only when there is none. reused tells run
    // which of the two it got, which decides whether a break is worth another round.
    connection_ptr lease(bool& reused) {
        {
            std::unique_lock lock(mutex_);
            // Waits without a time limit. With 32 connections out and none idle, the next caller
            // sleeps until give_back or closed wakes it. A body must therefore not call run again,
            // or 32 of them could all wait for each other.
            freed_.wait(lock, [this] { return !idle_.empty() || open_ < max_connections; });
            if (!idle_.empty()) {
                // The one given back last goes out first, so under light load the same few
                // connections do the work.
                connection_ptr conn = std::move(idle_.back());
                idle_.pop_back();
                reused = true;
                return conn;
            }
            // The place is claimed under the lock, before connecting, so threads that open
            // connections at the same time cannot go over the maximum together. Connecting itself
            // happens outside the lock, as it may take long.
            ++open_;
        }
        reused = false;
        try {
            connection_ptr conn(new pqxx::connection(url_), closer{this});
            prepare_statements(*conn);
            return conn;
        } catch (const pqxx::broken_connection& e) {
            closed();
            throw storage_unavailable(std::string("de database is niet bereikbaar: ") + e.what());
        } catch (...) {
            closed();
            throw;
        }
    }

    // open_ stays as it is: an idle connection still holds its place. The notification follows
    // after the lock is released, so the woken thread can take it at once.
    void give_back(connection_ptr conn) {
        {
            const std::lock_guard lock(mutex_);
            idle_.push_back(std::move(conn));
        }
        freed_.notify_one();
    }

    // Frees one place in the count and wakes one waiting thread, which may then open a connection
    // of its own. It takes mutex_, so it must not be reached by a thread that holds it already.
    void closed() {
        {
            const std::lock_guard lock(mutex_);
            --open_;
        }
        freed_.notify_one();
    }

    void drop_idle() {
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex
        // is released first and the connections close after it. Each closer calls closed, which
        // locks the same mutex; clearing idle_ under the lock would block this thread on itself.
        std::vector<connection_ptr> dead;
        const std::lock_guard lock(mutex_);
        dead.swap(idle_);
    }

    std::string url_;
    std::mutex listener_mutex_;
    std::function<void(const std::string&, std::int64_t)> listener_;
    // Atomic because the destructor sets it while the listening thread reads it without a lock.
    std::atomic<bool> stopping_{false};
    std::thread listening_;
    std::mutex mutex_;
    std::condition_variable freed_;
    // Counts the connections in use, those idle and those being opened; guarded by mutex_, like
    // idle_.
    std::size_t open_ = 0;
    // Has to stay the last member: it is destroyed first, and closing its connections still uses
    // mutex_, freed_ and open_.
    std::vector<connection_ptr> idle_;
};

}  // namespace

// Throws when the storage cannot be opened, so the caller gets either a storage with its schema up
// to date or an exception.
std::unique_ptr<storage> open_pg_storage(const std::string& url) { return std::make_unique<pg_storage>(url); }

}  // namespace server
