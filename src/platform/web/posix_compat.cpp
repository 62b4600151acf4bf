// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX calls the record files may use that the web runtime's C library lacks.
#include <fcntl.h>

#include <cerrno>

// fallocate(2) without flags reserves space as posix_fallocate does; other modes
// (punching holes, keeping the size) are not there, as on a file system without them.
extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (mode != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int error = posix_fallocate(fd, offset, length);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
