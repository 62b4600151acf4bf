// SPDX-License-Identifier: GPL-3.0-or-later
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

#include "game/default_list.hpp"
#include "game/score_file.hpp"
#include "game/score_record.hpp"
#include "platform/pc.hpp"
#include "platform/record_file.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;
using test::record_bytes;

// Tests the score file toplijst.dat as bytes on disk: ten records of 258 bytes, read, written,
// created and updated under a lock. In-process tests use ends_with() to turn a program end into a
// code and a report. Questions of rights, blocking and sudden death need a child process, run as
// another user or killed halfway, after which the parent inspects the file. Ownership and modes
// are prepared before the child starts. A directory listing at the end shows that no helper file
// stays behind.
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
        // A body that simply returns gives -1, which keeps it apart from a program that ended with
        // code 0.
        return -1;
    }
    std::string report;
};

// Built from iterators, so zero bytes inside the record are kept and the string has the record's
// full length.
std::string as_string(const score_record_bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(score_file_test, records_are_stored_byte_exact) {
    // A record is a 16-bit score with the low byte first, a length byte and 255 bytes of name.
    // Here 900 is 0x0384, stored as 84 03, followed by length 10; 13 bytes plus 245 zeros make
    // 258.
    EXPECT_EQ(as_string(encode_score_record({900, "Pythagoras"})),
              std::string("\x84\x03\x0APythagoras", 13) + std::string(245, '\0'));
    // The explicit length 3 is needed because the literal ends in a zero byte that belongs to the
    // record.
    EXPECT_EQ(as_string(encode_score_record({0x1234, ""})), std::string("\x34\x12\x00", 3) + std::string(255, '\0'));
    // One length byte can count to 255 at most, so the 300 letters are cut to 255 and no filler
    // remains.
    const std::string long_name(300, 'q');
    EXPECT_EQ(as_string(encode_score_record({65535, long_name})), "\xFF\xFF\xFF" + std::string(255, 'q'));
}

TEST_F(score_file_test, reading_a_record_ignores_the_filler_behind_the_name) {
    std::string bytes = record_bytes(0xABCD, "Ann");
    // Index 6 is the first byte behind the name: two for the score, one for the length, three for
    // "Ann".
    for (std::size_t i = 6; i < bytes.size(); ++i) bytes[i] = 'x';
    score_record_bytes raw;
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    EXPECT_EQ(decode_score_record(raw), (score_record{0xABCD, "Ann"}));
    // With the length raised to 255 the same filler becomes part of the name: 3 letters and 252
    // times 'x'.
    raw[2] = 255;
    EXPECT_EQ(decode_score_record(raw).name, "Ann" + std::string(252, 'x'));
}

TEST_F(score_file_test, the_list_is_the_first_ten_records_of_the_file) {
    std::string bytes;
    // Eleven records with scores 1000 down to 990, so the list must stop at 991 and leave the
    // eleventh and the loose text alone.
    for (int i = 0; i < 11; ++i) bytes += record_bytes(static_cast<std::uint16_t>(1000 - i), "speler" + std::to_string(i));
    put_file("toplijst.dat", bytes + "rest");
    const high_score_list list = read_high_scores();
    EXPECT_EQ(list[0], (score_record{1000, "speler0"}));
    EXPECT_EQ(list[9], (score_record{991, "speler9"}));

    // One byte less than ten records of 258, so the tenth record is incomplete and reading ends
    // with code 100, not with a shorter list.
    put_file("toplijst.dat", bytes.substr(0, 2579));
    EXPECT_EQ(ends_with([] { read_high_scores(); }), 100);
    EXPECT_NE(report.find("toplijst.dat"), std::string::npos);
    fs::remove("toplijst.dat");
    EXPECT_EQ(ends_with([] { read_high_scores(); }), 2);
}

TEST_F(score_file_test, writing_the_list_replaces_the_file_with_exactly_ten_records) {
    // Longer than the 2580 bytes of a list, so a write that did not shorten the file would leave
    // some of these letters at the end.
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

    // This text is no valid list, and it still has to survive: the file's existence decides, not
    // its contents.
    put_file("toplijst.dat", "eigen lijst");
    create_default_score_file();
    EXPECT_EQ(file_bytes("toplijst.dat"), "eigen lijst");
    EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");
}

TEST_F(score_file_test, a_vanished_directory_is_path_not_found) {
    fs::create_directory("weg");
    fs::current_path("weg");
    // The absolute path is needed here, as the working directory is already the folder being
    // removed. After this a relative file name has no directory to be created in.
    fs::remove(dir / "weg");
    EXPECT_EQ(ends_with([] { create_default_score_file(); }), 3);
    EXPECT_EQ(report, "Fout 3: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (pad niet gevonden).");
    // The working directory belongs to the whole process, so it has to leave the removed folder
    // again.
    fs::current_path(dir);
}

// A list of ten entries with these scores, named after them.
std::string list_bytes(std::uint16_t first_score) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        // A first score of 1000 gives 1000 down to 991. Since the name repeats the score, a
        // mixture of two lists can be told from a whole one.
        const auto score = static_cast<std::uint16_t>(first_score - i);
        bytes += record_bytes(score, "speler " + std::to_string(score));
    }
    return bytes;
}

// The update of the game: the new entry in its place, the last one dropped.
bool enter(high_score_list& list, const score_record& entry) {
    // Looks for the first entry that is strictly lower, so an equal score does not enter. With
    // 1000 down to 991, a score of 996 stops at index 5, where 995 stands.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (entry.score > list[i].score) {
            // Copying from the back keeps each entry from being overwritten before it has moved.
            // At the last index the range is empty and the tenth entry is simply replaced.
            std::copy_backward(list.begin() + static_cast<long>(i), list.end() - 1, list.end());
            list[i] = entry;
            return true;
        }
    // Returning false tells the update that nothing changed, and the file is then not rewritten.
    return false;
}

TEST_F(score_file_test, an_update_enters_the_new_score_and_writes_ten_records) {
    // A longer file: the first ten records are the list, ten are written back.
    put_file("toplijst.dat", list_bytes(1000) + record_bytes(5, "elfde") + "rest");
    update_high_score_list([](high_score_list& list) { return enter(list, {996, "Nieuw"}); });
    // Five old records, the new one and the next four: the old tenth and everything behind it are
    // gone.
    std::string expected = list_bytes(1000).substr(0, 5 * 258) + record_bytes(996, "Nieuw") +
                           list_bytes(1000).substr(5 * 258, 4 * 258);
    EXPECT_EQ(file_bytes("toplijst.dat"), expected);

    // A score that does not enter leaves the file as it is, byte for byte.
    put_file("toplijst.dat", list_bytes(1000) + "rest");
    // 991 equals the tenth score, so it does not enter and even the loose text behind the list has
    // to stay.
    update_high_score_list([](high_score_list& list) { return enter(list, {991, "Te laag"}); });
    EXPECT_EQ(file_bytes("toplijst.dat"), list_bytes(1000) + "rest");
    EXPECT_EQ(test::directory_listing(dir), "toplijst.dat ");
}

TEST_F(score_file_test, an_update_of_a_missing_short_or_odd_file_ends_the_program_and_changes_nothing) {
    const struct {
        const char* name;
        std::function<void()> make;
        int code;
        std::string report;
    } cases[] = {
        {"missing", [] {}, 2, "Fout 2: het bestand toplijst.dat kon niet worden geopend (bestand niet gevonden)."},
        {"nine records", [] { put_file("toplijst.dat", list_bytes(1000).substr(0, 9 * 258)); }, 100,
         "Fout 100: het bestand toplijst.dat kon niet worden gelezen (einde van het bestand bereikt of leesfout)."},
        {"one byte short", [] { put_file("toplijst.dat", list_bytes(1000).substr(0, 2579)); }, 100,
         "Fout 100: het bestand toplijst.dat kon niet worden gelezen (einde van het bestand bereikt of leesfout)."},
        {"directory", [] { fs::create_directory("toplijst.dat"); }, 5,
         "Fout 5: het bestand toplijst.dat kon niet worden geopend (toegang geweigerd)."},
        {"fifo", [] { ASSERT_EQ(mkfifo("toplijst.dat", 0666), 0); }, 5,
         "Fout 5: het bestand toplijst.dat kon niet worden geopend (toegang geweigerd)."},
        {"unreadable", [] {
             put_file("toplijst.dat", list_bytes(1000));
             // Mode 0200 lets the owner write but not read, and the update needs both.
             fs::permissions("toplijst.dat", fs::perms(0200));
             test::hand_to_unprivileged("toplijst.dat");
         },
         5, "Fout 5: het bestand toplijst.dat kon niet worden geopend (toegang geweigerd)."},
    };
    // With the folder in the unprivileged user's hands, a refusal comes from toplijst.dat itself
    // and not from its surroundings.
    test::hand_to_unprivileged(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a directory or a fifo under this name, not just a file.
        fs::remove_all("toplijst.dat");
        c.make();
        // Only a regular file is read here; opening the fifo for reading would wait for a writer
        // that does not exist.
        const std::string before = fs::is_regular_file("toplijst.dat") ? file_bytes("toplijst.dat") : "";
        // As an ordinary user, with an alarm in case an open blocks.
        const test::child_outcome outcome = test::run_in_child({.unprivileged = true}, [](std::string& report) {
            // SIGALRM ends the child after five seconds, so an open that blocks on the fifo
            // becomes a failed case and not a test that hangs.
            alarm(5);
            try {
                update_high_score_list([](high_score_list& list) { return enter(list, {60000, "Nieuw"}); });
            } catch (const pc::program_exit& stop) {
                report = stop.report;
                return stop.code;
            }
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, c.code);
        EXPECT_EQ(outcome.report, c.report);
        std::error_code ignored;
        // Gives the owner read access again so that the contents can be compared. In the missing
        // case there is no file, hence the ignored error.
        fs::permissions("toplijst.dat", fs::perms(0600), fs::perm_options::add, ignored);
        if (fs::is_regular_file("toplijst.dat")) {
            EXPECT_EQ(file_bytes("toplijst.dat"), before);
        }
        EXPECT_EQ(test::directory_listing(dir), std::string(c.name) == "missing" ? "" : "toplijst.dat ");
    }
}

TEST_F(score_file_test, an_update_waits_a_few_seconds_for_another_then_ends_with_5_and_the_old_list) {
    put_file("toplijst.dat", list_bytes(1000));
    // Another game in the middle of its update, stuck.
    test::holding_child other([](const test::holding_child::hold_fn& hold) {
        try {
            // The callback runs in the middle of the update, so holding here stops the child while
            // it has the list locked.
            update_high_score_list([&](high_score_list&) {
                hold(true);
                return false;
            });
        } catch (...) {
        }
    });
    ASSERT_TRUE(other.holding());
    // Shortens the wait for the lock, so that giving up takes 300 ms here.
    pc::set_lock_wait_ms(300);
    bool changed = false;
    // The callback records that it was called. It must not be, because the list may only be read
    // and changed under the lock.
    EXPECT_EQ(ends_with([&] { update_high_score_list([&](high_score_list&) { return changed = true; }); }), 5);
    EXPECT_EQ(report,
              "Fout 5: het bestand toplijst.dat kon niet worden vergrendeld (een ander programma houdt het te lang bezet).");
    EXPECT_FALSE(changed);
    // The waiting time is a setting of the whole process and would otherwise stay at 300 ms for
    // what follows.
    pc::set_lock_wait_ms(3000);
    other.kill_now();
    EXPECT_EQ(file_bytes("toplijst.dat"), list_bytes(1000));
    // The killed program's lock went with it.
    update_high_score_list([](high_score_list& list) { return enter(list, {2000, "Daarna"}); });
    EXPECT_EQ(read_high_scores()[0], (score_record{2000, "Daarna"}));
}

// The two ways the list is written: beside the old one and renamed (a folder the program
// may write), or over it in place (a protected folder with a writable list).
struct folder_case {
    // Serves as the trace text and also as the name of the folder that prepare() creates.
    const char* name;
    bool protected_folder;
};
constexpr folder_case folder_cases[] = {{"writable folder", false}, {"protected folder", true}};

// Gives every entry a new score, ten above the old first one, and its name from it.
bool renumber(high_score_list& list) {
    // A list starting at 100 becomes 110 down to 101. Scores wrap at 16 bits here in the same way
    // as in list_bytes, so the two still agree after 65535.
    const auto next = static_cast<std::uint16_t>(list[0].score + 10);
    for (int i = 0; i < 10; ++i) {
        const auto score = static_cast<std::uint16_t>(next - i);
        list[static_cast<std::size_t>(i)] = {score, "speler " + std::to_string(score)};
    }
    return true;
}

// Runs the writers as real processes started with fork, because a game that is killed halfway or
// that competes for the lock cannot be played within the test's own process.
class score_file_processes : public score_file_test {
protected:
    // Puts the list in a folder of its own, as the ordinary user the writers run as.
    fs::path prepare(const folder_case& c, const std::string& bytes) {
        const fs::path where = dir / c.name;
        fs::create_directory(where);
        // The list is created and handed over before the folder loses its write permission;
        // afterwards an ordinary user could no longer add it.
        put_file(where / "toplijst.dat", bytes);
        test::hand_to_unprivileged(where / "toplijst.dat");
        if (!c.protected_folder) test::hand_to_unprivileged(where);
        fs::permissions(where, fs::perms(c.protected_folder ? 0555 : 0755));
        // The writers run as another user and need search permission on the parent directory to
        // reach their folder.
        fs::permissions(dir, fs::perms(0755));
        return where;
    }
    // Starts a writer process in `where`; body's failure or a run-time error is its exit code.
    static pid_t start_writer(const fs::path& where, const std::function<void()>& body) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // Groups are given up first and the user last, because after setuid the process no longer
        // has the right to change its groups. The codes 250 to 252 keep failures of the setup
        // apart from the game's own codes.
        if (::geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(test::unprivileged_gid()) != 0 || setuid(test::unprivileged_uid()) != 0))
            _exit(250);
        if (chdir(where.c_str()) != 0) _exit(251);
        try {
            body();
        } catch (const pc::program_exit& stop) {
            // A program end with code 0 is reported as 252, since only a body that ran to its end
            // may count as success.
            _exit(stop.code == 0 ? 252 : stop.code);
        }
        // The child has to stop here with _exit; returning would let it carry on with the tests of
        // its parent.
        _exit(0);
    }
    static int exit_code_of(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention for signals: a process killed by SIGKILL, number 9, gives
        // 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(score_file_processes, two_games_updating_at_once_lose_no_entry) {
    constexpr int rounds = 100;
    for (const folder_case& c : folder_cases) {
        SCOPED_TRACE(c.name);
        const fs::path where = prepare(c, list_bytes(100));
        // Every update of either writer adds one point to the first entry: an update that
        // read the list before the other's write and wrote after it loses a point.
        pid_t writers[2];
        // Both writers are started before either is waited for, otherwise they would run one after
        // the other and never meet.
        for (pid_t& writer : writers)
            writer = start_writer(where, [] {
                for (int round = 0; round < rounds; ++round)
                    update_high_score_list([](high_score_list& list) {
                        ++list[0].score;
                        return true;
                    });
            });
        EXPECT_EQ(exit_code_of(writers[0]), 0);
        EXPECT_EQ(exit_code_of(writers[1]), 0);
        const std::string bytes = file_bytes(where / "toplijst.dat");
        // Two writers of 100 rounds take the first score from 100 to 300. Its name stays "speler
        // 100", because the callback changes only the score.
        const std::string expected = record_bytes(100 + 2 * rounds, "speler 100") + list_bytes(100).substr(258);
        EXPECT_TRUE(bytes == expected) << "first score " << (static_cast<std::uint8_t>(bytes[0]) |
                                                              static_cast<std::uint8_t>(bytes[1]) << 8)
                                       << ", " << bytes.size() << " bytes";
        EXPECT_EQ(test::directory_listing(where), "toplijst.dat ");
        // An ordinary user cannot delete files from a folder without write permission, so it is
        // given back when the case is done.
        fs::permissions(where, fs::perms(0755));
    }
}

TEST_F(score_file_processes, a_game_killed_during_its_update_leaves_the_old_or_the_new_list_whole) {
    // The fixed seed repeats the same delays in every run; where in an update the kill lands still
    // depends on the system.
    std::mt19937 random(20261224);
    for (const folder_case& c : folder_cases) {
        SCOPED_TRACE(c.name);
        const fs::path where = prepare(c, list_bytes(100));
        for (int run = 0; run < 25; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            // Updates without end, each giving every entry a new score, until the kill.
            const pid_t game = start_writer(where, [] {
                for (;;) update_high_score_list(renumber);
            });
            // Between 2 and just under 22 milliseconds, so the kill falls at different points of
            // the endless updates.
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
            kill(game, SIGKILL);
            // Proves that the writer was still at work when the signal came and had not stopped
            // earlier with an error.
            EXPECT_EQ(exit_code_of(game), 128 + SIGKILL);
            const std::string bytes = file_bytes(where / "toplijst.dat");
            ASSERT_EQ(bytes.size(), 2580u);
            const auto first = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                                          static_cast<std::uint8_t>(bytes[1]) << 8);
            // The whole list follows from its first score, so rebuilding it from there exposes any
            // record left over from another update.
            ASSERT_TRUE(bytes == list_bytes(first)) << "a torn list after first score " << first;
            // The next game gets the lock at once and clears what the killed one left.
            const pid_t next = start_writer(where, [] {
                pc::set_lock_wait_ms(1000);
                update_high_score_list(renumber);
            });
            EXPECT_EQ(exit_code_of(next), 0);
            EXPECT_EQ(test::directory_listing(where), "toplijst.dat ");
        }
        fs::permissions(where, fs::perms(0755));
    }
}

TEST_F(score_file_test, a_pupil_who_does_not_own_the_list_keeps_every_entry_its_group_and_its_mode) {
    if (const std::string why = test::why_accounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const gid_t klas = test::class_group;
    fs::permissions(dir, fs::perms(0755));
    const struct {
        const char* name;
        // In a sticky folder (01777, 03770) a pupil may not replace another user's file by
        // renaming, although the folder is writable. Set-group-ID (02770) gives new files the
        // folder's group.
        int folder_mode;
        gid_t folder_group;
        int list_mode;
        uid_t list_owner;
        gid_t list_group;
        // The last case expects 5: its folder would allow a new file beside the list, but a list
        // the pupil may not write has to stay as it is.
        int exit_code;
    } cases[] = {
        {"root's 0755 folder, list a+rw", 0755, 0, 0666, 0, 0, 0},
        {"0777 folder", 0777, 0, 0666, 0, 0, 0},
        {"1777 folder", 01777, 0, 0666, 0, 0, 0},
        {"2770 class folder, the teacher's list", 02770, klas, 0660, test::teacher.uid, klas, 0},
        {"3770 class folder, another pupil's list", 03770, klas, 0660, test::pupil_b.uid, klas, 0},
        {"read-only folder, list a+rw", 0555, 0, 0666, 0, 0, 0},
        {"read-only list", 0777, 0, 0644, 0, 0, 5},
    };
    std::string old_list;
    for (const auto& [score, name] : test::default_entries) old_list += record_bytes(score, name);
    // 950 beats the best default score, so the new record leads and the old tenth drops out.
    const std::string updated = record_bytes(950, "Nieuw") + old_list.substr(0, 9 * 258);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("klas");
        fs::create_directory("klas");
        put_file("klas/toplijst.dat", old_list);
        // Owner and group come before the mode, here and for the folder, because chown may clear
        // the set-ID bits.
        ASSERT_EQ(chown("klas/toplijst.dat", c.list_owner, c.list_group), 0);
        fs::permissions("klas/toplijst.dat", static_cast<fs::perms>(c.list_mode));
        ASSERT_EQ(chown("klas", 0, c.folder_group), 0);
        fs::permissions("klas", static_cast<fs::perms>(c.folder_mode));

        const test::child_outcome outcome = test::run_in_child({.as = test::pupil_a}, [](std::string& report) {
            if (chdir("klas") != 0) return 250;
            // This mask takes the rights of others from a newly created file, turning 0666 into
            // 0660. The mode check below therefore fails unless the update restores the list's own
            // mode.
            umask(007);
            try {
                update_high_score_list([](high_score_list& list) {
                    std::move_backward(list.begin(), list.end() - 1, list.end());
                    list[0] = {950, "Nieuw"};
                    return true;
                });
            } catch (const pc::program_exit& stop) {
                report = stop.report;
                return stop.code;
            }
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.report;
        EXPECT_TRUE(file_bytes("klas/toplijst.dat") == (c.exit_code == 0 ? updated : old_list));
        struct stat st {};
        ASSERT_EQ(stat("klas/toplijst.dat", &st), 0);
        // The mask keeps the permission bits together with set-ID and sticky, and drops the file
        // type.
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.list_mode));
        EXPECT_EQ(st.st_gid, c.list_group);
        EXPECT_EQ(test::directory_listing("klas"), "toplijst.dat ");
    }
}

}  // namespace
