#include "platform/record_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "platform/pc.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;
using namespace pc::io_result;

class record_file_test : public test::pc_test {};

std::vector<std::uint8_t> record(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(record_file_test, a_rewrite_takes_the_old_files_place_only_when_closed) {
    put_file("lijst.dat", "OLD1OLD2");
    fs::permissions("lijst.dat", fs::perms(0640));
    // A list that belongs to another user (when run as root) stays theirs, as it would when overwritten in place.
    test::hand_to_unprivileged("lijst.dat");
    pc::record_file file("lijst.dat", 4);
    ASSERT_EQ(file.rewrite(), ok);
    EXPECT_EQ(file.write(record("abcd")), ok);
    EXPECT_EQ(file.write(record("efgh")), ok);
    EXPECT_EQ(file.write(record("ijkl")), ok);
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1OLD2");
    EXPECT_EQ(file.close(), ok);
    EXPECT_EQ(file_bytes("lijst.dat"), "abcdefghijkl");
    EXPECT_EQ(fs::status("lijst.dat").permissions(), fs::perms(0640));
    struct stat st {};
    ASSERT_EQ(stat("lijst.dat", &st), 0);
    EXPECT_EQ(st.st_uid, test::unprivileged_uid());
    EXPECT_EQ(st.st_gid, test::unprivileged_gid());
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");

    // A new file gets the usual mode of a created file.
    const mode_t mask = umask(022);
    pc::record_file fresh("nieuw.dat", 4);
    ASSERT_EQ(fresh.rewrite(), ok);
    ASSERT_EQ(fresh.close(), ok);
    umask(mask);
    EXPECT_EQ(fs::status("nieuw.dat").permissions(), fs::perms(0644));
}

TEST_F(record_file_test, an_unfinished_rewrite_leaves_the_old_file_and_no_trace) {
    put_file("lijst.dat", "OLD1");
    {
        pc::record_file file("lijst.dat", 4);
        ASSERT_EQ(file.rewrite(), ok);
        EXPECT_EQ(file.write(record("new1")), ok);
    }
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1");
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
}

TEST_F(record_file_test, records_are_read_in_order_and_a_partial_one_is_past_the_end) {
    put_file("lijst.dat", "abcdefghXY");
    pc::record_file file("lijst.dat", 4);
    std::vector<std::uint8_t> buffer(4);
    ASSERT_EQ(file.open_read(), ok);
    EXPECT_EQ(file.read(buffer), ok);
    EXPECT_EQ(buffer, record("abcd"));
    EXPECT_EQ(file.read(buffer), ok);
    EXPECT_EQ(buffer, record("efgh"));
    EXPECT_EQ(file.read(buffer), read_failed);
    EXPECT_EQ(file.last_result(), read_failed);
    EXPECT_EQ(file.close(), ok);
    // Opening again starts at the first record.
    ASSERT_EQ(file.open_read(), ok);
    EXPECT_EQ(file.read(buffer), ok);
    EXPECT_EQ(buffer, record("abcd"));
}

TEST_F(record_file_test, failures_have_the_programs_error_numbers) {
    struct error_case {
        const char* name;
        std::function<void()> prepare;
        std::function<int(pc::record_file&)> operation;
        std::string file;
        int expected;
    };
    std::vector<std::uint8_t> buffer(4);
    const auto open_read = [](pc::record_file& f) { return f.open_read(); };
    const auto rewrite = [](pc::record_file& f) { return f.rewrite(); };
    const error_case cases[] = {
        {"missing file", [] {}, open_read, "lijst.dat", file_not_found},
        {"missing directory, reading", [] {}, open_read, "geen_map/lijst.dat", path_not_found},
        {"missing directory, writing", [] {}, rewrite, "geen_map/lijst.dat", path_not_found},
        {"a file used as a directory", [] { put_file("gewoon", "x"); }, open_read, "gewoon/lijst.dat", path_not_found},
        {"a directory read as the file", [] { fs::create_directory("lijst.dat"); }, open_read, "lijst.dat",
         access_denied},
        {"a directory written as the file", [] { fs::create_directory("lijst.dat"); }, rewrite, "lijst.dat",
         access_denied},
        {"read while closed", [] {}, [&](pc::record_file& f) { return f.read(buffer); }, "lijst.dat", file_not_open},
        {"write while closed", [] {}, [&](pc::record_file& f) { return f.write(buffer); }, "lijst.dat",
         file_not_open},
        {"close while closed", [] {}, [](pc::record_file& f) { return f.close(); }, "lijst.dat", file_not_open},
        {"read during a rewrite", [] {},
         [&](pc::record_file& f) { return f.rewrite() == ok ? f.read(buffer) : -1; }, "lijst.dat",
         not_open_for_reading},
        {"write to a file opened for reading", [] { put_file("lijst.dat", "abcd"); },
         [&](pc::record_file& f) { return f.open_read() == ok ? f.write(buffer) : -1; }, "lijst.dat",
         not_open_for_writing},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("lijst.dat");
        fs::remove_all("gewoon");
        c.prepare();
        pc::record_file file(c.file, 4);
        EXPECT_EQ(c.operation(file), c.expected);
    }
}

TEST_F(record_file_test, errno_values_without_a_reproducible_cause_map_by_operation) {
    using op = pc::io_operation;
    const struct {
        int error_number;
        op operation;
        int expected;
    } cases[] = {
        {ENOENT, op::open_read, file_not_found}, {ENOENT, op::rewrite, path_not_found},
        {ENOTDIR, op::rewrite, path_not_found},  {EACCES, op::rewrite, access_denied},
        {EROFS, op::rewrite, access_denied},     {EPERM, op::commit, access_denied},
        {EISDIR, op::commit, access_denied},     {EMFILE, op::open_read, too_many_open_files},
        {ENOSPC, op::write, write_failed},       {EDQUOT, op::commit, write_failed},
        {EFBIG, op::write, write_failed},        {EIO, op::read, read_failed},
        {EIO, op::commit, write_failed},         {EINVAL, op::read, read_failed},
        {EINVAL, op::write, write_failed},       {EINVAL, op::open_read, access_denied},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::io_result_from_errno(c.error_number, c.operation), c.expected)
            << "errno " << c.error_number << " operation " << static_cast<int>(c.operation);
}

TEST_F(record_file_test, a_write_beyond_the_disks_room_fails_with_101_and_keeps_the_old_file) {
    put_file("lijst.dat", "OLD1OLD2OLD3");
    const test::child_outcome outcome = test::run_in_child({.max_file_bytes = 10}, [](std::string& report) {
        pc::record_file file("lijst.dat", 8);
        const std::vector<std::uint8_t> bytes(8, 'n');
        if (file.rewrite() != ok || file.write(bytes) != ok) return 1;
        const int result = file.write(bytes);
        report = std::to_string(file.close());  // the failed rewrite is already given up
        return result;
    });
    EXPECT_EQ(outcome.exit_code, write_failed) << outcome.report;
    EXPECT_EQ(outcome.report, std::to_string(file_not_open));
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1OLD2OLD3");
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
}

TEST_F(record_file_test, write_protection_is_access_denied_and_changes_nothing) {
    // Runs as an ordinary user, for whom the protection bites.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory("beschermd");
    put_file("beschermd/oud.dat", "OLD1");
    // The file itself may be written: a protected directory refuses its replacement all the same.
    fs::permissions("beschermd/oud.dat", fs::perms(0666));
    fs::permissions("beschermd", fs::perms(0555));
    fs::create_directory("open");
    put_file("open/lijst.dat", "OLD1");
    fs::permissions("open/lijst.dat", fs::perms(0444));
    test::hand_to_unprivileged("open");
    test::hand_to_unprivileged("open/lijst.dat");

    const auto rewrite_in_child = [](const char* name) {
        return test::run_in_child({.unprivileged = true}, [name](std::string& report) {
            pc::record_file file(name, 4);
            const int result = file.rewrite();
            if (result == ok) {
                const int written = file.write(record("new1"));
                report = "rewrite allowed, write gave " + std::to_string(written) + ", close " +
                         std::to_string(file.close());
            }
            return result;
        });
    };
    const test::child_outcome read_only_file = rewrite_in_child("open/lijst.dat");
    EXPECT_EQ(read_only_file.exit_code, access_denied) << read_only_file.report;
    EXPECT_EQ(file_bytes("open/lijst.dat"), "OLD1");
    EXPECT_EQ(test::directory_listing("open"), "lijst.dat ");

    for (const char* name : {"beschermd/nieuw.dat", "beschermd/oud.dat"}) {
        SCOPED_TRACE(name);
        const test::child_outcome protected_directory = rewrite_in_child(name);
        EXPECT_EQ(protected_directory.exit_code, access_denied) << protected_directory.report;
    }
    EXPECT_EQ(test::directory_listing("beschermd"), "oud.dat ");
    EXPECT_EQ(file_bytes("beschermd/oud.dat"), "OLD1");
    fs::permissions("beschermd", fs::perms(0755));
}

TEST_F(record_file_test, a_link_is_followed_and_stays_a_link) {
    fs::create_directory("gedeeld");
    put_file("gedeeld/lijst.dat", "OLD1");
    fs::create_symlink("gedeeld/lijst.dat", "lijst.dat");
    pc::record_file file("lijst.dat", 4);
    ASSERT_EQ(file.rewrite(), ok);
    ASSERT_EQ(file.write(record("new1")), ok);
    ASSERT_EQ(file.close(), ok);
    EXPECT_TRUE(fs::is_symlink("lijst.dat"));
    EXPECT_EQ(file_bytes("gedeeld/lijst.dat"), "new1");
    EXPECT_EQ(test::directory_listing("gedeeld"), "lijst.dat ");
}

TEST_F(record_file_test, the_checked_file_ends_the_program_with_a_dutch_report) {
    const struct {
        std::function<void(pc::checked_record_file&)> operation;
        int code;
        std::string report;
    } cases[] = {
        {[](pc::checked_record_file& f) { f.open_read(); }, file_not_found,
         "Fout 2: het bestand toplijst.dat kon niet worden geopend (bestand niet gevonden)."},
        {[](pc::checked_record_file& f) {
             put_file("toplijst.dat", "ab");
             f.open_read();
             std::vector<std::uint8_t> buffer(4);
             f.read(buffer);
         },
         read_failed,
         "Fout 100: het bestand toplijst.dat kon niet worden gelezen (einde van het bestand bereikt of leesfout)."},
        {[](pc::checked_record_file& f) {
             fs::create_directory("toplijst.dat");
             f.rewrite();
         },
         access_denied,
         "Fout 5: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (toegang geweigerd)."},
    };
    for (const auto& c : cases) {
        fs::remove_all("toplijst.dat");
        pc::checked_record_file file("toplijst.dat", 4);
        try {
            c.operation(file);
            ADD_FAILURE() << "no run-time error for " << c.report;
        } catch (const pc::program_exit& stop) {
            EXPECT_EQ(stop.code, c.code);
            EXPECT_EQ(stop.report, c.report);
        }
    }
}

}  // namespace
