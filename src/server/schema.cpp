// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/schema.hpp"

namespace server {

std::span<const migration> migrations() {
    // Append only: a database that ran a migration never runs it again, so a change is a new one.
    static const std::vector<migration> all{
        {1,
         {
             "CREATE TABLE classes (code VARCHAR(8) PRIMARY KEY, name VARCHAR(200) NOT NULL,"
             " key_hash VARCHAR(200) NOT NULL, created BIGINT NOT NULL)",
             // Always ten rows per class, place 1 the best.
             "CREATE TABLE high_scores (class_code VARCHAR(8) NOT NULL REFERENCES classes (code),"
             " place INTEGER NOT NULL, name VARCHAR(100) NOT NULL, score INTEGER NOT NULL,"
             " PRIMARY KEY (class_code, place))",
             "CREATE TABLE tickets (ticket VARCHAR(64) PRIMARY KEY, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), seed BIGINT NOT NULL, issued BIGINT NOT NULL, used INTEGER NOT NULL)",
             "CREATE INDEX tickets_by_issued ON tickets (issued)",
             // One row per accepted game; its ticket is the key, so no game is kept twice.
             "CREATE TABLE results (ticket VARCHAR(64) PRIMARY KEY, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), name VARCHAR(100) NOT NULL, score INTEGER NOT NULL,"
             " faults INTEGER NOT NULL, faultless INTEGER NOT NULL, play_seconds INTEGER NOT NULL,"
             " clock_span BIGINT NOT NULL, issued BIGINT NOT NULL, handed_in BIGINT NOT NULL,"
             " place INTEGER NOT NULL, record TEXT NOT NULL)",
             "CREATE INDEX results_by_class ON results (class_code, handed_in)",
             // Wrong class codes per address and time window, for the guessing limit.
             "CREATE TABLE address_misses (address VARCHAR(64) NOT NULL, window_start BIGINT NOT NULL,"
             " misses INTEGER NOT NULL, PRIMARY KEY (address, window_start))",
         }},
        {2,
         {
             // The tickets a class was given lately, for the limit on games started.
             "CREATE INDEX tickets_by_class ON tickets (class_code, issued)",
         }},
        {3,
         {
             // Days a class keeps its results; a school year unless the teacher sets another.
             "ALTER TABLE classes ADD COLUMN keep_days INTEGER NOT NULL DEFAULT 365",
             // One row per faultless derivation; the id is the digest of its class and record.
             "CREATE TABLE derivations (id VARCHAR(64) PRIMARY KEY, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), name VARCHAR(100) NOT NULL, printout TEXT NOT NULL,"
             " finished BIGINT NOT NULL, handed_in BIGINT NOT NULL, record TEXT NOT NULL)",
             "CREATE INDEX derivations_by_class ON derivations (class_code, handed_in)",
             // Teachers signed in; the id itself is only in the teacher's cookie.
             "CREATE TABLE sessions (id_hash VARCHAR(64) PRIMARY KEY, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), csrf_token VARCHAR(64) NOT NULL, expires BIGINT NOT NULL)",
             "CREATE INDEX sessions_by_expiry ON sessions (expires)",
         }},
        {4,
         {
             // Each game's answers question by question, worked out from its record by the
             // replay; empty for games kept before, which are worked out when first shown.
             "ALTER TABLE results ADD COLUMN answers TEXT NOT NULL DEFAULT ''",
         }},
        {5,
         {
             // Hand-ins of a ticket that were replayed: a few refused, then the ticket is spent.
             "ALTER TABLE tickets ADD COLUMN tries INTEGER NOT NULL DEFAULT 0",
         }},
        {6,
         {
             // What the server saw of each running class game; kept as long as its game.
             "CREATE TABLE checkpoints (ticket VARCHAR(64) NOT NULL, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), seq INTEGER NOT NULL, key_count INTEGER NOT NULL,"
             " ready_count INTEGER NOT NULL, clock_count INTEGER NOT NULL, digest VARCHAR(64) NOT NULL,"
             " seen BIGINT NOT NULL, PRIMARY KEY (ticket, seq))",
             // Games handed in before the checkpoints count as witnessed: they are in the list already.
             "ALTER TABLE results ADD COLUMN witnessed INTEGER NOT NULL DEFAULT 1",
             "ALTER TABLE results ADD COLUMN waiting INTEGER NOT NULL DEFAULT 0",
             "ALTER TABLE classes ADD COLUMN allow_unwitnessed INTEGER NOT NULL DEFAULT 0",
         }},
        {7,
         {
             // Class races: a seed for every game started while one runs (ended 0).
             "CREATE TABLE races (id VARCHAR(32) PRIMARY KEY, class_code VARCHAR(8) NOT NULL REFERENCES classes (code),"
             " seed BIGINT NOT NULL, started BIGINT NOT NULL, ended BIGINT NOT NULL)",
             "CREATE INDEX races_by_class ON races (class_code, started)",
             "ALTER TABLE tickets ADD COLUMN race VARCHAR(32) NOT NULL DEFAULT ''",
             "ALTER TABLE results ADD COLUMN race VARCHAR(32) NOT NULL DEFAULT ''",
         }},
        {8,
         {
             // What the teachers' live boards are sent, for every instance; kept half an hour.
             "CREATE TABLE live_events (id BIGINT PRIMARY KEY, class_code VARCHAR(8) NOT NULL, data TEXT NOT NULL,"
             " made BIGINT NOT NULL)",
             "CREATE INDEX live_events_by_class ON live_events (class_code, made)",
         }},
        {9,
         {
             // Games that ended in GAME OVER or were left are kept too, never in the list.
             "ALTER TABLE results ADD COLUMN outcome VARCHAR(20) NOT NULL DEFAULT 'uitgespeeld'",
             // One row per practice run; the id is the digest of its class, kind and record.
             "CREATE TABLE practice (id VARCHAR(64) PRIMARY KEY, class_code VARCHAR(8) NOT NULL"
             " REFERENCES classes (code), name VARCHAR(100) NOT NULL, kind VARCHAR(20) NOT NULL,"
             " summary TEXT NOT NULL, started BIGINT NOT NULL, finished BIGINT NOT NULL,"
             " handed_in BIGINT NOT NULL, record TEXT NOT NULL)",
             "CREATE INDEX practice_by_class ON practice (class_code, handed_in)",
         }},
    };
    return all;
}

}  // namespace server
