// SPDX-License-Identifier: GPL-3.0-or-later
// The score file toplijst.dat in the current directory: the ten best players,
// best first, as ten score records and nothing else. Shared by the score game
// (reads it, rewrites it when a new score enters) and the reset program.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "game/score_record.hpp"

inline constexpr const char* score_file_name = "toplijst.dat";
inline constexpr int high_score_count = 10;

using high_score_list = std::array<score_record, high_score_count>;

// Reads the first ten records. A failure ends the program with a run-time error
// report: 2 when the file is missing, 100 when it holds fewer than ten records, 5 when
// it is a directory, a FIFO, a device or unreadable.
high_score_list read_high_scores();

// Replaces the file with these ten records in this order. The new list is written
// beside the old one and put in its place only when complete and on disk, so a crash
// or a full disk leaves the old list; in a folder that may not be written, over the
// writable file in one write. A failure ends the program with a run-time error report.
void write_high_scores(const high_score_list& list);

// Reads the list, lets change() edit it, and writes it back when change() returns
// true, holding the file's lock from the read to the write: two games that end at the
// same moment both keep their entries. Waiting more than a few seconds for another
// program's update ends the program with report 5 and the list unchanged; other
// failures end it as read_high_scores and write_high_scores do.
void update_high_score_list(const std::function<bool(high_score_list&)>& change);

// The ten entries of a fresh list, 900 down to 300.
const high_score_list& default_high_scores();

// For a first run: writes the default list when there is no score file yet (also through a
// link to a list not made yet) and leaves an existing one alone. A directory, a FIFO or a
// device by that name, or a link someone else may have planted, ends the program with report 5;
// so does any other failure, with its own report.
void create_default_score_file();
