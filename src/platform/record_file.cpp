// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/record_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/pc.hpp"

namespace pc {
namespace {

bool reading_side(io_operation operation) {
    return operation == io_operation::open_read || operation == io_operation::read;
}

std::string directory_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the new file as the old one was (owner, group, mode, as overwriting it in place
// would leave them), or as a freshly created file would be. False when the group or the mode
// of the old file cannot be had: the class would lose its access with such a file.
bool set_new_file_mode(int fd, bool replaces_old, const struct stat& old) {
    if (!replaces_old) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);  // a failure only leaves mkstemp's private 0600
        return true;
    }
    const mode_t mode = old.st_mode & 07777;
    // Done before fchmod, since a change of owner clears the set-id bits. Only root may give
    // a file away; anyone else keeps the group where they belong to it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
        return false;
    struct stat now {};
    return ::fchmod(fd, mode) == 0 && ::fstat(fd, &now) == 0 && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == mode;
}

// A sticky directory lets only the file's owner, the directory's owner or root replace the file.
bool rename_forbidden_by_sticky_directory(const std::string& target, const struct stat& file) {
    struct stat dir {};
    if (::stat(directory_of(target).c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = ::geteuid();
    return me != 0 && me != file.st_uid && me != dir.st_uid;
}

// A link that cannot have been planted by someone else: made by this user, by the owner of the
// directory it is in, or in a directory no other account may write. Root is held to the same
// rule, since root is the one a planted link is aimed at.
bool link_may_be_followed(const std::filesystem::path& link_path, const struct stat& link) {
    struct stat dir {};
    if (::stat(directory_of(link_path.string()).c_str(), &dir) != 0) return false;
    return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid || (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void (*temporary_created_hook)() = nullptr;

void discard_then_end(int sig) {
    discard_unfinished_rewrites();
    // SA_RESETHAND put the default action back: raised again, the signal ends the process.
    ::raise(sig);
}

std::atomic<unsigned> lock_wait{3000};

// The temporary name of a rewrite: the file's name, this marker and mkstemp's six characters.
constexpr std::string_view temporary_marker = ".nieuw-";

// Temporary files under way, for the signal handlers: a name is complete before its slot is armed.
constexpr int pending_slots = 4;
char pending_names[pending_slots][PATH_MAX];
std::atomic<bool> pending_claimed[pending_slots];
std::atomic<bool> pending_armed[pending_slots];

int remember_pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < pending_slots; ++i) {
        bool expected = false;
        if (!pending_claimed[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(pending_names[i], path.c_str(), path.size() + 1);
        pending_armed[i] = true;
        return i;
    }
    return -1;
}

void forget_pending(int slot) {
    if (slot < 0) return;
    pending_armed[slot] = false;
    pending_claimed[slot] = false;
}

// Record locks: open file description locks where the kernel has them (they belong to this
// open file, not to the process), else classic POSIX locks. Both reach NFS and SMB servers
// and both vanish when the process ends, however it ends.
enum class lock_try { taken, busy, unsupported };

lock_try try_lock(int fd, bool exclusive) {
    struct flock request {};
    request.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;  // the whole file, however long it grows
    int rc = ::fcntl(fd, F_OFD_SETLK, &request);
    if (rc != 0 && errno == EINVAL) {
        request.l_pid = 0;
        rc = ::fcntl(fd, F_SETLK, &request);
    }
    if (rc == 0) return lock_try::taken;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return lock_try::busy;
    return lock_try::unsupported;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_temporary_name(std::string_view entry, std::string_view base) {
    if (entry.size() != base.size() + temporary_marker.size() + 6) return false;
    if (entry.substr(0, base.size()) != base || entry.substr(base.size(), temporary_marker.size()) != temporary_marker)
        return false;
    for (char c : entry.substr(base.size() + temporary_marker.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A rewrite's temporary file that nobody holds is what a killed writer left: the caller
// holds the file's lock, so no live writer is about to start one, and every live writer
// keeps its own temporary file locked.
void remove_abandoned_temporaries(const std::string& target) {
    const std::filesystem::path path(target);
    const std::string base = path.filename().string();
    DIR* dir = ::opendir(directory_of(target).c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_name(entry->d_name, base)) continue;
        // Another user's leftover may be readable only; a shared lock still tells whether its
        // writer holds it. One we cannot open at all stays.
        bool writable = true;
        int fd = ::openat(dir_fd, entry->d_name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            writable = false;
            fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && try_lock(fd, writable) == lock_try::taken)
            ::unlinkat(dir_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void sync_directory(const std::string& directory) {
    // Makes the rename itself durable; where the file system cannot do it the data is already safe.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int io_result_from_errno(int error_number, io_operation operation) {
    switch (error_number) {
    case 0: return io_result::ok;
    case ENOENT:
        // Only opening an existing file can miss the file itself; a new file misses its directory.
        return operation == io_operation::open_read ? io_result::file_not_found : io_result::path_not_found;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return io_result::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENXIO:
    case EEXIST: return io_result::access_denied;
    case EMFILE:
    case ENFILE: return io_result::too_many_open_files;
    case ENOMEM: return io_result::out_of_memory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return io_result::write_failed;
    case EIO: return reading_side(operation) ? io_result::read_failed : io_result::write_failed;
    default: break;
    }
    switch (operation) {
    case io_operation::open_read:
    case io_operation::rewrite: return io_result::access_denied;
    case io_operation::read: return io_result::read_failed;
    default: return io_result::write_failed;
    }
}

void set_lock_wait_ms(unsigned wait_ms) { lock_wait = wait_ms; }
unsigned lock_wait_ms() { return lock_wait; }

void discard_unfinished_rewrites() noexcept {
    for (int i = 0; i < pending_slots; ++i)
        if (pending_armed[i].exchange(false)) ::unlink(pending_names[i]);
}

void discard_rewrites_on_fatal_signals() {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM,
                    SIGPROF, SIGPWR}) {
        struct sigaction action {};
        action.sa_handler = discard_then_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        struct sigaction previous {};
        // A signal the caller's parent told us to ignore stays ignored.
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

void set_temporary_created_hook(void (*hook)()) { temporary_created_hook = hook; }

record_file::record_file(std::string name, std::size_t record_size)
    : name_(std::move(name)), record_size_(record_size) {}

record_file::~record_file() {
    if (mode_ == mode::reading) release_fd();
    else if (mode_ == mode::writing) discard_rewrite();
    unlock();
}

void record_file::release_fd() {
    if (fd_ >= 0 && fd_ != lock_fd_) ::close(fd_);
    fd_ = -1;
}

void record_file::discard_rewrite() {
    release_fd();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    forget_pending(pending_slot_);
    pending_slot_ = -1;
    temporary_.clear();
    in_place_ = false;
    in_place_bytes_.clear();
    mode_ = mode::closed;
}

int record_file::refuse(refusal why) {
    refusal_ = why;
    return finish(io_result::access_denied);
}

bool record_file::resolve(std::string& target) {
    std::filesystem::path path(name_);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path.string();
            return true;
        }
        if (!link_may_be_followed(path, st)) {
            refuse(refusal::foreign_link);
            return false;
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) {
            target = path.string();
            return true;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    finish(io_result_from_errno(ELOOP, io_operation::open_read));
    return false;
}

int record_file::open_target(int flags, int& error_number) {
    // Non-blocking, so that a FIFO or a device by this name cannot hang the open. Not through
    // a link: one that took the file's place since it was judged is refused, not followed.
    const int fd = ::open(target_.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    error_number = fd < 0 ? errno : 0;
    if (fd < 0 && error_number == ELOOP) refusal_ = refusal::foreign_link;
    return fd;
}

int record_file::lock(bool exclusive) {
    refusal_ = refusal::none;
    if (lock_fd_ >= 0) return finish(io_result::ok);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(lock_wait.load());
    for (;;) {
        // An exclusive lock needs the file open for writing, a shared one for reading; a file
        // we may not write gets a shared lock, which still keeps every writer out.
        static constexpr int for_update[] = {O_RDWR, O_WRONLY, O_RDONLY};
        static constexpr int for_reading[] = {O_RDONLY, O_RDWR, O_WRONLY};
        if (!resolve(target_)) return last_result_;
        int fd = -1;
        int error_number = 0;
        for (int flags : exclusive ? for_update : for_reading) {
            fd = open_target(flags, error_number);
            if (fd >= 0) {
                lock_readable_ = flags != O_WRONLY;
                lock_writable_ = flags != O_RDONLY;
                break;
            }
            error_number = errno;
            if (error_number != EACCES && error_number != EISDIR && error_number != EROFS && error_number != ETXTBSY)
                break;
        }
        if (fd < 0) {
            if (error_number == ENOENT) return finish(io_result::ok);  // nothing to lock yet
            if (refusal_ == refusal::foreign_link) return refuse(refusal::foreign_link);
            return finish(io_result_from_errno(error_number, io_operation::open_read));
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            return finish(io_result::access_denied);
        }
        const bool want_exclusive = lock_readable_ ? exclusive && lock_writable_ : true;
        lock_try outcome;
        while ((outcome = try_lock(fd, want_exclusive)) == lock_try::busy && clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (outcome == lock_try::busy) {
            ::close(fd);
            return refuse(refusal::busy);
        }
        // A file system without record locks is used as it is, as before there were locks.
        // The lock is only good if the name still leads to the file we locked: a writer that
        // held it before us may have renamed its new list over it.
        const std::string locked_target = target_;
        if (!resolve(target_)) {
            ::close(fd);
            return last_result_;
        }
        struct stat named {};
        if (outcome == lock_try::unsupported ||
            (target_ == locked_target && ::lstat(target_.c_str(), &named) == 0 && same_file(named, locked))) {
            lock_fd_ = fd;
            return finish(io_result::ok);
        }
        ::close(fd);
    }
}

void record_file::unlock() {
    if (lock_fd_ < 0) return;
    if (fd_ == lock_fd_) fd_ = -1;
    ::close(lock_fd_);
    lock_fd_ = -1;
}

int record_file::open_read() {
    if (mode_ != mode::closed && close() != io_result::ok) return last_result_;
    if (lock_fd_ >= 0) {
        // Read through the locked descriptor: closing another one of the same file would drop
        // a classic POSIX lock.
        if (!lock_readable_) return finish(io_result::access_denied);
        if (::lseek(lock_fd_, 0, SEEK_SET) != 0) return finish(io_result_from_errno(errno, io_operation::read));
        fd_ = lock_fd_;
        mode_ = mode::reading;
        return finish(io_result::ok);
    }
    refusal_ = refusal::none;
    if (!resolve(target_)) return last_result_;
    int error_number = 0;
    const int fd = open_target(O_RDONLY, error_number);
    if (fd < 0) {
        if (refusal_ == refusal::foreign_link) return refuse(refusal::foreign_link);
        if (error_number == ENOENT && !directory_exists(directory_of(target_))) return finish(io_result::path_not_found);
        return finish(io_result_from_errno(error_number, io_operation::open_read));
    }
    // Only a plain file holds records: a directory, a FIFO or a device is refused at once.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return finish(io_result::access_denied);
    }
    fd_ = fd;
    mode_ = mode::reading;
    return finish(io_result::ok);
}

int record_file::rewrite() {
    if (mode_ != mode::closed && close() != io_result::ok) return last_result_;
    const auto fail = [this](int error_number) { return finish(io_result_from_errno(error_number, io_operation::rewrite)); };
    refusal_ = refusal::none;

    // A link is followed, as writing into the file would; the rename then replaces the file it names.
    if (!resolve(target_)) return last_result_;

    bool exists = false;
    struct stat st {};
    if (lock_fd_ >= 0) {
        // The locked descriptor is the file; opening it again would drop a classic lock on close.
        if (!lock_writable_) return finish(io_result::access_denied);
        if (::fstat(lock_fd_, &st) != 0) return fail(errno);
        exists = true;
        remove_abandoned_temporaries(target_);
    } else {
        int error_number = 0;
        const int probe = open_target(O_WRONLY, error_number);
        if (probe >= 0) {
            const bool plain = ::fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
            ::close(probe);
            // Only a plain file can be replaced; a directory or a device by that name is refused.
            if (!plain) return finish(io_result::access_denied);
            exists = true;
        } else if (refusal_ == refusal::foreign_link) {
            return refuse(refusal::foreign_link);
        } else if (error_number != ENOENT) {
            // Also a file the user may not write: it stays as it is, although the directory
            // would allow replacing it.
            return fail(error_number);
        }
    }
    replaces_existing_ = exists;
    in_place_bytes_.clear();
    if (exists && rename_forbidden_by_sticky_directory(target_, st)) return begin_in_place();

    std::string pattern = target_ + std::string(temporary_marker) + "XXXXXX";
    // Held back from the file's creation until the signal handlers know its name, so that no
    // signal can end the program with the file left behind.
    sigset_t all {}, previous {};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    const int error_number = errno;
    if (fd >= 0) {
        if (temporary_created_hook != nullptr) temporary_created_hook();
        pending_slot_ = remember_pending(pattern);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        // A folder the pupils may not write, with the list in it writable for them.
        if (exists && (error_number == EACCES || error_number == EPERM)) return begin_in_place();
        return fail(error_number);
    }
    // Marks the file as in use, so the next writer does not take it for a killed writer's leftover.
    try_lock(fd, true);
    fd_ = fd;
    temporary_ = pattern;
    mode_ = mode::writing;
    if (!set_new_file_mode(fd, exists, st)) {
        // A new file in this user's own group would shut the class out: the old file is kept.
        discard_rewrite();
        return begin_in_place();
    }
    return finish(io_result::ok);
}

int record_file::begin_in_place() {
    if (lock_fd_ >= 0) {
        fd_ = lock_fd_;
    } else {
        int error_number = 0;
        fd_ = open_target(O_WRONLY, error_number);
        if (fd_ < 0) {
            if (refusal_ == refusal::foreign_link) return refuse(refusal::foreign_link);
            return finish(io_result_from_errno(error_number, io_operation::rewrite));
        }
        struct stat again {};
        if (::fstat(fd_, &again) != 0 || !S_ISREG(again.st_mode)) {
            release_fd();
            return finish(io_result::access_denied);
        }
    }
    in_place_ = true;
    in_place_bytes_.clear();
    mode_ = mode::writing;
    return finish(io_result::ok);
}

int record_file::read(std::span<std::uint8_t> record) {
    if (record.size() != record_size_) throw std::logic_error("record of the wrong size");
    if (mode_ == mode::closed) return finish(io_result::file_not_open);
    if (mode_ != mode::reading) return finish(io_result::not_open_for_reading);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::read(fd_, record.data() + done, record.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return finish(io_result_from_errno(errno, io_operation::read));
        }
        if (n == 0) return finish(io_result::read_failed);  // a missing or partial record: past the end
        done += static_cast<std::size_t>(n);
    }
    return finish(io_result::ok);
}

int record_file::write(std::span<const std::uint8_t> record) {
    if (record.size() != record_size_) throw std::logic_error("record of the wrong size");
    if (mode_ == mode::closed) return finish(io_result::file_not_open);
    if (mode_ != mode::writing) return finish(io_result::not_open_for_writing);
    // Also kept for a rewrite by rename, which may yet have to be done in place.
    in_place_bytes_.append(reinterpret_cast<const char*>(record.data()), record.size());
    if (in_place_) return finish(io_result::ok);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error_number = n < 0 ? errno : ENOSPC;
            // A list with a record missing must never replace the old one.
            discard_rewrite();
            return finish(io_result_from_errno(error_number, io_operation::write));
        }
        done += static_cast<std::size_t>(n);
    }
    return finish(io_result::ok);
}

int record_file::close() {
    if (mode_ == mode::closed) return finish(io_result::file_not_open);
    if (mode_ == mode::reading) {
        const bool own = fd_ != lock_fd_;
        const int rc = own ? ::close(fd_) : 0;
        const int error_number = errno;
        fd_ = -1;
        mode_ = mode::closed;
        return finish(rc == 0 ? io_result::ok : io_result_from_errno(error_number, io_operation::read));
    }
    return in_place_ ? commit_in_place() : commit_by_rename();
}

int record_file::commit_in_place() {
    const auto fail = [this](int error_number) {
        discard_rewrite();
        return finish(io_result_from_errno(error_number, io_operation::commit));
    };
    const std::string bytes = std::move(in_place_bytes_);
    const auto length = static_cast<off_t>(bytes.size());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(errno);
    // Room for a longer list first, so a full disk stops us before anything is overwritten.
    if (st.st_size < length && ::fallocate(fd_, 0, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    // The new list is whole on disk before the old one's tail is cut off.
    if (::fsync(fd_) != 0) return fail(errno);
    if (::ftruncate(fd_, length) != 0 || ::fsync(fd_) != 0) return fail(errno);
    const bool own = fd_ != lock_fd_;
    const int rc = own ? ::close(fd_) : 0;
    fd_ = -1;
    if (rc != 0) return fail(errno);
    in_place_ = false;
    mode_ = mode::closed;
    return finish(io_result::ok);
}

int record_file::commit_by_rename() {
    const auto fail = [this](int error_number) {
        discard_rewrite();
        return finish(io_result_from_errno(error_number, io_operation::commit));
    };
    // The new records reach the disk before they take the old file's place.
    if (::fsync(fd_) != 0) return fail(errno);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error_number = errno;
        if (!replaces_existing_ || (error_number != EPERM && error_number != EACCES)) return fail(error_number);
        // Refused although the file may be written (a sticky folder): written over it instead.
        std::string bytes = std::move(in_place_bytes_);
        discard_rewrite();
        if (begin_in_place() != io_result::ok) return last_result_;
        in_place_bytes_ = std::move(bytes);
        return commit_in_place();
    }
    forget_pending(pending_slot_);
    pending_slot_ = -1;
    temporary_.clear();
    in_place_bytes_.clear();
    mode_ = mode::closed;
    sync_directory(directory_of(target_));
    return finish(io_result::ok);
}

std::string io_error_report(int result, std::string_view file_name, io_operation operation, refusal why) {
    const char* action = "";
    switch (operation) {
    case io_operation::open_read: action = "geopend"; break;
    case io_operation::rewrite: action = "aangemaakt of overschreven"; break;
    case io_operation::read: action = "gelezen"; break;
    case io_operation::write: action = "geschreven"; break;
    case io_operation::close: action = "gesloten"; break;
    case io_operation::commit: action = "opgeslagen"; break;
    case io_operation::lock: action = "vergrendeld"; break;
    }
    const char* cause = "onbekende fout";
    switch (result) {
    case io_result::file_not_found: cause = "bestand niet gevonden"; break;
    case io_result::path_not_found: cause = "pad niet gevonden"; break;
    case io_result::too_many_open_files: cause = "te veel geopende bestanden"; break;
    case io_result::access_denied: cause = "toegang geweigerd"; break;
    case io_result::out_of_memory: cause = "te weinig geheugen"; break;
    case io_result::read_failed: cause = "einde van het bestand bereikt of leesfout"; break;
    case io_result::write_failed: cause = "schrijffout, bijvoorbeeld een volle schijf"; break;
    case io_result::file_not_open: cause = "bestand niet geopend"; break;
    case io_result::not_open_for_reading: cause = "bestand niet geopend om te lezen"; break;
    case io_result::not_open_for_writing: cause = "bestand niet geopend om te schrijven"; break;
    default: break;
    }
    if (operation == io_operation::lock && result == io_result::access_denied)
        cause = "een ander programma houdt het te lang bezet";
    if (why == refusal::foreign_link && result == io_result::access_denied)
        cause = "toegang geweigerd: het is een symbolische koppeling van een andere gebruiker in een map waarin "
                "ook anderen mogen schrijven, dus niet te vertrouwen";
    return "Fout " + std::to_string(result) + ": het bestand " + std::string(file_name) + " kon niet worden " +
           action + " (" + cause + ").";
}

void checked_record_file::check(int result, io_operation operation) {
    if (result != io_result::ok)
        run_time_error(result, io_error_report(result, file_.name(), operation, file_.last_refusal()));
}

}  // namespace pc
