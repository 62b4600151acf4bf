#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "game/default_list.hpp"
#include "game/score_file.hpp"
#include "game/score_record.hpp"
#include "platform/pc.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;
using test::record_bytes;

class score_file_test : public test::pc_test {
protected:
    // Runs code that may end the program; returns the exit code and keeps the report.
    int ends_with(const std::function<void()>& body) {
        try {
            body();
        } catch (const pc::program_exit& stop) {
            report = stop.report;
            return stop.code;
        }
        return -1;
    }
    std::string report;
};

std::string as_string(const score_record_bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(score_file_test, records_are_stored_byte_exact) {
    EXPECT_EQ(as_string(encode_score_record({900, "Pythagoras"})),
              std::string("\x84\x03\x0APythagoras", 13) + std::string(245, '\0'));
    EXPECT_EQ(as_string(encode_score_record({0x1234, ""})), std::string("\x34\x12\x00", 3) + std::string(255, '\0'));
    const std::string long_name(300, 'q');
    EXPECT_EQ(as_string(encode_score_record({65535, long_name})), "\xFF\xFF\xFF" + std::string(255, 'q'));
}

TEST_F(score_file_test, reading_a_record_ignores_the_filler_behind_the_name) {
    std::string bytes = record_bytes(0xABCD, "Ann");
    for (std::size_t i = 6; i < bytes.size(); ++i) bytes[i] = 'x';
    score_record_bytes raw;
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    EXPECT_EQ(decode_score_record(raw), (score_record{0xABCD, "Ann"}));
    raw[2] = 255;
    EXPECT_EQ(decode_score_record(raw).name, "Ann" + std::string(252, 'x'));
}

TEST_F(score_file_test, the_list_is_the_first_ten_records_of_the_file) {
    std::string bytes;
    for (int i = 0; i < 11; ++i) bytes += record_bytes(static_cast<std::uint16_t>(1000 - i), "speler" + std::to_string(i));
    put_file("toplijst.dat", bytes + "rest");
    const high_score_list list = read_high_scores();
    EXPECT_EQ(list[0], (score_record{1000, "speler0"}));
    EXPECT_EQ(list[9], (score_record{991, "speler9"}));

    put_file("toplijst.dat", bytes.substr(0, 2579));
    EXPECT_EQ(ends_with([] { read_high_scores(); }), 100);
    EXPECT_NE(report.find("toplijst.dat"), std::string::npos);
    fs::remove("toplijst.dat");
    EXPECT_EQ(ends_with([] { read_high_scores(); }), 2);
}

TEST_F(score_file_test, writing_the_list_replaces_the_file_with_exactly_ten_records) {
    put_file("toplijst.dat", std::string(5000, 'o'));
    high_score_list list = default_high_scores();
    list[3] = {4321, "Nieuwe Speler"};
    write_high_scores(list);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const auto& [score, name] = test::default_entries[i];
        expected += i == 3 ? record_bytes(4321, "Nieuwe Speler") : record_bytes(score, name);
    }
    EXPECT_EQ(file_bytes("toplijst.dat"), expected);
    EXPECT_EQ(read_high_scores(), list);
}

TEST_F(score_file_test, a_first_run_gets_the_default_list_and_an_existing_list_is_kept) {
    create_default_score_file();
    EXPECT_EQ(file_bytes("toplijst.dat"), test::default_list_bytes());

    put_file("toplijst.dat", "eigen lijst");
    create_default_score_file();
    EXPECT_EQ(file_bytes("toplijst.dat"), "eigen lijst");
    EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");
}

TEST_F(score_file_test, a_vanished_directory_is_path_not_found) {
    fs::create_directory("weg");
    fs::current_path("weg");
    fs::remove(dir / "weg");
    EXPECT_EQ(ends_with([] { create_default_score_file(); }), 3);
    EXPECT_EQ(report, "Fout 3: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (pad niet gevonden).");
    fs::current_path(dir);
}

}  // namespace
