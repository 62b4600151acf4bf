#include "game/score_file.hpp"

#include <sys/stat.h>

#include "platform/record_file.hpp"

high_score_list read_high_scores() {
    high_score_list list;
    pc::checked_record_file file(score_file_name, score_record_size);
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

void write_high_scores(const high_score_list& list) {
    pc::checked_record_file file(score_file_name, score_record_size);
    file.rewrite();
    for (const score_record& record : list) file.write(encode_score_record(record));
    file.close();
}

void update_high_score_list(const std::function<bool(high_score_list&)>& change) {
    high_score_list list = read_high_scores();
    if (change(list)) write_high_scores(list);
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
    struct stat st {};
    if (::lstat(score_file_name, &st) == 0) return;
    write_high_scores(default_high_scores());
}
