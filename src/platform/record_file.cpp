#include "platform/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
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
// would leave them), or as a freshly created file would be.
void set_new_file_mode(int fd, bool replaces_old, const struct stat& old) {
    mode_t mode = old.st_mode & 07777;
    if (replaces_old) {
        // Done before fchmod, since a change of owner clears the set-id bits.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: anyone else keeps a shared list's group where they
            // belong to it, and otherwise the new file is simply in their own group.
            if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            }
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);  // a failure only leaves mkstemp's private 0600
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

record_file::record_file(std::string name, std::size_t record_size)
    : name_(std::move(name)), record_size_(record_size) {}

record_file::~record_file() {
    if (mode_ == mode::reading) ::close(fd_);
    else if (mode_ == mode::writing) discard_rewrite();
}

void record_file::discard_rewrite() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    fd_ = -1;
    temporary_.clear();
    mode_ = mode::closed;
}

int record_file::open_read() {
    if (mode_ != mode::closed && close() != io_result::ok) return last_result_;
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error_number = errno;
        if (error_number == ENOENT && !directory_exists(directory_of(name_))) return finish(io_result::path_not_found);
        return finish(io_result_from_errno(error_number, io_operation::open_read));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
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

    // A link is followed, as writing into the file would; the rename then replaces the file it names.
    target_ = name_;
    struct stat st {};
    if (::lstat(name_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(name_, error);
        if (error) return fail(error.value());
        target_ = resolved.string();
    }

    bool exists = false;
    if (::stat(target_.c_str(), &st) == 0) {
        // Only a plain file can be replaced; a directory or a device by that name is refused.
        if (!S_ISREG(st.st_mode)) return finish(io_result::access_denied);
        // A file the user may not write stays as it is, although the directory would allow replacing it.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return fail(errno);
        ::close(probe);
        exists = true;
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    std::string pattern = target_ + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    set_new_file_mode(fd, exists, st);
    fd_ = fd;
    temporary_ = pattern;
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
        const int rc = ::close(fd_);
        const int error_number = errno;
        fd_ = -1;
        mode_ = mode::closed;
        return finish(rc == 0 ? io_result::ok : io_result_from_errno(error_number, io_operation::read));
    }
    // The new records reach the disk before they take the old file's place.
    if (::fsync(fd_) != 0) {
        const int error_number = errno;
        discard_rewrite();
        return finish(io_result_from_errno(error_number, io_operation::commit));
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        const int error_number = errno;
        discard_rewrite();
        return finish(io_result_from_errno(error_number, io_operation::commit));
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error_number = errno;
        discard_rewrite();
        return finish(io_result_from_errno(error_number, io_operation::commit));
    }
    temporary_.clear();
    mode_ = mode::closed;
    sync_directory(directory_of(target_));
    return finish(io_result::ok);
}

std::string io_error_report(int result, std::string_view file_name, io_operation operation) {
    const char* action = "";
    switch (operation) {
    case io_operation::open_read: action = "geopend"; break;
    case io_operation::rewrite: action = "aangemaakt of overschreven"; break;
    case io_operation::read: action = "gelezen"; break;
    case io_operation::write: action = "geschreven"; break;
    case io_operation::close: action = "gesloten"; break;
    case io_operation::commit: action = "opgeslagen"; break;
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
    return "Fout " + std::to_string(result) + ": het bestand " + std::string(file_name) + " kon niet worden " +
           action + " (" + cause + ").";
}

void checked_record_file::check(int result, io_operation operation) {
    if (result != io_result::ok) run_time_error(result, io_error_report(result, file_.name(), operation));
}

}  // namespace pc
