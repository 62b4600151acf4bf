// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded engine: one SQLite file in WAL mode, every commit on disk before it is
// acknowledged (synchronous=FULL). Every change goes through one writer thread on one
// connection, which takes the changes waiting at that moment into one transaction (each in
// a savepoint of its own) and commits them with one sync: no two writers of this process
// ever wait for each other's lock, and none of them sleeps. Reads run on connections of
// their own beside it. Another process on the same file is waited for by the busy timeout.
#include "server/sqlite_storage.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <thread>
#include <unordered_map>

#include "server/high_scores.hpp"
#include "server/live/live_hub.hpp"
#include "server/pupil_names.hpp"
#include "server/schema.hpp"
#include "server/secrets.hpp"

namespace server {
namespace {

// How long a writer waits for another's lock before the request gets a 503.
constexpr int busy_timeout_ms = 10'000;

// Used only to date the migrations; the other methods get their times from the caller.
millis wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A lock that the busy timeout did not wait for (two programs setting up a new file at once).
struct database_busy : storage_unavailable {
    using storage_unavailable::storage_unavailable;
};

// query and connection need each other: a query reports its errors through connection::fail, so
// step and check are defined below, once the connection is complete.
class connection;

// One prepared statement in use: bound, stepped, reset for the next use when it goes.
class query {
public:
    // The statement belongs to the connection's cache and is only borrowed here, so a query must
    // not outlive its connection.
    query(connection& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    query(const query&) = delete;
    query& operator=(const query&) = delete;
    // A SELECT left halfway holds its read transaction open until the reset, and the bindings
    // would otherwise survive into the next use. The result of the reset is ignored because step
    // has already thrown for the same error.
    ~query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    // Parameters are filled from left to right: the first call binds the first question mark, the
    // next call the second. The calls must therefore stand in the order of the SQL.
    query& bind(std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, ++bound_, value));
        return *this;
    }
    query& bind(const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may be a temporary.
        check(sqlite3_bind_text(stmt_, ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row to read.
    bool step();
    void run() {
        while (step()) {}
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // NULL reads as an empty string. The length is asked for after the text, since fetching
        // the text may convert the value; going by the length also keeps text that contains a zero
        // byte whole.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }

private:
    void check(int code);
    connection& db_;
    sqlite3_stmt* stmt_;
    int bound_ = 0;
};

// Owns the database handle and the statements prepared on it. It is opened without SQLite's own
// mutex, so two threads may never use it at once: readers get that from lease(), changes from the
// writer's single thread.
class connection {
public:
    explicit connection(const std::string& path) {
        const int opened = sqlite3_open_v2(path.c_str(), &db_,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK) {
            // SQLite normally gives a handle even when opening fails. The message must be copied
            // before the handle is closed, and closing must happen here because a constructor that
            // throws gets no destructor call.
            const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            db_ = nullptr;
            throw storage_unavailable("de database '" + path + "' kan niet worden geopend: " + why);
        }
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        execute("PRAGMA journal_mode=WAL");
        // Unlike WAL mode, which is kept in the file, this setting and foreign_keys belong to the
        // connection and must be given each time one is opened.
        execute("PRAGMA synchronous=FULL");
        execute("PRAGMA foreign_keys=ON");
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection() {
        // Statements go first: sqlite3_close refuses a handle that still has statements, and the
        // handle would stay open.
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    // A statement without parameters whose rows, if any, are not needed.
    void execute(std::string_view sql) {
        query q(*this, prepare(sql));
        q.run();
    }
    // Rows the last statement changed.
    int changes() const { return sqlite3_changes(db_); }
    // Prepared once per connection, then reused.
    query operator()(std::string_view sql) { return query(*this, prepare(sql)); }

    // Turns an SQLite code into one of three exceptions: database_busy for a lock,
    // storage_unavailable for trouble with the disk or file, runtime_error for the rest. A
    // database_busy is a storage_unavailable too, so only code that wants to try again needs to
    // tell them apart.
    [[noreturn]] void fail(int code) {
        const std::string why = sqlite3_errmsg(db_);
        // The low byte is the primary code, whatever detail stands above it: 517
        // (SQLITE_BUSY_SNAPSHOT) & 0xFF = 5, which is SQLITE_BUSY.
        const int primary = code & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw database_busy("de database is bezet: " + why);
        if (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
            primary == SQLITE_READONLY)
            throw storage_unavailable("de database is niet beschikbaar: " + why);
        throw std::runtime_error("databasefout: " + why);
    }

private:
    // The SQL text itself is the key. Two queries with the same text on one connection would share
    // one statement and disturb each other's bindings and position, so do not nest them. Only the
    // first statement of the text is prepared; a second one after a semicolon would be ignored.
    sqlite3_stmt* prepare(std::string_view sql) {
        const auto found = statements_.find(std::string(sql));
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* stmt = nullptr;
        const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                            &stmt, nullptr);
        if (code != SQLITE_OK) fail(code);
        // Reached only when preparing succeeded, so the cache holds no failed statements.
        statements_.emplace(std::string(sql), stmt);
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Stepping again after false would start the statement anew, so a caller must stop there.
bool query::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    db_.fail(code);
}

void query::check(int code) {
    if (code != SQLITE_OK) db_.fail(code);
}

// BEGIN IMMEDIATE .. COMMIT, rolled back when left by an exception.
class transaction {
public:
    // IMMEDIATE takes the write lock at the start. What is read inside, such as the schema
    // version, can then not be changed by another process before the writes that depend on it.
    explicit transaction(connection& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    ~transaction() {
        if (!done_) {
            try {
                // This may run while another exception is on its way; a second one leaving the
                // destructor would end the program.
                db_.execute("ROLLBACK");
            } catch (...) {
                // The connection is dropped with the failure that brought us here.
            }
        }
    }
    void commit() {
        db_.execute("COMMIT");
        // Set only after COMMIT succeeded, so a failed commit is still rolled back by the
        // destructor.
        done_ = true;
    }

private:
    connection& db_;
    bool done_ = false;
};

// Works on a reader's connection and on the writer's alike. On the writer's it also sees what the
// current transaction has already changed. A class without entries gives an empty list.
std::vector<list_entry> read_list(connection& db, const std::string& code) {
    std::vector<list_entry> list;
    auto q = db("SELECT name, score FROM high_scores WHERE class_code = ? ORDER BY place");
    q.bind(code);
    while (q.step()) list.push_back({q.text(0), static_cast<int>(q.integer(1))});
    return list;
}

// Replaces the whole list, numbering the places from 1 in the order of the vector; old rows beyond
// a shorter list disappear too. It must run inside a change on the writer, or a reader could see
// the list between the DELETE and the last INSERT.
void write_list(connection& db, const std::string& code, const std::vector<list_entry>& list) {
    db("DELETE FROM high_scores WHERE class_code = ?").bind(code).run();
    for (std::size_t i = 0; i < list.size(); ++i)
        db("INSERT INTO high_scores (class_code, place, name, score) VALUES (?, ?, ?, ?)")
            .bind(code)
            .bind(static_cast<std::int64_t>(i + 1))
            .bind(list[i].name)
            .bind(list[i].score)
            .run();
}

// The one connection that writes, on a thread of its own. run() hands it a change and waits
// until the transaction that holds it is committed (or failed).
class writer {
public:
    explicit writer(std::string path) : path_(std::move(path)) {
        // The thread leaves every signal to the program's own handling (SIGTERM ends the server cleanly).
        sigset_t all, before;
        // A new thread inherits the signal mask of the thread that starts it. Everything is
        // therefore blocked before the start and the caller's own mask put back after it, leaving
        // no moment in which the new thread could receive a signal.
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        thread_ = std::thread([this] { loop(); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~writer() {
        {
            // Set under the mutex, so that it cannot slip in between the loop's test and its
            // sleep, which would lose the wake-up. The join then waits until the changes already
            // queued are done.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    // Called on the thread of the request. A change must not call run itself, directly or through
    // write(): the writer thread would wait for a job that only it can carry out.
    void run(const std::function<void(connection&)>& change) {
        // The job lives on this stack and the writer gets just its address. That holds because run
        // does not return before done is set.
        job j{change, nullptr, false};
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(&j);
        }
        wake_.notify_one();
        std::unique_lock lock(mutex_);
        // If the writer was faster and the job is already done, the condition is true at once and
        // there is no wait.
        done_.wait(lock, [&] { return j.done; });
        // The exception was caught on the writer thread and is thrown again here, where the
        // request can answer for it.
        if (j.failed) std::rethrow_exception(j.failed);
    }

private:
    // The change is held by reference, so the function must live as long as run, as the argument
    // of run does. failed stays empty when the change was committed.
    struct job {
        const std::function<void(connection&)>& change;
        std::exception_ptr failed;
        bool done = false;
    };

    // Whatever is queued while one batch is being committed forms the next batch, so under load
    // more changes share one sync to disk.
    void loop() {
        std::vector<job*> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
                // Waking with nothing queued means the writer is stopping. With changes still
                // queued they are carried out first, even after stopping_ is set.
                if (waiting_.empty()) return;
                // The queue gets the cleared vector back, and the mutex is free again during the
                // slow work on disk.
                batch.swap(waiting_);
            }
            commit(batch);
            {
                const std::lock_guard lock(mutex_);
                // Once done is set and the mutex released, a caller may return and its job is
                // gone. Nothing below may follow the pointers any more.
                for (job* j : batch) j->done = true;
            }
            // The callers share one condition variable, so all are woken and each looks at its own
            // done.
            done_.notify_all();
            batch.clear();
        }
    }

    // One transaction for the batch; a change that fails is undone alone, the others stay.
    void commit(const std::vector<job*>& batch) {
        try {
            // Opened on the first batch, and again after a failure has dropped the connection. One
            // bad moment on disk thus does not end the writer.
            if (!db_) db_ = std::make_unique<connection>(path_);
            db_->execute("BEGIN IMMEDIATE");
        } catch (...) {
            db_.reset();
            // No change has run yet, so the whole batch gets the same error and run throws it in
            // each waiting caller.
            for (job* j : batch) j->failed = std::current_exception();
            return;
        }
        try {
            for (job* j : batch) {
                // The savepoint name can be the same for each change because the previous one is
                // released before the next begins. Later changes in the batch see the work of the
                // earlier ones.
                db_->execute("SAVEPOINT change");
                try {
                    j->change(*db_);
                } catch (...) {
                    j->failed = std::current_exception();
                    // ROLLBACK TO undoes the work but leaves the savepoint itself standing, which
                    // is why RELEASE follows after a failure as well as after a success.
                    db_->execute("ROLLBACK TO change");
                }
                db_->execute("RELEASE change");
            }
            db_->execute("COMMIT");
        } catch (...) {
            // The transaction as a whole failed (the disk, the lock): nothing of it is kept.
            const std::exception_ptr failed = std::current_exception();
            // A change that had already failed by itself keeps its own error; the others,
            // including those not yet tried, get the error of the transaction.
            for (job* j : batch)
                if (!j->failed) j->failed = failed;
            // Closing the connection rolls back what is still open and gets rid of its state; the
            // next batch starts on a fresh one.
            db_.reset();
        }
    }

    std::string path_;
    // Used by the writer thread alone, and so not guarded by mutex_, which covers the queue,
    // stopping_ and the done flags.
    std::unique_ptr<connection> db_;
    std::mutex mutex_;
    // wake_ tells the writer that there is work or that it must stop; done_ tells the callers that
    // a batch is finished.
    std::condition_variable wake_, done_;
    std::vector<job*> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

class sqlite_storage final : public storage {
public:
    explicit sqlite_storage(std::string path) : path_(std::move(path)) {
        // The pupils' names are in it: a new database is for its owner alone (SQLite gives its
        // -wal and -shm files the same mode).
        if (const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
        // Switching a new file to WAL and its first recovery can report busy at once, without
        // waiting: another program is setting up the same file. It is done in a moment.
        for (int attempt = 1;; ++attempt) {
            try {
                {
                    // The inner block hands the connection back before the writer is made.
                    // Migrating comes first, so no change can reach tables that do not exist yet.
                    auto db = lease();
                    migrate(*db.conn);
                }
                writer_ = std::make_unique<writer>(path_);
                return;
            } catch (const database_busy&) {
                const std::lock_guard lock(mutex_);
                idle_.clear();
                // With 50 ms between attempts the 200th is the last, since 200 * 50 = 10,000. The
                // time an attempt itself waits comes on top of that.
                if (attempt * 50 >= busy_timeout_ms) throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // False when the code is taken, and then nothing is written. The test and the INSERT run in
    // one change, so two requests with the same code cannot both pass. The class and its first
    // list appear together or not at all.
    bool create_class(const class_row& row, const std::vector<list_entry>& list, millis now) override {
        return write([&](connection& c) {
            {
                auto taken = c("SELECT 1 FROM classes WHERE code = ?");
                if (taken.bind(row.code).step()) return false;
            }
            c("INSERT INTO classes (code, name, key_hash, created) VALUES (?, ?, ?, ?)")
                .bind(row.code)
                .bind(row.name)
                .bind(row.key_hash)
                .bind(now)
                .run();
            write_list(c, row.code, list);
            return true;
        });
    }

    std::optional<class_row> find_class(const std::string& code) override {
        // Here and in the other readers the lease is declared before the query. The query is then
        // destroyed first, and its statement is reset before another thread can get the
        // connection.
        auto db = lease();
        auto q = (*db.conn)("SELECT code, name, key_hash, keep_days, allow_unwitnessed FROM classes WHERE code = ?");
        if (!q.bind(code).step()) return std::nullopt;
        // The columns are read by position, so the SELECT, these indexes and the order of the
        // struct's fields must change together.
        return class_row{q.text(0), q.text(1), q.text(2), static_cast<int>(q.integer(3)), q.integer(4) != 0};
    }

    std::vector<list_entry> class_list(const std::string& code) override {
        auto db = lease();
        return read_list(*db.conn, code);
    }

    // A ticket starts unused whatever row.used says. The seed is an unsigned 32-bit number and is
    // widened before binding, so that large values are not stored as negative ones.
    void add_ticket(const ticket_row& row) override {
        write([&](connection& c) {
            c("INSERT INTO tickets (ticket, class_code, seed, issued, used, race) VALUES (?, ?, ?, ?, 0, ?)")
                .bind(row.ticket)
                .bind(row.class_code)
                .bind(static_cast<std::int64_t>(row.seed))
                .bind(row.issued)
                .bind(row.race)
                .run();
        });
    }

    // Finds used tickets as well; the caller must look at the used field.
    std::optional<ticket_row> find_ticket(const std::string& ticket) override {
        auto db = lease();
        auto q = (*db.conn)("SELECT ticket, class_code, seed, issued, used, tries, race FROM tickets WHERE ticket = ?");
        if (!q.bind(ticket).step()) return std::nullopt;
        return ticket_row{q.text(0), q.text(1), static_cast<std::uint32_t>(q.integer(2)), q.integer(3),
                          q.integer(4) != 0, static_cast<int>(q.integer(5)), q.text(6)};
    }

    // Counts and reads in one UPDATE, so tries made at the same time each get a number of their
    // own. An unknown ticket, one of another class and a used one all give nullopt and count
    // nothing.
    std::optional<try_taken> take_try(const std::string& ticket, const std::string& class_code) override {
        const auto row = write([&](connection& c) -> std::optional<ticket_row> {
            auto q = c("UPDATE tickets SET tries = tries + 1 WHERE ticket = ? AND class_code = ? AND used = 0"
                       " RETURNING ticket, class_code, seed, issued, used, tries, race");
            if (!q.bind(ticket).bind(class_code).step()) return std::nullopt;
            // RETURNING gives the values after the update: for a first try on a ticket with tries
            // 0, the row says 1. It is copied before the next step moves off it.
            ticket_row row{q.text(0), q.text(1), static_cast<std::uint32_t>(q.integer(2)), q.integer(3),
                           q.integer(4) != 0, static_cast<int>(q.integer(5)), q.text(6)};
            // Steps past the one row so that the UPDATE has run to its end before the writer
            // releases the savepoint.
            q.run();
            return row;
        });
        if (!row) return std::nullopt;
        // Read after the commit on a reader's connection, so checkpoints that arrived in the
        // meantime are included.
        return try_taken{*row, checkpoints(row->ticket)};
    }

    // Counts used and unused tickets alike, including one issued exactly at since.
    int tickets_since(const std::string& class_code, millis since) override {
        auto db = lease();
        auto q = (*db.conn)("SELECT COUNT(*) FROM tickets WHERE class_code = ? AND issued >= ?");
        return q.bind(class_code).bind(since).step() ? static_cast<int>(q.integer(0)) : 0;
    }

    // Checking the ticket, using it up, entering the list and storing the game form one change. If
    // the same ticket is handed in twice, even within one batch, the second finds used = 1 and
    // stores nothing. A failure further on also makes the ticket usable again.
    hand_in_outcome hand_in(const game_result& game) override {
        return write([&](connection& c) {
            hand_in_outcome outcome;
            {
                auto ticket = c("SELECT used FROM tickets WHERE ticket = ? AND class_code = ?");
                if (!ticket.bind(game.ticket).bind(game.class_code).step()) {
                    // A ticket of another class gets this answer too, so the reply does not show
                    // that it exists elsewhere.
                    outcome.what = hand_in_outcome::status::ticket_unknown;
                    return outcome;
                }
                if (ticket.integer(0) != 0) {
                    outcome.what = hand_in_outcome::status::ticket_used;
                    return outcome;
                }
            }
            c("UPDATE tickets SET used = 1 WHERE ticket = ?").bind(game.ticket).run();
            // Read for every accepted game, so the outcome carries the current list even when the
            // game does not enter it.
            outcome.list = read_list(c, game.class_code);
            // Only a finished game enters the list; one not followed live waits for the teacher first.
            if (game.outcome == "uitgespeeld" && !game.waiting) {
                outcome.place = enter_in_list(outcome.list, {game.name, game.score});
                // Place 0 stands for a game that did not get in, and the stored list is then left
                // alone.
                if (outcome.place != 0) write_list(c, game.class_code, outcome.list);
            }
            c("INSERT INTO results (ticket, class_code, name, score, faults, faultless, play_seconds, clock_span,"
              " issued, handed_in, place, record, answers, witnessed, waiting, race, outcome)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(game.ticket)
                .bind(game.class_code)
                .bind(game.name)
                .bind(game.score)
                .bind(game.faults)
                .bind(game.faultless ? 1 : 0)
                .bind(game.play_seconds)
                .bind(game.clock_span_hundredths)
                .bind(game.issued)
                .bind(game.handed_in)
                .bind(outcome.place)
                .bind(game.record_json)
                .bind(game.answers_json)
                .bind(game.witnessed ? 1 : 0)
                .bind(game.waiting ? 1 : 0)
                .bind(game.race)
                .bind(game.outcome)
                .run();
            return outcome;
        });
    }

    // Works only on a finished game of this class that is still waiting. A second approval finds
    // waiting = 0 and gets ticket_unknown, so one game cannot enter the list twice.
    hand_in_outcome approve_game(const std::string& class_code, const std::string& ticket) override {
        return write([&](connection& c) {
            hand_in_outcome outcome;
            std::optional<list_entry> entry;
            {
                auto q = c("SELECT name, score FROM results WHERE class_code = ? AND ticket = ? AND waiting = 1"
                           " AND outcome = 'uitgespeeld'");
                if (q.bind(class_code).bind(ticket).step()) entry = list_entry{q.text(0), static_cast<int>(q.integer(1))};
            }
            if (!entry) {
                outcome.what = hand_in_outcome::status::ticket_unknown;
                return outcome;
            }
            // The game is measured against the list as it stands now, not as it was at hand-in.
            outcome.list = read_list(c, class_code);
            outcome.place = enter_in_list(outcome.list, *entry);
            if (outcome.place != 0) write_list(c, class_code, outcome.list);
            // Also done when the place is 0: the game is approved and stops waiting, though it did
            // not reach the list.
            c("UPDATE results SET waiting = 0, place = ? WHERE ticket = ?").bind(outcome.place).bind(ticket).run();
            return outcome;
        });
    }

    void set_allow_unwitnessed(const std::string& class_code, bool allow) override {
        write([&](connection& c) {
            c("UPDATE classes SET allow_unwitnessed = ? WHERE code = ?").bind(allow ? 1 : 0).bind(class_code).run();
        });
    }

    // ended = 0 marks a running race, and a class has at most one. False means one was running and
    // nothing was stored. Any end time in the given row is ignored.
    bool start_race(const race_row& race) override {
        return write([&](connection& c) {
            {
                auto running = c("SELECT 1 FROM races WHERE class_code = ? AND ended = 0");
                if (running.bind(race.class_code).step()) return false;
            }
            c("INSERT INTO races (id, class_code, seed, started, ended) VALUES (?, ?, ?, ?, 0)")
                .bind(race.id)
                .bind(race.class_code)
                .bind(static_cast<std::int64_t>(race.seed))
                .bind(race.started)
                .run();
            return true;
        });
    }

    // Does nothing when no race is running. now must not be 0, for that value means still running.
    void end_race(const std::string& class_code, millis now) override {
        write([&](connection& c) {
            c("UPDATE races SET ended = ? WHERE class_code = ? AND ended = 0").bind(now).bind(class_code).run();
        });
    }

    // The id only settles the order of races that started in the same millisecond.
    std::vector<race_row> races(const std::string& class_code) override {
        auto db = lease();
        auto q = (*db.conn)("SELECT id, class_code, seed, started, ended FROM races WHERE class_code = ? ORDER BY started, id");
        q.bind(class_code);
        std::vector<race_row> all;
        while (q.step())
            all.push_back({q.text(0), q.text(1), static_cast<std::uint32_t>(q.integer(2)), q.integer(3), q.integer(4)});
        return all;
    }

    std::int64_t add_live_event(live_event event) override {
        // Replaces whatever id the caller filled in; the parameter is a copy, so the caller's own
        // event does not change.
        event.id = new_event_id();
        write([&](connection& c) {
            c("INSERT INTO live_events (id, class_code, data, made) VALUES (?, ?, ?, ?)")
                .bind(event.id)
                .bind(event.class_code)
                .bind(event.data_json)
                .bind(event.made)
                .run();
        });
        // One file, one process at a time that serves it: the listeners are all here. Called
        // under the listener's lock, so a listener taken away is never called after.
        const std::lock_guard lock(listener_mutex_);
        // The event is committed by now, so a listener that looks it up by this id can find it. It
        // runs on the thread of the caller and must not call listen_live or add_live_event, which
        // would wait for the lock held here.
        if (listener_) listener_(event.class_code, event.id);
        return event.id;
    }

    std::optional<live_event> find_live_event(std::int64_t id) override {
        auto db = lease();
        auto q = (*db.conn)("SELECT id, class_code, data, made FROM live_events WHERE id = ?");
        if (!q.bind(id).step()) return std::nullopt;
        return live_event{q.integer(0), q.text(1), q.text(2), q.integer(3)};
    }

    // Includes events made exactly at since. The ids are random, so for equal times the order is
    // fixed but says nothing about which came first.
    std::vector<live_event> live_events_since(const std::string& class_code, millis since) override {
        auto db = lease();
        auto q = (*db.conn)(
            "SELECT id, class_code, data, made FROM live_events WHERE class_code = ? AND made >= ? ORDER BY made, id");
        q.bind(class_code).bind(since);
        std::vector<live_event> all;
        while (q.step()) all.push_back({q.integer(0), q.text(1), q.text(2), q.integer(3)});
        return all;
    }

    // Replaces the previous listener; an empty function removes it. The lock makes this wait for a
    // call in progress, so the old listener is no longer running when this returns.
    void listen_live(std::function<void(const std::string&, std::int64_t)> listener) override {
        const std::lock_guard lock(listener_mutex_);
        listener_ = std::move(listener);
    }

    // The first checkpoint for a ticket and sequence number stays. A repeat leaves it untouched,
    // whatever it contains, and returns false.
    bool add_checkpoint(const checkpoint_row& row) override {
        return write([&](connection& c) {
            c("INSERT INTO checkpoints (ticket, class_code, seq, key_count, ready_count, clock_count, digest, seen)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (ticket, seq) DO NOTHING")
                .bind(row.ticket)
                .bind(row.class_code)
                .bind(row.sequence)
                .bind(row.keys)
                .bind(row.ready)
                .bind(row.clock)
                .bind(row.digest)
                .bind(row.seen)
                .run();
            // DO NOTHING counts as no changed row. This must be asked directly after the INSERT,
            // before another statement on this connection changes the count.
            return c.changes() > 0;
        });
    }

    std::vector<checkpoint_row> checkpoints(const std::string& ticket) override {
        auto db = lease();
        auto q = (*db.conn)(
            "SELECT ticket, class_code, seq, key_count, ready_count, clock_count, digest, seen FROM checkpoints"
            " WHERE ticket = ? ORDER BY seq");
        q.bind(ticket);
        std::vector<checkpoint_row> all;
        while (q.step())
            all.push_back({q.text(0), q.text(1), static_cast<int>(q.integer(2)), q.integer(3), q.integer(4),
                           q.integer(5), q.text(6), q.integer(7)});
        return all;
    }
    // Gives waiting and unfinished games too, in order of hand-in. place is stored but not read
    // here, so the indexes below do not match the column order of the INSERT in hand_in.
    std::vector<game_result> results(const std::string& class_code) override {
        auto db = lease();
        auto q = (*db.conn)(
            "SELECT ticket, class_code, name, score, faults, faultless, play_seconds, clock_span, issued, handed_in,"
            " record, answers, witnessed, waiting, race, outcome FROM results WHERE class_code = ?"
            " ORDER BY handed_in, ticket");
        q.bind(class_code);
        std::vector<game_result> all;
        while (q.step()) {
            game_result r;
            r.ticket = q.text(0);
            r.class_code = q.text(1);
            r.name = q.text(2);
            r.score = static_cast<int>(q.integer(3));
            r.faults = static_cast<int>(q.integer(4));
            r.faultless = q.integer(5) != 0;
            r.play_seconds = static_cast<int>(q.integer(6));
            r.clock_span_hundredths = q.integer(7);
            r.issued = q.integer(8);
            r.handed_in = q.integer(9);
            r.record_json = q.text(10);
            r.answers_json = q.text(11);
            r.witnessed = q.integer(12) != 0;
            r.waiting = q.integer(13) != 0;
            r.race = q.text(14);
            r.outcome = q.text(15);
            all.push_back(std::move(r));
        }
        return all;
    }

    void set_answers(const std::string& ticket, const std::string& answers_json) override {
        write([&](connection& c) {
            c("UPDATE results SET answers = ? WHERE ticket = ?").bind(answers_json).bind(ticket).run();
        });
    }

    // The id decides: work sent in a second time returns false and the first copy stays as it was.
    bool add_derivation(const derivation_row& row) override {
        return write([&](connection& c) {
            {
                auto kept = c("SELECT 1 FROM derivations WHERE id = ?");
                if (kept.bind(row.id).step()) return false;
            }
            c("INSERT INTO derivations (id, class_code, name, printout, finished, handed_in, record)"
              " VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind(row.id)
                .bind(row.class_code)
                .bind(row.name)
                .bind(row.printout_json)
                .bind(row.finished)
                .bind(row.handed_in)
                .bind(row.record_json)
                .run();
            return true;
        });
    }
    std::vector<derivation_row> derivations(const std::string& class_code) override {
        auto db = lease();
        auto q = (*db.conn)(
            "SELECT id, class_code, name, printout, finished, handed_in, record FROM derivations"
            " WHERE class_code = ? ORDER BY handed_in, id");
        q.bind(class_code);
        std::vector<derivation_row> all;
        while (q.step())
            all.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5), q.text(6)});
        return all;
    }

    // Follows add_derivation: a known id is refused, not overwritten.
    bool add_practice(const practice_row& row) override {
        return write([&](connection& c) {
            {
                auto kept = c("SELECT 1 FROM practice WHERE id = ?");
                if (kept.bind(row.id).step()) return false;
            }
            c("INSERT INTO practice (id, class_code, name, kind, summary, started, finished, handed_in, record)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(row.id)
                .bind(row.class_code)
                .bind(row.name)
                .bind(row.kind)
                .bind(row.summary_json)
                .bind(row.started)
                .bind(row.finished)
                .bind(row.handed_in)
                .bind(row.record_json)
                .run();
            return true;
        });
    }

    std::vector<practice_row> practice(const std::string& class_code) override {
        auto db = lease();
        auto q = (*db.conn)(
            "SELECT id, class_code, name, kind, summary, started, finished, handed_in, record FROM practice"
            " WHERE class_code = ? ORDER BY handed_in, id");
        q.bind(class_code);
        std::vector<practice_row> all;
        while (q.step())
            all.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5), q.integer(6),
                           q.integer(7), q.text(8)});
        return all;
    }

    void add_session(const session_row& row) override {
        write([&](connection& c) {
            c("INSERT INTO sessions (id_hash, class_code, csrf_token, expires) VALUES (?, ?, ?, ?)")
                .bind(row.id_hash)
                .bind(row.class_code)
                .bind(row.csrf_token)
                .bind(row.expires)
                .run();
        });
    }
    // A session whose expiry equals now is already over, the same boundary as in remove_expired.
    // It counts as ended even while its row has not been cleared away.
    std::optional<session_row> find_session(const std::string& id_hash, millis now) override {
        auto db = lease();
        auto q = (*db.conn)("SELECT id_hash, class_code, csrf_token, expires FROM sessions WHERE id_hash = ? AND expires > ?");
        if (!q.bind(id_hash).bind(now).step()) return std::nullopt;
        return session_row{q.text(0), q.text(1), q.text(2), q.integer(3)};
    }

    void end_session(const std::string& id_hash) override {
        write([&](connection& c) { c("DELETE FROM sessions WHERE id_hash = ?").bind(id_hash).run(); });
    }

    // Both statements are one change: no session opened with the old key survives the new one.
    void replace_key(const std::string& class_code, const std::string& key_hash) override {
        write([&](connection& c) {
            c("UPDATE classes SET key_hash = ? WHERE code = ?").bind(key_hash).bind(class_code).run();
            c("DELETE FROM sessions WHERE class_code = ?").bind(class_code).run();
        });
    }

    // Holds for what is already stored as well: after a lower number, the next remove_expired
    // takes the older work away.
    void set_keep_days(const std::string& class_code, int days) override {
        write([&](connection& c) {
            c("UPDATE classes SET keep_days = ? WHERE code = ?").bind(days).bind(class_code).run();
        });
    }

    // The given list replaces the old one entirely; an empty vector leaves the class with no
    // entries.
    void reset_list(const std::string& class_code, const std::vector<list_entry>& list) override {
        write([&](connection& c) { write_list(c, class_code, list); });
    }

    // Removes one pupil from games, derivations, practice, list and live events in a single
    // change, and returns how much went. Names belong to the same pupil when pupil_key gives the
    // same key for them. That comparison happens here and not in SQL, so each name in the class is
    // read and tested.
    erased_counts erase_pupil(const std::string& class_code, const std::string& name,
                              std::vector<list_entry> (*refill)(const std::vector<list_entry>&)) override {
        return write([&](connection& c) {
            erased_counts erased;
            const std::string key = pupil_key(name);
            // Every spelling of the pupil, and the one used last.
            millis latest = -1;
            for (const char* table : {"results", "derivations", "practice"}) {
                // One row for each spelling, with its latest hand-in and its number of rows. The
                // table names come from the fixed list above, so only three texts enter the
                // statement cache.
                auto q = c(std::string("SELECT name, MAX(handed_in), COUNT(*) FROM ") + table +
                           " WHERE class_code = ? GROUP BY name");
                q.bind(class_code);
                // Collected first and deleted after the loop, so that no rows vanish under the
                // SELECT while it is being stepped.
                std::vector<std::string> spellings;
                while (q.step()) {
                    if (pupil_key(q.text(0)) != key) continue;
                    spellings.push_back(q.text(0));
                    const std::string t = table;
                    (t == "results" ? erased.games : t == "derivations" ? erased.derivations : erased.practice) +=
                        static_cast<int>(q.integer(2));
                    // latest runs on across the three tables. If one spelling was last used at 500
                    // in results and another at 900 in practice, the second is reported. On a tie
                    // the one found first stays.
                    if (q.integer(1) > latest) {
                        latest = q.integer(1);
                        erased.name = q.text(0);
                    }
                }
                for (const std::string& spelling : spellings) {
                    // The checkpoints carry no name and are found through the results, so they
                    // must go before those rows do.
                    if (table == std::string("results"))
                        c("DELETE FROM checkpoints WHERE ticket IN (SELECT ticket FROM results WHERE class_code = ? AND name = ?)")
                            .bind(class_code)
                            .bind(spelling)
                            .run();
                    c(std::string("DELETE FROM ") + table + " WHERE class_code = ? AND name = ?").bind(class_code).bind(spelling).run();
                }
            }
            std::vector<list_entry> list = read_list(c, class_code), kept;
            for (const list_entry& entry : list) {
                if (pupil_key(entry.name) == key) ++erased.list_entries;
                else kept.push_back(entry);
            }
            // refill gets the entries that are left and returns the list to store. When the pupil
            // was not in the list it is not called and the list stays as it is.
            if (erased.list_entries > 0) write_list(c, class_code, refill(kept));
            // The boards' events hold names too, for half an hour.
            std::vector<live_event> events;
            {
                auto q = c("SELECT id, class_code, data, made FROM live_events WHERE class_code = ?");
                q.bind(class_code);
                while (q.step()) events.push_back({q.integer(0), q.text(1), q.text(2), q.integer(3)});
            }
            // Works out in memory which events must go and which can stay with new data; the
            // statements below then carry that out.
            const live_erasure live = erase_from_live_events(events, key);
            for (const std::int64_t id : live.removed) c("DELETE FROM live_events WHERE id = ?").bind(id).run();
            for (const live_event& e : live.rewritten)
                c("UPDATE live_events SET data = ? WHERE id = ?").bind(e.data_json).bind(e.id).run();
            return erased;
        });
    }

    // Each class has its own period, so the limit is calculated for each row. Work of a class that
    // has no row in classes stays, because the subquery gives NULL and the comparison is then not
    // true.
    void remove_expired(millis now) override {
        write([&](connection& c) {
            for (const char* table : {"results", "derivations", "practice"}) {
                // keep_days is multiplied by the milliseconds in a day. For 30 days that is
                // 2,592,000,000, more than a signed 32-bit number holds, hence the cast to BIGINT
                // for engines with narrower integers.
                const std::string sql = std::string("DELETE FROM ") + table +
                                        " WHERE handed_in < ? - CAST(86400000 AS BIGINT) *"
                                        " (SELECT keep_days FROM classes WHERE classes.code = " + table + ".class_code)";
                c(sql).bind(now).run();
            }
            // Runs after the results are thinned out, so checkpoints of games removed just now go
            // at once. Those of an unused ticket stay, for that game may still be in progress.
            c("DELETE FROM checkpoints WHERE ticket NOT IN (SELECT ticket FROM results)"
              " AND ticket NOT IN (SELECT ticket FROM tickets WHERE used = 0)")
                .run();
            // A race ended longer ago than its class keeps games, with none of its games left.
            c("DELETE FROM races WHERE ended <> 0 AND ended < ? - CAST(86400000 AS BIGINT) *"
              " (SELECT keep_days FROM classes WHERE classes.code = races.class_code)"
              " AND id NOT IN (SELECT race FROM results)")
                .bind(now)
                .run();
            c("DELETE FROM sessions WHERE expires <= ?").bind(now).run();
        });
    }

    // The first miss in a window inserts a row with 1, the next makes it 2. The answer includes
    // the miss just counted.
    int count_miss(const std::string& address, millis window_start) override {
        return write([&](connection& c) {
            c("INSERT INTO address_misses (address, window_start, misses) VALUES (?, ?, 1)"
              " ON CONFLICT (address, window_start) DO UPDATE SET misses = address_misses.misses + 1")
                .bind(address)
                .bind(window_start)
                .run();
            // Read on the writer's own connection, which sees the new count before it is
            // committed.
            return count(c, address, window_start);
        });
    }

    // The window is matched exactly, so window_start must be the same value that was given to
    // count_miss. No row means 0.
    int misses(const std::string& address, millis window_start) override {
        auto db = lease();
        return count(*db.conn, address, window_start);
    }

    void clean_up(millis misses_before, millis unused_tickets_before) override {
        write([&](connection& c) {
            c("DELETE FROM address_misses WHERE window_start < ?").bind(misses_before).run();
            c("DELETE FROM live_events WHERE made < ?").bind(misses_before).run();
            // Before the tickets themselves, because the subquery needs their rows to find the
            // checkpoints. Used tickets are kept, whatever their age.
            c("DELETE FROM checkpoints WHERE ticket IN (SELECT ticket FROM tickets WHERE used = 0 AND issued < ?)")
                .bind(unused_tickets_before)
                .run();
            c("DELETE FROM tickets WHERE used = 0 AND issued < ?").bind(unused_tickets_before).run();
        });
    }

    void check() override {
        auto db = lease();
        (*db.conn)("SELECT 1").run();
    }

private:
    static int count(connection& c, const std::string& address, millis window_start) {
        auto q = c("SELECT misses FROM address_misses WHERE address = ? AND window_start = ?");
        return q.bind(address).bind(window_start).step() ? static_cast<int>(q.integer(0)) : 0;
    }

    // The missing migrations in order, in one transaction that holds the write lock, so an
    // instance starting at the same moment waits and then finds them done.
    static void migrate(connection& c) {
        transaction tx(c);
        // Inside the transaction too, so a new file gets this table and the first migrations
        // together or stays empty.
        c.execute(migrations_table_sql);
        int have = 0;
        {
            auto q = c("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
            if (q.step()) have = static_cast<int>(q.integer(0));
        }
        // Refuses a database that a newer program has already changed. The exception rolls the
        // transaction back. Taking the last entry as the highest version relies on the list being
        // in ascending order and not empty.
        if (have > migrations().back().version)
            throw std::runtime_error("de database hoort bij een nieuwere klasserver (schema " + std::to_string(have) +
                                     "); deze kent schema " + std::to_string(migrations().back().version));
        for (const migration& m : migrations()) {
            // With version 3 in the file, 1 to 3 are skipped and 4 is the first to run. A new
            // migration must therefore get a higher number than all before it; one slipped in
            // below would never run here.
            if (m.version <= have) continue;
            // Each string must hold a single statement, since prepare compiles only the first. The
            // postgres_statements are left out.
            for (const std::string_view sql : m.statements) c.execute(sql);
            c("INSERT INTO schema_migrations (version, applied) VALUES (?, ?)")
                .bind(m.version)
                .bind(wall_clock_ms())
                .run();
        }
        tx.commit();
    }

    // A connection for one thread at a time; idle ones are kept for the next request.
    struct leased {
        sqlite_storage* owner;
        std::unique_ptr<connection> conn;
        leased(sqlite_storage* o, std::unique_ptr<connection> c) : owner(o), conn(std::move(c)) {}
        // The moved-from lease has an empty conn, which its destructor checks, so a connection
        // goes back only once.
        leased(leased&&) = default;
        leased(const leased&) = delete;
        ~leased() {
            if (conn) owner->give_back(std::move(conn));
        }
    };

    // Takes the connection returned last, or opens a new one when none is idle. Readers thus never
    // wait for each other, and the pool grows to the largest number that were in use together.
    leased lease() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto conn = std::move(idle_.back());
                idle_.pop_back();
                return leased(this, std::move(conn));
            }
        }
        // The mutex is already released: opening can wait for another process, and other requests
        // must still be able to lease or return a connection meanwhile.
        return leased(this, std::make_unique<connection>(path_));
    }

    void give_back(std::unique_ptr<connection> conn) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(conn));
    }

    // body(connection&) on the writer, in its next transaction; what body returns once that is committed.
    template <typename Body>
    auto write(Body&& body) -> decltype(body(std::declval<connection&>())) {
        using result = decltype(body(std::declval<connection&>()));
        if constexpr (std::is_void_v<result>) {
            writer_->run([&](connection& c) { body(c); });
        } else {
            // Filled on the writer thread and read here after run has returned. If the change
            // failed, run throws and the empty optional is never read. It also spares the result
            // type a default constructor.
            std::optional<result> answer;
            writer_->run([&](connection& c) { answer = body(c); });
            return std::move(*answer);
        }
    }

    std::string path_;
    // Guards idle_ and nothing else.
    std::mutex mutex_;
    std::vector<std::unique_ptr<connection>> idle_;
    // Empty until the migrations are done. It is declared after idle_ and so destroyed before it,
    // finishing its queued changes first.
    std::unique_ptr<writer> writer_;
    // Separate from mutex_, so that a listener can lease a connection while it is being called and
    // a slow one does not hold up the readers.
    std::mutex listener_mutex_;
    std::function<void(const std::string&, std::int64_t)> listener_;
};

}  // namespace

// Returns only when the schema is up to date; otherwise the constructor's exception reaches the
// caller.
std::unique_ptr<storage> open_sqlite_storage(const std::string& path) { return std::make_unique<sqlite_storage>(path); }

}  // namespace server
