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
        {10,
         {},
         {
             // A whole hand-in in one round trip: the ticket marked, the result kept and, for a game
             // that enters the list, the places that move, by the game's rule (high_scores.hpp):
             // before the first listed score it beats, an equal score below, the last entry dropping
             // out. Only a finished game enters, and one not followed live once the teacher
             // approves it. A game that beats no listed score needs no lock; one that may enter
             // takes the class row's lock and places itself in the list as it is then. The lock
             // leaves the key alone, so the checks of the class's foreign keys do not wait for it;
             // every other change of the list takes FOR UPDATE and waits. o_place: 1..10, 0 when
             // not placed, NULL when the class has no such unused ticket (then nothing changed);
             // o_list: the list after it, [[name, score], ...].
             R"(CREATE FUNCTION klasserver_hand_in(p_ticket TEXT, p_class TEXT, p_name TEXT, p_score INTEGER,
    p_faults INTEGER, p_faultless INTEGER, p_play_seconds INTEGER, p_clock_span BIGINT, p_issued BIGINT,
    p_handed_in BIGINT, p_record TEXT, p_answers TEXT, p_witnessed INTEGER, p_waiting INTEGER, p_race TEXT,
    p_outcome TEXT, OUT o_place INTEGER, OUT o_list TEXT)
LANGUAGE plpgsql AS $$
BEGIN
    o_place := 0;
    IF p_waiting = 0 AND p_outcome = 'uitgespeeld'
       AND p_score > (SELECT MIN(score) FROM high_scores WHERE class_code = p_class) THEN
        PERFORM 1 FROM classes WHERE code = p_class FOR NO KEY UPDATE;
        o_place := COALESCE((SELECT MIN(place) FROM high_scores WHERE class_code = p_class AND score < p_score), 0);
    END IF;
    UPDATE tickets SET used = 1 WHERE ticket = p_ticket AND class_code = p_class AND used = 0;
    IF NOT FOUND THEN
        o_place := NULL;
        RETURN;
    END IF;
    IF o_place > 0 THEN
        UPDATE high_scores h SET name = s.name, score = s.score
          FROM (SELECT place + 1 AS place, name, score FROM high_scores WHERE class_code = p_class AND place >= o_place
                UNION ALL SELECT o_place, p_name, p_score) AS s
         WHERE h.class_code = p_class AND h.place = s.place;
    END IF;
    INSERT INTO results (ticket, class_code, name, score, faults, faultless, play_seconds, clock_span, issued,
        handed_in, place, record, answers, witnessed, waiting, race, outcome)
    VALUES (p_ticket, p_class, p_name, p_score, p_faults, p_faultless, p_play_seconds, p_clock_span, p_issued,
        p_handed_in, o_place, p_record, p_answers, p_witnessed, p_waiting, p_race, p_outcome);
    o_list := (SELECT json_agg(json_build_array(name, score) ORDER BY place) FROM high_scores
               WHERE class_code = p_class)::TEXT;
END
$$)",
         }},
    };
    return all;
}

}  // namespace server
