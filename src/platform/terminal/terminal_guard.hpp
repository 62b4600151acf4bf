// SPDX-License-Identifier: GPL-3.0-or-later
// Signals and the way back: handlers that restore the terminal on every signal that
// would end the process and re-raise it, a self-pipe that wakes the program on resize, suspend
// and continue, and stderr kept off the screen while it is drawn.
#pragma once
#include <termios.h>

#include <string>
#include <string_view>

namespace term {

// What the handlers report through the self-pipe.
enum : char { event_resize = 'W', event_suspend = 'Z', event_continue = 'C' };

// Creates the self-pipe and installs the handlers; before curses starts, so that it
// leaves them alone. False when the pipe cannot be made.
bool install_guard();
// Default handlers back.
void remove_guard();
// The read end of the self-pipe, and the events waiting on it.
int event_fd();
std::string take_events();

struct terminal_size {
    int rows, cols;
    bool operator==(const terminal_size&) const = default;
};
// The smallest size the resize handler saw since the last call (INT_MAX when none), so
// that a shrink and a grow back between two looks still count as a change.
terminal_size take_smallest_size();

// From now on a fatal signal, exit() or std::terminate restores `tty_fd` to `shell_modes`
// and sends the restore sequence before the process ends.
void arm_restore(int tty_fd, const termios& shell_modes);
// The bytes that give the terminal back (attributes, cursor, keypad, main screen).
void set_restore_sequence(std::string_view bytes);
// The normal restore has run (or curses is off for a moment): nothing more to do.
void disarm_restore();
void rearm_restore();
// Async-signal-safe; runs at most once per arming.
void emergency_restore();

// Stops the process as Ctrl-Z would (the caller has left curses mode); returns on resume.
void stop_self();

// stderr goes to a private file while the screen is drawn, and is copied to the real
// stderr when the terminal is restored, so no message lands in the middle of the screen.
void capture_stderr();
// stderr to /dev/null for a while (the sound system's start-up chatter), then captured again.
void mute_stderr(bool muted);
void release_stderr();

}  // namespace term
