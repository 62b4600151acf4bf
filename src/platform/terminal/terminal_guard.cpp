// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/record_file.hpp"

namespace term {
namespace {

// Both ends are non-blocking: a handler never stalls on a full pipe, and take_events stops once
// the pipe is empty.
int pipe_fds[2] = {-1, -1};

// Set only after restore_fd and shell_modes_saved are filled in, so a handler that finds it true
// can use both.
std::atomic<bool> armed{false};
int restore_fd = -1;
termios shell_modes_saved{};
// Double buffer: a handler always reads a complete sequence while the other is rewritten.
constexpr std::size_t sequence_capacity = 512;
char sequences[2][sequence_capacity];
std::atomic<int> sequence_length[2] = {0, 0};
std::atomic<int> sequence_current{0};

// These stay -1 until capture_stderr opens them; real_stderr keeps the original destination while
// descriptor 2 points elsewhere.
int real_stderr = -1;
int capture_file = -1;
int null_file = -1;
std::atomic<bool> stderr_captured{false};

// Every signal whose default action ends the process (the real-time ones are added at
// run time): each one gives the terminal back first and then ends the process as itself.
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <typename F>
void for_each_fatal_signal(F f) {
    for (int sig : fatal_signals) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The smallest size the terminal had between two looks, as the resize handler saw it.
std::atomic<int> smallest_rows{INT_MAX};
std::atomic<int> smallest_cols{INT_MAX};

// Safe against a handler interrupting it: a failed exchange reloads `seen`, and the loop ends once
// the stored value is no larger. With 40 stored, 24 replaces it and a later 50 changes nothing.
void lower_to(std::atomic<int>& smallest, int value) {
    int seen = smallest.load();
    while (value < seen && !smallest.compare_exchange_weak(seen, value)) {
    }
}

void notify(char event) {
    // A handler can run between a failed call and the check of its errno, so the interrupted code
    // must find errno unchanged.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = write(pipe_fds[1], &event, 1);
    errno = saved;
}

void on_resize(int) {
    const int saved = errno;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        lower_to(smallest_rows, size.ws_row);
        lower_to(smallest_cols, size.ws_col);
    }
    errno = saved;
    // Sent after the minima are lowered, so whoever reads this event finds the size already
    // recorded.
    notify(event_resize);
}
void on_suspend(int) { notify(event_suspend); }
void on_continue(int) { notify(event_continue); }

void on_fatal(int sig) {
    emergency_restore();
    // A score list being written must not leave its half-written temporary file behind.
    pc::discard_unfinished_rewrites();
    // SA_RESETHAND put the default action back; the signal stays blocked until the
    // handler returns, and then ends the process as it would have without us.
    raise(sig);
}

void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// Continues after short writes and interruptions, and gives up silently on other errors, since a
// signal handler has nowhere to report them.
void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: only dup2, lseek, read and write.
void replay_stderr() {
    // The exchange lets just one caller replay, whether emergency_restore or release_stderr gets
    // here first.
    if (!stderr_captured.exchange(false)) return;
    dup2(real_stderr, STDERR_FILENO);
    // Writes through descriptor 2 moved the offset it shares with capture_file, hence the rewind.
    // Without a capture file the seek fails and there is nothing to copy, but stderr is already
    // back.
    if (lseek(capture_file, 0, SEEK_SET) != 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(capture_file, buffer, sizeof buffer)) > 0) write_all(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
}

}  // namespace

bool install_guard() {
    // The pipe comes first because the handlers installed below write to it.
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    for_each_fatal_signal([](int sig) { set_handler(sig, on_fatal, SA_RESETHAND); });
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    set_handler(SIGTSTP, on_suspend, SA_RESTART);
    set_handler(SIGCONT, on_continue, SA_RESTART);
    return true;
}

void remove_guard() {
    for_each_fatal_signal([](int sig) { set_handler(sig, SIG_DFL, 0); });
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) set_handler(sig, SIG_DFL, 0);
}

int event_fd() { return pipe_fds[0]; }

terminal_size take_smallest_size() {
    // Reading also resets: a minimum of 20 rows is returned once, and the next call gives INT_MAX
    // unless another resize came between.
    return {smallest_rows.exchange(INT_MAX), smallest_cols.exchange(INT_MAX)};
}

std::string take_events() {
    std::string events;
    char buffer[64];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) events.append(buffer, static_cast<std::size_t>(n));
    return events;
}

void arm_restore(int tty_fd, const termios& shell_modes) {
    restore_fd = tty_fd;
    shell_modes_saved = shell_modes;
    armed = true;
}

void set_restore_sequence(std::string_view bytes) {
    // Fills the slot not in use and switches to it last. With slot 0 current, bytes and length go
    // into slot 1; a signal before the final store still sends slot 0 whole.
    const int next = 1 - sequence_current.load();
    const std::size_t length = std::min(bytes.size(), sequence_capacity);
    std::memcpy(sequences[next], bytes.data(), length);
    sequence_length[next] = static_cast<int>(length);
    sequence_current = next;
}

void disarm_restore() { armed = false; }
void rearm_restore() { armed = true; }

void emergency_restore() {
    // Claims the restore, so a fatal signal followed by the exit handler does not send it twice.
    if (!armed.exchange(false)) return;
    const int current = sequence_current.load();
    write_all(restore_fd, sequences[current], static_cast<std::size_t>(sequence_length[current].load()));
    tcsetattr(restore_fd, TCSANOW, &shell_modes_saved);
    // Last, so the captured messages appear after the restore sequence has left the drawn screen.
    replay_stderr();
}

void stop_self() {
    // With on_suspend still installed, the raise below would only queue another event instead of
    // stopping the process.
    set_handler(SIGTSTP, SIG_DFL, 0);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until the shell continues us
    // on_continue stayed installed throughout, so resuming also queues an event_continue for the
    // next take_events.
    set_handler(SIGTSTP, on_suspend, SA_RESTART);
}

void capture_stderr() {
    if (stderr_captured) return;
    // At least 3, so the copy cannot occupy a standard descriptor that happens to be closed.
    real_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real_stderr < 0) return;
    capture_file = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (capture_file < 0) {
        char name[] = "/tmp/parabolaris-stderr-XXXXXX";
        capture_file = mkostemp(name, O_CLOEXEC);
        // Unlinked while open: the file has no name left and disappears with its last descriptor.
        if (capture_file >= 0) unlink(name);
    }
    null_file = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without a capture file messages are discarded; with neither target, stderr stays where it
    // was.
    const int target = capture_file >= 0 ? capture_file : null_file;
    if (target < 0) return;
    fflush(stderr);
    dup2(target, STDERR_FILENO);
    stderr_captured = true;
}

void mute_stderr(bool muted) {
    if (!stderr_captured || null_file < 0) return;
    // Buffered text still belongs to the old destination, so it is flushed before the switch.
    fflush(stderr);
    dup2(muted ? null_file : (capture_file >= 0 ? capture_file : null_file), STDERR_FILENO);
}

void release_stderr() {
    // Pushes buffered text into the capture file first, so it is replayed in order.
    // emergency_restore omits this because fflush is not async-signal-safe.
    fflush(stderr);
    replay_stderr();
}

}  // namespace term
