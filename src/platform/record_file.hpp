// SPDX-License-Identifier: GPL-3.0-or-later
// Files of fixed-size records in the current directory, with an I/O result after
// every operation in the numbers the program reports (see io_result below).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pc {

// I/O result numbers; 0 is success.
namespace io_result {
inline constexpr int ok = 0;
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int out_of_memory = 8;
inline constexpr int read_failed = 100;  // also: read past the end
inline constexpr int write_failed = 101;
inline constexpr int file_not_open = 103;
inline constexpr int not_open_for_reading = 104;
inline constexpr int not_open_for_writing = 105;
}  // namespace io_result

// commit is the close that ends a rewrite: flush to disk and put the new file in place;
// lock is waiting for another program to finish its update of the file.
enum class io_operation { open_read, rewrite, read, write, close, commit, lock };

// The I/O result for a failed system call during the given operation.
int io_result_from_errno(int error_number, io_operation operation);

// How long lock() waits for another program's update before it gives up.
void set_lock_wait_ms(unsigned wait_ms);
unsigned lock_wait_ms();

// Removes the temporary file of a rewrite under way. Async-signal-safe: the fatal-signal
// handlers call it, so that a program ended by a signal leaves no half-written file behind.
void discard_unfinished_rewrites() noexcept;

// For a program without a terminal guard: every catchable signal that would end it first
// removes the temporary file of a rewrite under way, then ends it as before.
void discard_rewrites_on_fatal_signals();

// Called right after a rewrite's temporary file was created, while the signals are still held
// back; lets the tests send a signal at the worst moment. Null (the default) does nothing.
void set_temporary_created_hook(void (*hook)());

// Why an operation was refused, where the I/O result alone does not say it.
enum class refusal {
    none,
    busy,          // another program held the lock too long
    foreign_link,  // a symbolic link that someone else may have planted
};

// One file of records of one size, named at construction and opened and closed
// as often as needed. Every operation returns its I/O result, also kept in last_result().
//
// rewrite() replaces the file safely: the records go to a temporary file in the same
// directory (named as the file plus ".nieuw-" and six characters), and close() flushes
// it to disk and renames it over the file. Until then, and whenever a step fails, the old
// file stays as it was. Where the directory may not be written but the file may, the
// records are collected and close() writes them over the file in one write from its start,
// flushes and cuts the file to the new length: it is never shorter than the new list.
// The new file keeps the old one's group and mode; where it cannot (another user's group),
// where the directory is sticky and the file someone else's, or where the rename is refused,
// a writable file is rewritten in place as above.
//
// Symbolic links are followed, also one that points at a file not made yet, but only a link
// that cannot have been planted: one owned by this user or by its directory's owner, or in a
// directory that no other account can write (no group or other write bit). Any other link is
// refused with access_denied and refusal::foreign_link, by every operation and also for root.
//
// lock() takes an advisory record lock on the file, which every writer of it takes first:
// exclusive for an update, shared for a read. It needs no extra file, follows the file
// when a rename replaces it, dies with the process, and waits at most lock_wait_ms().
class record_file {
public:
    record_file(std::string name, std::size_t record_size);
    ~record_file();  // closes and unlocks; an unfinished rewrite is discarded
    record_file(const record_file&) = delete;
    record_file& operator=(const record_file&) = delete;

    // Without a file there is nothing to lock: the result is ok and is_locked() false.
    int lock(bool exclusive = true);
    void unlock();
    bool is_locked() const { return lock_fd_ >= 0; }
    // The last failed lock() failed because another program held the lock too long.
    bool lock_was_busy() const { return refusal_ == refusal::busy; }
    // Why the last failed operation was refused, where it was for one of refusal's reasons.
    refusal last_refusal() const { return refusal_; }

    int open_read();
    int rewrite();
    int read(std::span<std::uint8_t> record);  // record_size() bytes
    int write(std::span<const std::uint8_t> record);
    int close();

    const std::string& name() const { return name_; }
    std::size_t record_size() const { return record_size_; }
    int last_result() const { return last_result_; }
    bool is_open() const { return mode_ != mode::closed; }
    bool is_writing() const { return mode_ == mode::writing; }

private:
    enum class mode { closed, reading, writing };
    int finish(int result) { return last_result_ = result; }
    int refuse(refusal why);
    // The file the name leads to, links followed and judged; false with the result set when refused.
    bool resolve(std::string& target);
    // Opens the resolved file itself (a link put there since is not followed).
    int open_target(int flags, int& error_number);
    void discard_rewrite();
    void release_fd();  // closes fd_ unless it is the lock's
    int begin_in_place();
    int commit_in_place();
    int commit_by_rename();

    std::string name_;
    std::size_t record_size_;
    mode mode_ = mode::closed;
    int fd_ = -1;
    int lock_fd_ = -1;
    bool lock_readable_ = false, lock_writable_ = false;
    refusal refusal_ = refusal::none;
    std::string target_;     // the file a rewrite replaces (symbolic links followed)
    std::string temporary_;  // where a rewrite's records go until close
    int pending_slot_ = -1;  // temporary_ as the signal handlers know it
    bool in_place_ = false;
    bool replaces_existing_ = false;
    std::string in_place_bytes_;  // the records of a rewrite, for one that ends up in place
    int last_result_ = io_result::ok;
};

// The Dutch run-time error report for a failed operation on a file.
std::string io_error_report(int result, std::string_view file_name, io_operation operation,
                            refusal why = refusal::none);

// The same operations, but a failure ends the program at once with a run-time error
// report whose exit code is the I/O result.
class checked_record_file {
public:
    checked_record_file(std::string name, std::size_t record_size) : file_(std::move(name), record_size) {}

    // A lock that cannot be had is reported as a failure of `failing` (or of the wait).
    void lock(bool exclusive, io_operation failing) {
        const int result = file_.lock(exclusive);
        check(result, file_.lock_was_busy() ? io_operation::lock : failing);
    }
    // The lock found a file to lock (a plain file by that name exists).
    bool is_locked() const { return file_.is_locked(); }
    void open_read() { check(file_.open_read(), io_operation::open_read); }
    void rewrite() { check(file_.rewrite(), io_operation::rewrite); }
    void read(std::span<std::uint8_t> record) { check(file_.read(record), io_operation::read); }
    void write(std::span<const std::uint8_t> record) { check(file_.write(record), io_operation::write); }
    void close() {
        const io_operation operation = file_.is_writing() ? io_operation::commit : io_operation::close;
        check(file_.close(), operation);
    }

private:
    void check(int result, io_operation operation);
    record_file file_;
};

}  // namespace pc
