// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/record_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <functional>
#include <optional>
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

// Drives pc::record_file on real files and checks both the returned codes and what is left on
// disk. A rewrite collects its records in a temporary file beside the list, and close puts them in
// the list's place, or writes over the list where the folder takes no new file; until then the old
// bytes stay readable. Cases that need a size limit, another account, a lock held elsewhere or a
// deadly signal run in a child process, which hands back an exit code and a report string.
class record_file_test : public test::pc_test {};

// One byte per character, without a terminator, so a four-letter text fills exactly one record of
// the files opened with size 4.
std::vector<std::uint8_t> record(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(record_file_test, a_rewrite_takes_the_old_files_place_only_when_closed) {
    put_file("lijst.dat", "OLD1OLD2");
    // 0640 differs from the 0644 a new file gets further down, so the check after close can tell a
    // kept mode from a default one.
    fs::permissions("lijst.dat", fs::perms(0640));
    // A list that belongs to another user (when run as root) stays theirs, as it would when overwritten in place.
    test::hand_to_unprivileged("lijst.dat");
    pc::record_file file("lijst.dat", 4);
    ASSERT_EQ(file.rewrite(), ok);
    EXPECT_EQ(file.write(record("abcd")), ok);
    EXPECT_EQ(file.write(record("efgh")), ok);
    EXPECT_EQ(file.write(record("ijkl")), ok);
    // All three writes have been accepted, yet the name still leads to the old 8 bytes; the 12 new
    // ones appear with close.
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1OLD2");
    EXPECT_EQ(file.close(), ok);
    EXPECT_EQ(file_bytes("lijst.dat"), "abcdefghijkl");
    EXPECT_EQ(fs::status("lijst.dat").permissions(), fs::perms(0640));
    struct stat st {};
    ASSERT_EQ(stat("lijst.dat", &st), 0);
    EXPECT_EQ(st.st_uid, test::unprivileged_uid());
    EXPECT_EQ(st.st_gid, test::unprivileged_gid());
    // The listing puts a space after each name, so a temporary file left behind would show up as a
    // second entry.
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");

    // A new file gets the usual mode of a created file.
    const mode_t mask = umask(022);
    // With the mask at 022 a file created with 0666 ends up as 0644. The mask belongs to the whole
    // process, so it is put back once close has finished the file.
    pc::record_file fresh("nieuw.dat", 4);
    ASSERT_EQ(fresh.rewrite(), ok);
    ASSERT_EQ(fresh.close(), ok);
    umask(mask);
    EXPECT_EQ(fs::status("nieuw.dat").permissions(), fs::perms(0644));
}

TEST_F(record_file_test, an_unfinished_rewrite_leaves_the_old_file_and_no_trace) {
    put_file("lijst.dat", "OLD1");
    {
        // The inner scope destroys the object without a close. Its destructor has to drop the
        // unfinished list, and the checks below the scope see the directory after that.
        pc::record_file file("lijst.dat", 4);
        ASSERT_EQ(file.rewrite(), ok);
        EXPECT_EQ(file.write(record("new1")), ok);
    }
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1");
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
}

TEST_F(record_file_test, records_are_read_in_order_and_a_partial_one_is_past_the_end) {
    // Ten bytes hold two whole records of 4 and a rest of 2, which is too short to be handed out
    // as a record.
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
    // A failed read leaves the file open, so this close still succeeds; on a file that is not open
    // it would give file_not_open.
    EXPECT_EQ(file.close(), ok);
    // Opening again starts at the first record.
    ASSERT_EQ(file.open_read(), ok);
    EXPECT_EQ(file.read(buffer), ok);
    EXPECT_EQ(buffer, record("abcd"));
}

TEST_F(record_file_test, failures_have_the_programs_error_numbers) {
    // One row per failure: prepare sets up the disk before the record_file is constructed, and
    // operation returns the code to compare. Operations that must open the file first return -1 if
    // that step fails, so a broken set-up is not taken for the refusal under test.
    struct error_case {
        const char* name;
        std::function<void()> prepare;
        std::function<int(pc::record_file&)> operation;
        std::string file;
        int expected;
    };
    // The operations in the table capture this buffer by reference, so it has to outlive the loop
    // that calls them.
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
        // The rows reuse these names, sometimes for a file and sometimes for a directory.
        // remove_all handles both and accepts a missing path, so each row starts from nothing
        // whatever the previous one left.
        fs::remove_all("lijst.dat");
        fs::remove_all("gewoon");
        c.prepare();
        pc::record_file file(c.file, 4);
        EXPECT_EQ(c.operation(file), c.expected);
    }
}

TEST_F(record_file_test, errno_values_without_a_reproducible_cause_map_by_operation) {
    using op = pc::io_operation;
    // The same errno can mean different things per operation. ENOENT on reading is a missing file,
    // but a rewrite creates the file itself, so there it points to a missing directory; EIO counts
    // as a read failure or a write failure depending on what was going on.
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
    // With a limit of 10 bytes the first record of 8 fits and the second, which would end at 16,
    // does not. An exit code of 1 marks a failure before that point and so stays distinct from
    // write_failed.
    const test::child_outcome outcome = test::run_in_child({.max_file_bytes = 10}, [](std::string& report) {
        pc::record_file file("lijst.dat", 8);
        const std::vector<std::uint8_t> bytes(8, 'n');
        if (file.rewrite() != ok || file.write(bytes) != ok) return 1;
        // The result is kept before close is called, because close has a result of its own:
        // file_not_open, now that the failed write has ended the rewrite.
        const int result = file.write(bytes);
        report = std::to_string(file.close());  // the failed rewrite is already given up
        return result;
    });
    EXPECT_EQ(outcome.exit_code, write_failed) << outcome.report;
    EXPECT_EQ(outcome.report, std::to_string(file_not_open));
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1OLD2OLD3");
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
}

TEST_F(record_file_test, write_protection_is_access_denied_and_a_writable_file_is_rewritten_in_place) {
    // Runs as an ordinary user, for whom the protection bites.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory("beschermd");
    put_file("beschermd/oud.dat", "OLD1OLD2OLD3");
    // A classroom folder the pupils may not write, with the list itself writable for them.
    fs::permissions("beschermd/oud.dat", fs::perms(0666));
    // The folder is closed only after oud.dat has been put in it, since an ordinary user could not
    // create a file there afterwards.
    fs::permissions("beschermd", fs::perms(0555));
    fs::create_directory("open");
    put_file("open/lijst.dat", "OLD1");
    // Replacing a file by renaming needs write permission on the folder, not on the file. In this
    // writable folder a rename would therefore succeed, and the refusal expected below shows that
    // the list's own protection is respected too.
    fs::permissions("open/lijst.dat", fs::perms(0444));
    test::hand_to_unprivileged("open");
    test::hand_to_unprivileged("open/lijst.dat");

    // The child's exit code is the first result that is not ok, or else that of close. Its report
    // holds the list's contents after the last write and before close, so it stays empty when
    // rewrite itself is refused.
    const auto rewrite_in_child = [](const char* name, int records) {
        return test::run_in_child({.unprivileged = true}, [name, records](std::string& report) {
            pc::record_file file(name, 4);
            const int result = file.rewrite();
            if (result != ok) return result;
            for (int i = 0; i < records; ++i) {
                const int written = file.write(record("new" + std::to_string(i + 1)));
                if (written != ok) return written;
            }
            // Nothing reaches the file before the whole list is complete.
            report = file_bytes(name);
            return file.close();
        });
    };
    const test::child_outcome read_only_file = rewrite_in_child("open/lijst.dat", 1);
    EXPECT_EQ(read_only_file.exit_code, access_denied) << read_only_file.report;
    EXPECT_EQ(file_bytes("open/lijst.dat"), "OLD1");
    EXPECT_EQ(test::directory_listing("open"), "lijst.dat ");

    // There is no existing file to write over here, and the folder with mode 0555 takes no new
    // one, so neither way of rewriting is open.
    const test::child_outcome new_file = rewrite_in_child("beschermd/nieuw.dat", 1);
    EXPECT_EQ(new_file.exit_code, access_denied) << new_file.report;

    // The inode number tells the two ways of rewriting apart: a renamed temporary file would bring
    // its own, while writing in place keeps this one.
    struct stat before {};
    ASSERT_EQ(stat("beschermd/oud.dat", &before), 0);
    // Two records make 8 bytes over an old list of 12, so without cutting the file off OLD3 would
    // remain at the end.
    const test::child_outcome in_place = rewrite_in_child("beschermd/oud.dat", 2);
    EXPECT_EQ(in_place.exit_code, ok);
    EXPECT_EQ(in_place.report, "OLD1OLD2OLD3");
    // The new list over the old one, the old tail cut off, the same file.
    EXPECT_EQ(file_bytes("beschermd/oud.dat"), "new1new2");
    struct stat after {};
    ASSERT_EQ(stat("beschermd/oud.dat", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(test::directory_listing("beschermd"), "oud.dat ");
    // Without write permission on the folder an ordinary user could not delete oud.dat from it, so
    // the mode is opened again before the test ends.
    fs::permissions("beschermd", fs::perms(0755));
}

TEST_F(record_file_test, a_link_to_a_list_not_made_yet_is_followed) {
    fs::create_directory("gedeeld");
    // A relative target counts from the directory that holds the link, an absolute one stands by
    // itself, and via_link needs two steps: via_link to tussen to gedeeld/via_link.dat. In the
    // last row the directory of the target is missing, so there is nowhere to create the list.
    const struct {
        const char* name;
        fs::path points_to;
        int expected;
    } cases[] = {
        {"relatief", "gedeeld/relatief.dat", ok},
        {"absoluut", dir / "gedeeld" / "absoluut.dat", ok},
        {"via_link", "tussen", ok},  // a link to a link to the file
        {"geen_map", "bestaat_niet/lijst.dat", path_not_found},
    };
    // A symbolic link may be made before its target exists. This one dangles until the via_link
    // row writes its list through it.
    fs::create_symlink("gedeeld/via_link.dat", "tussen");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.points_to, c.name);
        pc::record_file file(c.name, 4);
        const int result = file.rewrite();
        EXPECT_EQ(result, c.expected);
        if (result == ok) {
            ASSERT_EQ(file.write(record("new1")), ok);
            ASSERT_EQ(file.close(), ok);
            EXPECT_EQ(file_bytes(c.name), "new1");
        }
        // is_symlink looks at the name itself. Had the new list been renamed over the link instead
        // of over its target, a regular file would stand here; a failed rewrite must leave the
        // link as well.
        EXPECT_TRUE(fs::is_symlink(c.name));
    }
    EXPECT_EQ(test::directory_listing("gedeeld"), "absoluut.dat relatief.dat via_link.dat ");
}

TEST_F(record_file_test, a_fifo_a_device_or_a_directory_is_refused_at_once) {
    // None of these is a regular file. Opening a fifo for reading normally blocks until a writer
    // comes, and /dev/zero never reaches an end, so they have to be refused before any data is
    // asked for.
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"fifo", [] { ASSERT_EQ(mkfifo("lijst.dat", 0666), 0); }},
        {"device", [] { fs::create_symlink("/dev/zero", "lijst.dat"); }},
        {"directory", [] { fs::create_directory("lijst.dat"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes away a symbolic link itself and does not follow it, so the row with
        // /dev/zero loses its link and not the device.
        fs::remove_all("lijst.dat");
        c.make();
        // In a child with an alarm: an open that blocks would otherwise hang the suite.
        const test::child_outcome outcome = test::run_in_child({}, [](std::string& report) {
            // SIGALRM ends a process that does not handle it, so a call that blocks turns into a
            // child without exit code 0 after five seconds.
            alarm(5);
            pc::record_file file("lijst.dat", 4);
            // Four results in one string: reading, lock(false), lock(true) and rewriting must all
            // give 5, which is access_denied.
            report = std::to_string(file.open_read()) + " " + std::to_string(file.lock(false)) + " " +
                     std::to_string(file.lock(true)) + " " + std::to_string(file.rewrite());
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, 0) << "the child hung or crashed";
        EXPECT_EQ(outcome.report, "5 5 5 5");
    }
}

TEST_F(record_file_test, a_lock_keeps_other_programs_waiting_and_dies_with_its_holder) {
    put_file("lijst.dat", "OLD1");
    // The wait is a setting for the whole process. It is cut to 200 ms so that the refused locks
    // below do not take long, and set to 3000 again at the end for the tests that follow.
    pc::set_lock_wait_ms(200);
    // hold is called while file is still in scope, so the lock lasts as long as the child is kept
    // there. Its argument tells the parent whether the lock was obtained at all.
    test::holding_child holder([](const test::holding_child::hold_fn& hold) {
        pc::record_file file("lijst.dat", 4);
        hold(file.lock(true) == ok);
    });
    ASSERT_TRUE(holder.holding());
    {
        // Held by another program: given up after the wait, nothing left behind.
        pc::record_file file("lijst.dat", 4);
        // access_denied is also the answer for a fifo or a directory, so lock_was_busy is what
        // tells a lock held by someone else from a file that cannot be used. The holder's
        // lock(true) shuts out lock(false) as well.
        EXPECT_EQ(file.lock(true), access_denied);
        EXPECT_TRUE(file.lock_was_busy());
        EXPECT_EQ(file.lock(false), access_denied);
    }
    holder.kill_now();
    pc::record_file file("lijst.dat", 4);
    EXPECT_EQ(file.lock(true), ok);
    EXPECT_TRUE(file.is_locked());
    // The lock is still held at this moment, so the listing also shows that locking puts no
    // separate lock file beside the list.
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
    pc::set_lock_wait_ms(3000);
}

// Only one of the files set up here may go. Its name is the list's own name, .nieuw- and six
// characters; backup1 has seven, .bak lacks the middle part, ander.dat belongs to another list,
// and the last one matches but is locked by its writer.
TEST_F(record_file_test, a_killed_writers_temporary_file_is_removed_by_the_next_locked_rewrite) {
    put_file("lijst.dat", "OLD1");
    put_file("lijst.dat.nieuw-Ab3xYz", "half");    // left by a killed writer
    put_file("lijst.dat.nieuw-backup1", "eigen");  // not the pattern: kept
    put_file("lijst.dat.bak", "eigen");
    put_file("ander.dat.nieuw-Ab3xYz", "eigen");
    put_file("lijst.dat.nieuw-InUse9", "bezig");  // still being written by a live program
    test::holding_child writer([](const test::holding_child::hold_fn& hold) {
        const int fd = open("lijst.dat.nieuw-InUse9", O_RDWR);
        // The empty braces set the other fields to zero. A start and length of 0 cover the whole
        // file whatever its size, and a lock of the F_OFD kind requires l_pid to be 0.
        struct flock request {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        hold(fd >= 0 && fcntl(fd, F_OFD_SETLK, &request) == 0);
    });
    ASSERT_TRUE(writer.holding());

    pc::record_file file("lijst.dat", 4);
    // The lock comes before the rewrite because the clearing of leftovers is tied to a locked
    // list.
    ASSERT_EQ(file.lock(true), ok);
    ASSERT_EQ(file.rewrite(), ok);
    ASSERT_EQ(file.write(record("new1")), ok);
    ASSERT_EQ(file.close(), ok);
    // The writer is stopped only after close, so its lock was in force during the whole rewrite
    // and its file had to be passed over.
    writer.kill_now();
    EXPECT_EQ(file_bytes("lijst.dat"), "new1");
    EXPECT_EQ(test::directory_listing(dir),
              "ander.dat.nieuw-Ab3xYz lijst.dat lijst.dat.bak lijst.dat.nieuw-InUse9 lijst.dat.nieuw-backup1 ");
}

TEST_F(record_file_test, a_signal_during_a_rewrite_leaves_no_temporary_file) {
    put_file("lijst.dat", "OLD1");
    pc::record_file file("lijst.dat", 4);
    ASSERT_EQ(file.rewrite(), ok);
    ASSERT_EQ(file.write(record("new1")), ok);
    // The text "lijst.dat " is 10 characters long, so the temporary name has to start at index 10,
    // as the second entry. This proves that there is something to remove before the removal is
    // tested.
    EXPECT_EQ(test::directory_listing(dir).find("lijst.dat.nieuw-"), std::string("lijst.dat ").size());
    // What the fatal-signal handlers run before the process ends.
    pc::discard_unfinished_rewrites();
    // The file object still exists here and close was never called, so it is the discard that
    // removed the temporary file, not the destructor.
    EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
    EXPECT_EQ(file_bytes("lijst.dat"), "OLD1");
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
    // The temporary file belongs beside the target, not beside the link, so this is the folder
    // where a leftover would be found.
    EXPECT_EQ(test::directory_listing("gedeeld"), "lijst.dat ");
}

TEST_F(record_file_test, the_checked_file_ends_the_program_with_a_dutch_report) {
    // Each operation is expected to leave by throwing pc::program_exit, which carries both the
    // code and the text for the user. The report therefore names the operation that failed and not
    // just the number.
    const struct {
        std::function<void(pc::checked_record_file&)> operation;
        int code;
        std::string report;
    } cases[] = {
        {[](pc::checked_record_file& f) { f.open_read(); }, file_not_found,
         "Fout 2: het bestand toplijst.dat kon niet worden geopend (bestand niet gevonden)."},
        {[](pc::checked_record_file& f) {
             // Two bytes are enough to open the file but not to fill a record of 4, so open_read
             // passes and the error comes from read.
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
        // Constructing the object does not need the file to exist: two of the operations create
        // toplijst.dat themselves. It stands outside the try, so that only the operation's own
        // exit is compared.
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

// Ownership and mode of a path itself (a link is not followed).
void own(const fs::path& path, uid_t uid, gid_t gid, int mode = -1) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    // The default of -1 leaves the mode alone, which links need: fs::permissions follows a link
    // and would change its target instead.
    if (mode >= 0) fs::permissions(path, static_cast<fs::perms>(mode));
}

TEST_F(record_file_test, a_link_someone_else_may_have_planted_is_refused_also_for_root) {
    // The rows hand files to several accounts and run children as them, which not every
    // environment permits; there the test is skipped rather than failed.
    if (const std::string why = test::why_accounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    using test::pupil_a;
    using test::pupil_b;
    const gid_t klas = test::class_group;
    fs::permissions(dir, fs::perms(0755));
    const fs::path target = dir / "doel.dat";  // the teacher's file the link points at
    const std::optional<test::account> root;
    // The rows follow one rule. A link is refused when others than the folder's owner may write in
    // the folder and the link belongs neither to the one running the program nor to that owner.
    // Pupil a's link in the 02770 folder is thus refused for pupil b but followed for pupil a, and
    // in a 0755 folder the link's owner makes no difference.
    const struct {
        const char* name;
        int folder_mode;
        uid_t folder_owner;
        gid_t folder_group;
        uid_t link_owner;
        std::optional<test::account> runner;  // empty: root
        bool followed;
    } cases[] = {
        {"pupil's link in the class folder, run by root", 02770, 0, klas, pupil_a.uid, root, false},
        {"pupil's link in the class folder, run by another pupil", 02770, 0, klas, pupil_a.uid, pupil_b, false},
        {"pupil's link in a sticky folder for all, run by root", 01777, 0, 0, pupil_a.uid, root, false},
        {"pupil's own link, run by that pupil", 02770, 0, klas, pupil_a.uid, pupil_a, true},
        {"the folder owner's link in the class folder", 02770, 0, klas, 0, pupil_b, true},
        {"a link in a pupil's own folder", 0755, pupil_a.uid, pupil_a.gid, pupil_a.uid, pupil_b, true},
        {"another's link in a folder nobody else may write", 0755, 0, 0, test::teacher.uid, pupil_b, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("map");
        fs::create_directory("map");
        put_file(target, "OLD1");
        // Everyone may write the target itself, so a refusal comes from the link and not from the
        // mode of the file behind it.
        own(target, 0, 0, 0666);
        fs::create_symlink(target, "map/lijst.dat");
        own("map/lijst.dat", c.link_owner, c.link_owner == 0 ? 0 : klas);
        own("map", c.folder_owner, c.folder_group, c.folder_mode);

        const test::child_outcome outcome = test::run_in_child({.as = c.runner}, [](std::string& report) {
            // 250 stands for a child that could not enter the folder. It fails the check on exit
            // code 0, so such a row does not pass unnoticed.
            if (chdir("map") != 0) return 250;
            std::string results;
            {
                // Reading and the first lock get objects of their own, destroyed at the end of
                // their blocks, so that neither an open file nor a held lock influences the next
                // attempt.
                pc::record_file file("lijst.dat", 4);
                results += std::to_string(file.open_read());
            }
            {
                pc::record_file file("lijst.dat", 4);
                results += " " + std::to_string(file.lock(false));
            }
            pc::record_file file("lijst.dat", 4);
            results += " " + std::to_string(file.lock(true)) + " " + std::to_string(file.rewrite());
            if (file.last_refusal() == pc::refusal::foreign_link) results += " geplant";
            // After a refused rewrite there is nothing to write or close. A followed link
            // therefore reports five numbers, the last from close, and a refused one four numbers
            // and the word for the foreign link.
            if (file.is_writing()) {
                file.write(record("new1"));
                results += " " + std::to_string(file.close());
            }
            report = results;
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, 0) << outcome.report;
        if (c.followed) {
            EXPECT_EQ(outcome.report, "0 0 0 0 0");
            EXPECT_EQ(file_bytes(target), "new1");
        } else {
            EXPECT_EQ(outcome.report, "5 5 5 5 geplant");
            EXPECT_EQ(file_bytes(target), "OLD1");
        }
        EXPECT_TRUE(fs::is_symlink("map/lijst.dat"));
        EXPECT_EQ(test::directory_listing("map"), "lijst.dat ");
    }

    // A trusted link leading on to a planted one is refused at the planted one.
    fs::remove_all("map");
    fs::create_directory("map");
    fs::create_directory("open");
    // The chain is map/lijst.dat, made by root, to open/verder.dat, owned by pupil a in a folder
    // with mode 0777, to the target. Judging the first link alone would let pupil b through.
    fs::create_symlink(target, "open/verder.dat");
    own("open/verder.dat", pupil_a.uid, pupil_a.gid);
    own("open", 0, 0, 0777);
    fs::create_symlink(dir / "open" / "verder.dat", "map/lijst.dat");
    own("map", 0, klas, 02770);
    put_file(target, "OLD1");
    const test::child_outcome chained = test::run_in_child({.as = pupil_b}, [](std::string& report) {
        if (chdir("map") != 0) return 250;
        pc::checked_record_file file("lijst.dat", 4);
        try {
            // The lock is told which operation it serves, so that its refusal is reported as a
            // list that could not be created or overwritten.
            file.lock(true, pc::io_operation::rewrite);
        } catch (const pc::program_exit& stop) {
            report = stop.report;
            return stop.code;
        }
        return 0;
    });
    EXPECT_EQ(chained.exit_code, access_denied);
    EXPECT_EQ(chained.report,
              "Fout 5: het bestand lijst.dat kon niet worden aangemaakt of overschreven (toegang geweigerd: het is een "
              "symbolische koppeling van een andere gebruiker in een map waarin ook anderen mogen schrijven, dus niet "
              "te vertrouwen).");
    EXPECT_EQ(file_bytes(target), "OLD1");
}

TEST_F(record_file_test, a_signal_at_the_creation_of_the_temporary_file_leaves_nothing) {
    put_file("lijst.dat", "OLD1");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Being static, the variable can be used in the hook without a capture. It is assigned
        // afresh for each signal, before the child starts, so the child finds the right value.
        static int signal_to_send;
        signal_to_send = sig;
        const test::child_outcome outcome = test::run_in_child({}, [](std::string& report) {
            pc::discard_rewrites_on_fatal_signals();
            // Sent the moment the file exists, before anything else has been done with it.
            pc::set_temporary_created_hook([] { raise(signal_to_send); });
            pc::record_file file("lijst.dat", 4);
            // This is reached only if the child survives the signal; it would then exit with 0 and
            // the failure message would show this result.
            report = std::to_string(file.rewrite());
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, -1) << "not ended by the signal: " << outcome.report;
        EXPECT_EQ(test::directory_listing(dir), "lijst.dat ");
        EXPECT_EQ(file_bytes("lijst.dat"), "OLD1");
    }
}

}  // namespace
