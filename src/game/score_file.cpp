// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/score_file.hpp"

#include "platform/record_file.hpp"

namespace {

high_score_list read_list(pc::checked_record_file& file) {
    high_score_list list;
    file.open_read();
    score_record_bytes bytes;
    // Records past the tenth are not part of the list.
    for (score_record& record : list) {
        file.read(bytes);
        record = decode_score_record(bytes);
    }
    file.close();
    return list;
}

void write_list(pc::checked_record_file& file, const high_score_list& list) {
    file.rewrite();
    for (const score_record& record : list) file.write(encode_score_record(record));
    file.close();
}

}  // namespace

high_score_list read_high_scores() {
    pc::checked_record_file file(score_file_name, score_record_size);
    // Shared: a writer that rewrites the list in place is never read halfway.
    file.lock(false, pc::io_operation::open_read);
    return read_list(file);
}

void write_high_scores(const high_score_list& list) {
    pc::checked_record_file file(score_file_name, score_record_size);
    file.lock(true, pc::io_operation::rewrite);
    write_list(file, list);
}

void update_high_score_list(const std::function<bool(high_score_list&)>& change) {
    pc::checked_record_file file(score_file_name, score_record_size);
    // Held from the read to the write: two games that end together both keep their entries.
    file.lock(true, pc::io_operation::open_read);
    high_score_list list = read_list(file);
    if (change(list)) write_list(file, list);
}

const high_score_list& default_high_scores() {
    // Single words blank-padded to 10 characters, the tenth to 9.
    static const high_score_list list{{
        {900, "Pythagoras"},
        {860, "Euclides  "},
        {820, "Archimedes"},
        {780, "Descartes "},
        {700, "Fermat    "},
        {600, "Noether   "},
        {500, "Newton    "},
        {400, "Euler     "},
        {350, "Gauss     "},
        {300, "Leibniz  "},
    }};
    return list;
}

void create_default_score_file() {
    pc::checked_record_file file(score_file_name, score_record_size);
    // The lock finds a plain file by that name (then it stays) and refuses a directory, a FIFO,
    // a device or a planted link; a link to a list not made yet gets its list.
    file.lock(true, pc::io_operation::rewrite);
    if (file.is_locked()) return;
    write_list(file, default_high_scores());
}
