// SPDX-License-Identifier: GPL-3.0-or-later
// Record locks in the page. The web runtime's own fcntl locks nothing, and every tab has
// a copy of the files of its own: here a lock is the page's lock across all tabs (see
// lockFile in web/page.js), which also reads the file again as the other tabs left it, and
// closing the locked descriptor writes an update back before the next tab may have it.
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>
#include <wasi/api.h>

#include <cerrno>
#include <cstdarg>

extern "C" long __syscall_fcntl64(long fd, long cmd, ...);

// clang-format off
EM_ASYNC_JS(int, page_lock_file, (int fd, int exclusive), {
    return await parabolaris_page.lockFile(fd, exclusive !== 0);
});
// Never waits: a descriptor may be closed while an exception unwinds, where the program cannot
// be suspended. The page lets the lock go once the update is stored.
EM_JS(void, page_unlock_file, (int fd), { parabolaris_page.unlockFile(fd); });
EM_JS(int, page_holds_lock, (int fd), { return parabolaris_page.holdsLock(fd) ? 1 : 0; });
// clang-format on

extern "C" int fcntl(int fd, int cmd, ...) {
    unsigned long arg = 0;
    if (cmd != F_GETFL && cmd != F_GETFD && cmd != F_GETOWN) {
        va_list ap;
        va_start(ap, cmd);
        arg = va_arg(ap, unsigned long);
        va_end(ap);
    }
    switch (cmd) {
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
    case F_OFD_GETLK:
        // The record files fall back to the classic locks, which are the page's.
        errno = EINVAL;
        return -1;
    case F_SETLK:
    case F_SETLKW: {
        const auto* request = reinterpret_cast<const struct flock*>(arg);
        if (request->l_type == F_UNLCK) {
            page_unlock_file(fd);
            return 0;
        }
        if (page_lock_file(fd, request->l_type == F_WRLCK ? 1 : 0) != 0) {
            errno = EAGAIN;
            return -1;
        }
        return 0;
    }
    case F_SETFL: arg |= O_LARGEFILE; break;
    default: break;
    }
    const long result = __syscall_fcntl64(fd, cmd, arg);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return static_cast<int>(result);
}

extern "C" int close(int fd) {
    // A lock goes with the descriptor that took it, as a classic record lock goes with any close.
    if (page_holds_lock(fd) != 0) page_unlock_file(fd);
    const __wasi_errno_t error = __wasi_fd_close(fd);
    if (error != __WASI_ERRNO_SUCCESS && error != __WASI_ERRNO_INTR) {
        errno = error;
        return -1;
    }
    return 0;
}
