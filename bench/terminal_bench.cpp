// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the real programs on a pseudo-terminal, each figure beside a reference taken
// in the same run: bytes per step against the fewest that change the changed cells
// (the output replayed into a terminal emulator), CPU and wake-ups while idle against a
// curses program blocking in getch, start-up and peak memory against dialog and
// whiptail, key-to-screen latency, and tones recorded by SDL's disk driver against
// their nominal start, length and pitch.
//
//   bench_terminal BUILD_DIR [--short] [--program PATH] [--bytes|--idle|--start|--keys|--tones ...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen_cells.hpp"
#include "terse_encoder.hpp"

#include "platform/cp437.hpp"

namespace {

using bench::cell;
using bench::snapshot;

using clock_type = std::chrono::steady_clock;
using time_point = clock_type::time_point;

double ms_between(time_point a, time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Ends the whole run: main catches the exception, prints it and returns 1. On the way there the
// session destructors kill the programs still on a pty.
[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

// The terminal type the programs run under: xterm-256color, or BENCH_TERM to compare others.
const char* bench_term() {
    // An empty BENCH_TERM counts as unset. The same name goes to the programs' TERM and to the
    // reference encoder, so both write for one terminal type.
    const char* term = std::getenv("BENCH_TERM");
    return term != nullptr && *term != '\0' ? term : "xterm-256color";
}

// ---------------------------------------------------------------- screen contents

// ---------------------------------------------------------------- the terminal emulator

// libvterm as an xterm: what a program's output leaves on the screen.
class emulator {
public:
    emulator(int rows, int cols) : rows_(rows), cols_(cols) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        // Static because libvterm keeps the pointer and not a copy. One table serves all
        // emulators, as the user pointer tells the callback which of them it is for.
        static VTermScreenCallbacks callbacks{};
        callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<emulator*>(user)->cursor_visible_ = val->boolean != 0;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
    }
    ~emulator() { vterm_free(vt_); }
    // libvterm holds this object's address for its callback and the destructor frees vt_, so a
    // copy can't be allowed.
    emulator(const emulator&) = delete;
    emulator& operator=(const emulator&) = delete;

    void write(const char* bytes, std::size_t n) { vterm_input_write(vt_, bytes, n); }
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }

    // One row as UTF-8. A cell without a character holds 0 and becomes a space, so the columns
    // stay in place and shows can find text across such cells.
    std::string row_text(int r) const {
        std::string line;
        for (int c = 0; c < cols_; ++c) {
            VTermScreenCell sc{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &sc);
            std::uint32_t ch = sc.chars[0] == 0 ? ' ' : sc.chars[0];
            pc::append_utf8(line, ch);
        }
        return line;
    }

    // Copies the screen, the cursor and the pen into plain values that stay valid as more output
    // comes in. Here an empty cell keeps its 0; bench::blank takes 0 and a space as the same.
    snapshot snap() const {
        snapshot s;
        s.rows = rows_;
        s.cols = cols_;
        s.cells.resize(static_cast<std::size_t>(rows_ * cols_));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c) {
                VTermScreenCell sc{};
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &sc);
                cell& x = s.cells[static_cast<std::size_t>(r * cols_ + c)];
                x.ch = sc.chars[0];
                x.fg = colour_of(sc.fg);
                x.bg = colour_of(sc.bg);
                x.bold = sc.attrs.bold;
                x.blink = sc.attrs.blink;
                x.reverse = sc.attrs.reverse;
            }
        VTermState* state = vterm_obtain_state(vt_);
        VTermPos pos{};
        vterm_state_get_cursorpos(state, &pos);
        s.cursor_row = pos.row;
        s.cursor_col = std::min(pos.col, cols_ - 1);
        s.cursor_visible = cursor_visible_;
        VTermValue v{};
        // The cells don't tell which attributes the next character gets, so these come from the
        // emulator's state.
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
        s.pen.fg = colour_of(v.color);
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
        s.pen.bg = colour_of(v.color);
        vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
        s.pen.bold = v.boolean;
        vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
        s.pen.blink = v.boolean;
        vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
        s.pen.reverse = v.boolean;
        return s;
    }

private:
    // Defaults give -1, palette colours their index, and direct colours 1000 plus the packed
    // value, so that they can't collide with an index: red 1, green 2, blue 3 gives 1000 + 66051 =
    // 67051.
    static int colour_of(const VTermColor& c) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
        return 1000 + (c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
    }

    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
};

// The reference's bytes, replayed from the screen before, must leave the screen after:
// otherwise its count would mean nothing.
std::string checked_reference(const bench::terse_encoder& encoder, const snapshot& before, const snapshot& after,
                              const std::string& step) {
    std::string bytes = encoder.encode(before, after);
    // Opened for appending, because a step can consist of several screens and each adds its
    // encoding to the step's one file.
    if (const char* keep = std::getenv("BENCH_KEEP_OUTPUT"))
        std::ofstream(std::string(keep) + "." + std::to_string(after.cols) + ".reference." + step, std::ios::app) << bytes;
    emulator replay(after.rows, after.cols);
    // The order matters: the paint brings the empty emulator to the screen before, and the
    // encoding only describes the change from there.
    replay.write(encoder.paint(before));
    replay.write(bytes);
    const snapshot got = replay.snap();
    std::string wrong;
    for (int r = 0; r < after.rows && wrong.empty(); ++r)
        for (int c = 0; c < after.cols && wrong.empty(); ++c)
            if (bench::looks_different(got.at(r, c), after.at(r, c)))
                wrong = "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1) + " (" +
                        std::to_string(got.at(r, c).ch) + " " + std::to_string(got.at(r, c).fg) + "/" +
                        std::to_string(got.at(r, c).bg) + " instead of " + std::to_string(after.at(r, c).ch) + " " +
                        std::to_string(after.at(r, c).fg) + "/" + std::to_string(after.at(r, c).bg) + ")";
    if (wrong.empty() && got.cursor_visible != after.cursor_visible) wrong = "cursor visibility";
    // Where a hidden cursor stands can't be seen, so the position counts only while it shows.
    if (wrong.empty() && after.cursor_visible && (got.cursor_row != after.cursor_row || got.cursor_col != after.cursor_col))
        wrong = "cursor position";
    if (!wrong.empty()) {
        if (const char* keep = std::getenv("BENCH_KEEP_OUTPUT")) {
            std::ofstream(std::string(keep) + ".wrong.paint") << encoder.paint(before);
            std::ofstream(std::string(keep) + ".wrong.bytes") << bytes;
        }
        throw std::runtime_error("the reference encoding of '" + step + "' replays wrong at " + wrong);
    }
    return bytes;
}

// ---------------------------------------------------------------- a program on a pty

class session {
public:
    // Starts argv on a new pseudo-terminal and returns at once; the output comes in only while
    // pump runs, directly or through wait_text and settle. The window size goes to forkpty, so the
    // program finds it right from its start.
    session(const std::vector<std::string>& argv, int rows, int cols, const std::vector<std::string>& env,
            const std::string& dir)
        : rows_(rows), screen_(rows, cols) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        // Taken before the fork, so that start-up times include the fork and the loading of the
        // program.
        started = clock_type::now();
        pid = forkpty(&fd_, nullptr, nullptr, &size);
        if (pid < 0) die("forkpty failed");
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            // These two outrank LANG and would undo the UTF-8 locale set below.
            unsetenv("LC_ALL");
            unsetenv("LC_CTYPE");
            setenv("LANG", "C.UTF-8", 1);
            setenv("TERM", bench_term(), 1);
            // The caller's variables come last and win over the ones above. putenv keeps the
            // pointer, which holds because the strings live until execvp replaces the process.
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~session() {
        // After finish has reaped the program its number may be in use by another process, so it
        // gets no signal then. Otherwise the wait after SIGKILL keeps a zombie from staying
        // behind.
        if (pid > 0 && !reaped_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    pid_t pid = -1;
    time_point started;
    time_point last_output;
    // Called with each piece of output as it arrives, after it went into the emulator.
    std::function<void(time_point, std::size_t)> on_output;
    // Called about every millisecond while output is awaited.
    std::function<void()> on_tick;

    void send(std::string_view keys) {
        // A short write is an error too, as a key lost here would later look like a program that
        // doesn't react.
        if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) die("cannot type into the pty");
    }

    // Reads whatever arrives within `ms`; false when the program has gone.
    bool pump(double ms) {
        const time_point until = clock_type::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
        for (;;) {
            // Runs until the time is over even when output keeps coming, so the call takes the
            // full ms unless the program ends.
            const double left = ms_between(clock_type::now(), until);
            if (left < 0) return true;
            pollfd p{fd_, POLLIN, 0};
            // Without a tick the wait is rounded up: 0.4 ms left becomes 1, where rounding down to
            // 0 would spin until the time was over.
            const int timeout = on_tick ? 1 : static_cast<int>(std::ceil(left));
            const int ready = poll(&p, 1, timeout);
            if (on_tick) on_tick();
            if (ready <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;  // EIO: the child closed the terminal
            // Stamped before the emulator gets the bytes, so its own work isn't counted in the
            // latencies.
            last_output = clock_type::now();
            bytes_ += static_cast<std::size_t>(n);
            if (keep_output) output.append(buffer, static_cast<std::size_t>(n));
            screen_.write(buffer, static_cast<std::size_t>(n));
            if (on_output) on_output(last_output, static_cast<std::size_t>(n));
        }
    }

    // Pumps until the screen shows `text`; the time it first did.
    time_point wait_text(std::string_view text, double timeout_ms = 10000) {
        // Text that already shows makes this return at once with the time of the last output read,
        // whatever that was. So a step that is timed has to begin on a screen without the text.
        const time_point until = clock_type::now() + std::chrono::milliseconds(static_cast<long>(timeout_ms));
        while (!shows(text)) {
            if (clock_type::now() > until) die("'" + std::string(text) + "' did not appear:\n" + dump());
            if (!pump_once(until)) die("the program ended before '" + std::string(text) + "' appeared");
        }
        return last_output;
    }

    // Pumps until nothing has come for `quiet_ms`.
    void settle(double quiet_ms = 150, double max_ms = 5000) {
        // Gives up quietly after max_ms, which is what ends it on an animated screen; a caller
        // that needs a certain screen has to wait for its text first.
        const time_point start = clock_type::now();
        time_point quiet_since = start;
        const std::size_t before = bytes_;
        std::size_t seen = before;
        while (ms_between(start, clock_type::now()) < max_ms) {
            pump(10);
            if (bytes_ != seen) {
                seen = bytes_;
                quiet_since = clock_type::now();
            }
            if (ms_between(quiet_since, clock_type::now()) >= quiet_ms) return;
        }
    }

    // The text has to stand within one row; text that runs on over two rows isn't found. Upper and
    // lower case differ.
    bool shows(std::string_view text) const {
        for (int r = 0; r < rows_; ++r)
            if (row_text(r).find(text) != std::string::npos) return true;
        return false;
    }

    std::string row_text(int r) const { return screen_.row_text(r); }

    std::string dump() const {
        std::string all;
        for (int r = 0; r < rows_; ++r) all += row_text(r) + "\n";
        return all;
    }

    snapshot snap() const { return screen_.snap(); }

    std::size_t bytes() const { return bytes_; }
    // Everything written, kept when asked for (BENCH_KEEP_OUTPUT, to look at a step's bytes).
    bool keep_output = std::getenv("BENCH_KEEP_OUTPUT") != nullptr;
    std::string output;

    // Waits for the program to end; its exit status, or -1 after the timeout.
    int finish(double timeout_ms = 3000) {
        const time_point until = clock_type::now() + std::chrono::milliseconds(static_cast<long>(timeout_ms));
        while (clock_type::now() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump(10);
        }
        return -1;
    }

private:
    // At most 5 ms at a time, so that wait_text looks at the screen often; with one long pump it
    // would see the text only after its whole timeout.
    bool pump_once(time_point until) {
        const double left = ms_between(clock_type::now(), until);
        return pump(std::min(left > 0 ? left : 0.0, 5.0));
    }

    int rows_;
    int fd_ = -1;
    emulator screen_;
    std::size_t bytes_ = 0;
    bool reaped_ = false;
};

// ---------------------------------------------------------------- /proc

struct task_counts {
    double cpu_ms = 0;
    long long wakeups = 0;  // times a thread was put on a CPU
};

// Adds up the scheduler's figures of all threads. They count from each thread's start, so a caller
// takes the difference of two readings. A process that is already gone gives 0, as the error code
// keeps the opening of its folder from throwing.
task_counts read_tasks(pid_t pid) {
    task_counts total;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path() / "schedstat");
        long long run_ns = 0, wait_ns = 0, slices = 0;
        // The three numbers are nanoseconds run, nanoseconds waited for a CPU, and times run; the
        // second is read only to reach the third.
        if (in >> run_ns >> wait_ns >> slices) {
            total.cpu_ms += static_cast<double>(run_ns) / 1e6;
            total.wakeups += slices;
        }
    }
    return total;
}

long peak_kib(pid_t pid) {
    // VmHWM is the kernel's record of the largest resident size so far, in kB. strtol skips the
    // blanks after the six characters of the label and stops before the unit; -1 means no such
    // line, for example when the process has ended.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int thread_count(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        (void)entry;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------- statistics and output

double median(std::vector<double> v) {
    // Sorts its own copy. An even number takes the mean of the middle two, so 4, 1, 3, 2 gives
    // 2.5; an empty list gives NAN, which the tables print as nan.
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double maximum(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

std::string fmt(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void heading(const std::string& title) { std::printf("\n%s\n", title.c_str()); }

// ---------------------------------------------------------------- the runs

struct settings {
    std::string build;
    std::string dir;  // private working directory
    std::string program;  // --program PATH: another build of parabolaris (to compare)
    bool short_run = false;
    std::vector<std::string> only;  // --bytes, --idle, --start, --keys, --tones: just those tables
    // No names given means all tables. The names are stored without their dashes, so "--idle" is
    // asked for here as "idle".
    bool wants(const char* table) const { return only.empty() || std::find(only.begin(), only.end(), table) != only.end(); }
    int startups() const { return short_run ? 3 : 25; }
    double idle_ms() const { return short_run ? 1000 : 5000; }
    int latency_repeats() const { return short_run ? 3 : 15; }
    int tone_repeats() const { return short_run ? 2 : 6; }
};

// The texts by which the bench knows where the program is; they have to match its screens letter
// for letter. The capital in box_wait matters: answer_prompt also contains "druk op [Enter]", so
// with a small letter the box's wait would be found while the question is still open.
const char* const root_prompt = "Kies het meest geschikte wortelteken:";
const char* const main_menu = "Kies een mogelijkheid.";
const char* const exercise_menu = "Kies uit de volgende 3 oefeningen:";
const char* const answer_prompt = "Tik een getal in en druk op [Enter]";
const char* const box_wait = "Druk op [Enter]";
const char* const esc = "\x1b";

std::vector<std::string> program(const settings& s) { return {s.program.empty() ? s.build + "/parabolaris" : s.program}; }

// From the start to the main menu; sound on with "J", off with Enter.
void to_main_menu(session& p, bool sound) {
    // Each key goes out only when the screen it belongs to has shown, and mostly after a pause in
    // the output, so that no key reaches an earlier screen. The title is animated and so gets no
    // settle.
    p.wait_text(root_prompt);
    p.settle(100);
    p.send("1");
    p.wait_text("druk op [Enter]");
    p.send("\r");
    p.wait_text("Welkom in dit programma!");
    p.settle(100);
    p.send(sound ? "J" : "\r");
    p.wait_text(main_menu);
    p.settle(150);
}

struct step_bytes {
    std::string name;
    std::size_t bytes = 0, terse = 0, floor = 0;
    std::size_t end = 0;  // offset in the program's output where the step ended
};

// The reference's bytes (checked by replaying them) and the lower bound for one change.
const bench::terse_encoder* reference = nullptr;
struct reference_bytes {
    std::size_t terse = 0, floor = 0;
    reference_bytes& operator+=(const reference_bytes& o) {
        terse += o.terse;
        floor += o.floor;
        return *this;
    }
};
reference_bytes reference_for(const snapshot& before, const snapshot& after, const std::string& step) {
    return {checked_reference(*reference, before, after, step).size(), reference->floor(before, after)};
}

// The screens the program shows during a step, each against the one before: output
// followed by 3 ms of quiet ends one (a frame split across reads comes within microseconds).
class shown_screens {
public:
    // Takes over the session's two hooks: on_output notes that something was drawn, and on_tick,
    // called about every millisecond by pump, closes the screen after the quiet. A session can
    // have only one of these objects at a time. The screen at construction is the first to compare
    // with, so the object has to be made before the keys are sent.
    shown_screens(session& p, std::string name) : p_(p), name_(std::move(name)), last_(p.snap()) {
        p_.on_output = [this](time_point at, std::size_t) {
            pending_ = true;
            last_output_ = at;
        };
        p_.on_tick = [this] {
            if (pending_ && ms_between(last_output_, clock_type::now()) >= 3) close_frame();
        };
    }
    ~shown_screens() {
        // The hooks hold this object's address and the session lives longer, so they must be
        // cleared.
        p_.on_output = nullptr;
        p_.on_tick = nullptr;
    }
    reference_bytes finish() {
        // The last screen may not have had its 3 ms of quiet yet.
        close_frame();
        return ref_;
    }

private:
    void close_frame() {
        if (!pending_) return;
        snapshot now = p_.snap();
        // Each screen in between is charged to the reference too, so a step that draws in stages
        // is compared with a reference that draws the same stages.
        ref_ += reference_for(last_, now, name_);
        last_ = std::move(now);
        pending_ = false;
    }
    session& p_;
    std::string name_;
    snapshot last_;
    reference_bytes ref_;
    bool pending_ = false;
    time_point last_output_;
};

// One step: keys, then until `text` shows and the output stops; its bytes and the references'.
step_bytes measure_step(session& p, const std::string& name, std::string_view keys, const char* text, double quiet = 200) {
    // The start is noted and the screen copied before the keys go out. Without a text to wait for,
    // the quiet alone tells that the step is over.
    const std::size_t start = p.bytes();
    shown_screens screens(p, name);
    if (!keys.empty()) p.send(keys);
    if (text) p.wait_text(text);
    p.settle(quiet);
    const reference_bytes ref = screens.finish();
    return {name, p.bytes() - start, ref.terse, ref.floor, p.bytes()};
}

// A stretch of animation.
step_bytes measure_stream(session& p, const std::string& name, double ms) {
    const std::size_t start = p.bytes();
    shown_screens screens(p, name);
    // An animation may never get quiet, so a fixed time ends this; a screen still open at that
    // moment is closed by finish.
    p.pump(ms);
    const reference_bytes ref = screens.finish();
    return {name, p.bytes() - start, ref.terse, ref.floor, p.bytes()};
}

// The program's screen after its updates must be the one a full repaint draws (asked
// for with a resize signal at the same size), or its byte counts would mean nothing.
void same_as_repaint(session& p, const std::string& step) {
    const snapshot updated = p.snap();
    // The repaint's bytes fall between two steps: each step counts from where the output stood at
    // its own start, so they are charged to none.
    kill(p.pid, SIGWINCH);
    p.settle(150);
    const snapshot repainted = p.snap();
    for (int r = 0; r < updated.rows; ++r)
        for (int c = 0; c < updated.cols; ++c)
            if (bench::looks_different(updated.at(r, c), repainted.at(r, c)))
                die("after '" + step + "' the screen differs from its full repaint at cell " + std::to_string(r + 1) + "," +
                    std::to_string(c + 1));
    if (updated.cursor_visible != repainted.cursor_visible ||
        (updated.cursor_visible && (updated.cursor_row != repainted.cursor_row || updated.cursor_col != repainted.cursor_col)))
        die("after '" + step + "' the cursor differs from its full repaint");
}

std::vector<step_bytes> bytes_per_step(const settings& s, int rows, int cols) {
    // One walk through the program, in which each key relies on the screen that the ones before
    // have reached. The steps are the same for every screen size, as run prints the sizes side by
    // side by index.
    std::vector<step_bytes> steps;
    session p(program(s), rows, cols, {"SDL_AUDIODRIVER=dummy"}, s.dir);
    {
        shown_screens screens(p, "first screen");
        p.wait_text(root_prompt);
        p.settle(200);
        reference_bytes ref = screens.finish();
        // The encoder's start strings are added here alone; the later steps happen on a terminal
        // that is already set up.
        ref.terse += reference->start_strings().size();
        steps.push_back({"first screen", p.bytes(), ref.terse, ref.floor, p.bytes()});
    }
    p.send("1");
    p.wait_text("druk op [Enter]");
    // The title keeps moving, so the cap of 300 ms may end this and not the quiet.
    p.settle(50, 300);
    steps.push_back(measure_stream(p, "1 s of title animation", 1000));
    p.send("\r");
    p.wait_text("Welkom in dit programma!");
    p.settle(150);
    steps.push_back(measure_step(p, "welcome -> main menu", "\r", main_menu));
    same_as_repaint(p, steps.back().name);
    steps.push_back(measure_step(p, "main menu -> exercise menu", "3", exercise_menu));
    same_as_repaint(p, steps.back().name);
    steps.push_back(measure_step(p, "exercise menu -> exercise 3", "3", answer_prompt));
    same_as_repaint(p, steps.back().name);
    steps.push_back(measure_step(p, "one digit typed", "9", nullptr));
    same_as_repaint(p, steps.back().name);
    {
        // Enter on a wrong answer: the box, its wrong tone's second, the wait for Enter.
        const std::size_t start = p.bytes();
        shown_screens screens(p, "feedback box opens");
        p.send("\r");
        p.wait_text("Fout!");
        p.wait_text(box_wait, 5000);
        // The quiet asked for has to be longer than that second: with less than 1000 ms the settle
        // would end early and the marking would be counted in a later step.
        p.settle(1100, 4000);  // a second after the bar the answer is marked
        const reference_bytes ref = screens.finish();
        steps.push_back({"feedback box opens", p.bytes() - start, ref.terse, ref.floor, p.bytes()});
        same_as_repaint(p, "feedback box opens");
    }
    steps.push_back(measure_step(p, "feedback box closes", "\r", answer_prompt));
    same_as_repaint(p, steps.back().name);
    p.send(esc);
    p.wait_text(exercise_menu);
    p.settle(100);
    p.send(esc);
    p.wait_text(main_menu);
    p.settle(100);
    p.send("1");
    p.wait_text("Werking programma");
    p.settle(100);
    p.send("1");
    p.wait_text("WERKING PROGRAMMA");
    p.settle(150);
    steps.push_back(measure_step(p, "page turn", "\x1b[6~", "blz.2"));
    same_as_repaint(p, steps.back().name);
    p.send(esc);
    p.wait_text("Informatie");
    p.settle(100);
    p.send(esc);
    p.wait_text(main_menu);
    p.settle(100);
    p.send("2");
    p.wait_text("Theorie oefenen");
    p.settle(100);
    p.send("2");
    p.settle(300);
    // Eight answers, each confirmed with Enter. The sequence has to be the right one: the line
    // awaited below is the one for a quiz without mistakes.
    for (char key : std::string("12221222")) {
        p.send(std::string(1, key));
        p.settle(150);
        p.send("\r");
        p.settle(150);
    }
    p.wait_text("ALLES GOED!!!", 8000);
    p.settle(50, 700);
    steps.push_back(measure_stream(p, "1 s of the quiz's blinking line", 1000));
    // The index gives each step's name with its first and end offset in the saved output: a step
    // of 40 bytes that ended at 1240 is listed as 1200 and 1240.
    if (p.keep_output) {
        const std::string base = std::string(std::getenv("BENCH_KEEP_OUTPUT")) + "." + std::to_string(cols);
        std::ofstream(base) << p.output;
        std::ofstream index(base + ".steps");
        for (const step_bytes& b : steps) index << b.name << "\t" << b.end - b.bytes << "\t" << b.end << "\n";
    }
    return steps;
}

struct idle_figure {
    std::string name;
    double cpu_ms_per_s = 0, wakeups_per_s = 0;
    int threads = 0;
};

idle_figure idle_of(const std::string& name, pid_t pid, session& p, double ms) {
    // The pump in between keeps the pty drained, so the program doesn't block on a full one. The
    // difference is divided by the time that really passed, which may be a little more than ms: 12
    // wake-ups in 5 s are 2.4 per second.
    const task_counts a = read_tasks(pid);
    const time_point t0 = clock_type::now();
    p.pump(ms);
    const task_counts b = read_tasks(pid);
    const double seconds = ms_between(t0, clock_type::now()) / 1000;
    return {name, (b.cpu_ms - a.cpu_ms) / seconds, static_cast<double>(b.wakeups - a.wakeups) / seconds, thread_count(pid)};
}

std::vector<idle_figure> idle_figures(const settings& s) {
    std::vector<idle_figure> figures;
    // Quiet states are measured from 100 ms after the last tone ended (as heard: the
    // speaker plays 20 ms after the program switches it) and the screen last changed.
    {
        session ref({s.build + "/bench_getch"}, 25, 80, {}, s.dir);
        ref.wait_text("getch");
        ref.pump(300);
        figures.push_back(idle_of("curses program in getch (reference)", ref.pid, ref, s.idle_ms()));
    }
    {
        session p(program(s), 25, 80, {"SDL_AUDIODRIVER=dummy"}, s.dir);
        p.wait_text(root_prompt);
        p.send("1");
        p.wait_text("druk op [Enter]");
        p.pump(300);
        figures.push_back(idle_of("title screen (animation)", p.pid, p, s.idle_ms()));
    }
    for (bool sound : {false, true}) {
        const std::string on = sound ? ", sound on" : ", sound off";
        session p(program(s), 25, 80, {"SDL_AUDIODRIVER=dummy"}, s.dir);
        to_main_menu(p, sound);
        p.send(esc);  // the Esc blip when sound is on: 10 ms after at most the 5 ms escape wait
        p.pump(5 + 10 + 20 + 100);
        figures.push_back(idle_of("main menu" + on, p.pid, p, s.idle_ms()));
        p.send("3");
        p.wait_text(exercise_menu);
        p.send("3");
        p.wait_text(answer_prompt);
        p.send("9\r");
        // The bar shows as the wrong-answer tone is switched off; a second later the answer
        // is marked, and then the box waits for Enter.
        p.wait_text(box_wait, 5000);
        // Outlasts the second until the answer is marked, so that the redraw doesn't fall in the
        // measured time.
        p.settle(1100, 4000);
        figures.push_back(idle_of("feedback box's wait" + on, p.pid, p, s.idle_ms()));
    }
    return figures;
}

struct start_figure {
    std::string name;
    double start_ms = 0;
    long peak = 0;
};

struct start_candidate {
    std::string name;
    std::vector<std::string> argv;
    const char* text;
    std::vector<double> times, peaks;
};

// Runs the programs in turn, so that each sees the same load on the machine; medians.
std::vector<start_figure> starts_of(const settings& s, std::vector<start_candidate> programs) {
    for (int i = 0; i < s.startups(); ++i)
        for (start_candidate& c : programs) {
            session p(c.argv, 25, 80, {}, s.dir);
            const time_point shown = p.wait_text(c.text);
            c.times.push_back(ms_between(p.started, shown));
            // Lets the program finish its start before the peak is read. The reading has to come
            // before the session's end, because the process and its /proc entry go with it.
            p.settle(100, 1000);
            c.peaks.push_back(static_cast<double>(peak_kib(p.pid)));
        }
    std::vector<start_figure> figures;
    for (const start_candidate& c : programs)
        figures.push_back({c.name, median(c.times), static_cast<long>(median(c.peaks))});
    return figures;
}

struct latency_figure {
    std::string name;
    std::vector<double> ms;
};

std::vector<latency_figure> key_latencies(const settings& s) {
    latency_figure esc_key{"Esc (exercise menu -> main menu)", {}}, enter_key{"Enter (answer -> feedback box)", {}},
        digit_key{"digit (typed into the answer)", {}};
    session p(program(s), 25, 80, {"SDL_AUDIODRIVER=dummy"}, s.dir);
    to_main_menu(p, false);
    // Until the first output that changes what the screen shows.
    auto timed = [&](std::string_view keys) {
        // Compares the text of the whole screen, so output that changes only colours or the cursor
        // doesn't end the wait. There is no time limit: use it only with a key that is sure to
        // change a character on the screen.
        const std::string before = p.dump();
        const time_point sent = clock_type::now();
        p.send(keys);
        while (p.dump() == before) p.pump(1);
        return ms_between(sent, p.last_output);
    };
    // Each round goes into the exercise menu and leaves it by Esc. The settles see to it that late
    // output of the previous key isn't taken for the answer to this one.
    for (int i = 0; i < s.latency_repeats(); ++i) {
        p.send("3");
        p.wait_text(exercise_menu);
        p.settle(100);
        esc_key.ms.push_back(timed(esc));
        p.wait_text(main_menu);
        p.settle(100);
    }
    p.send("3");
    p.wait_text(exercise_menu);
    p.send("3");
    p.wait_text(answer_prompt);
    p.settle(150);
    for (int i = 0; i < s.latency_repeats(); ++i) {
        digit_key.ms.push_back(timed("9"));
        p.settle(100);
        enter_key.ms.push_back(timed("\r"));
        p.wait_text(box_wait, 5000);
        p.settle(100);
        p.send("\r");
        p.wait_text(answer_prompt, 5000);
        p.settle(150);
        if (p.shows("Nog een vergelijking")) break;
    }
    return {esc_key, enter_key, digit_key};
}

// ---------------------------------------------------------------- tones

// The disk driver's output, read from a named pipe as it comes: the audio device closes
// after each tone, and the driver would start a file afresh at each opening. It writes a
// buffer, then sleeps for as long as it plays, but through a 4 KiB stdio buffer: the data
// comes in steps. Each step anchors the sample at its end to the time it was seen (to
// within one of the driver's buffers); the samples between are spaced by their anchors.
struct recording {
    std::string path;
    std::vector<std::int16_t> samples;
    // Sample times count from here. measure_tones sets it to the program's start, the zero from
    // which it also counts the screen times.
    time_point origin = clock_type::now();

    void open_pipe() {
        std::filesystem::remove(path);
        if (mkfifo(path.c_str(), 0600) != 0) die("cannot make the pipe for the tones");
        // Without O_NONBLOCK this open would wait for a writer, and the program isn't running yet.
        // Having the reader in place first also means the audio driver's own open doesn't have to
        // wait.
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0) die("cannot read the pipe for the tones");
    }
    ~recording() {
        if (fd_ >= 0) close(fd_);
    }

    void poll_file() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // On a pipe a read gives 0 when nobody has it open for writing and -1 when a writer is
            // there without data. in_session_ makes a closing count once, however often the pipe
            // is read after it.
            if (n == 0 && in_session_) {  // the device was closed: the next data is a new opening
                in_session_ = false;
                ++session_;
            }
            if (n <= 0) return;
            in_session_ = true;
            carry_.append(buffer, static_cast<std::size_t>(n));
            // Samples are two bytes. Of 4097 bytes 2048 samples are taken and the odd byte waits
            // in carry_ for the next read.
            const std::size_t whole = carry_.size() / 2;
            const std::size_t first = samples.size();
            samples.resize(first + whole);
            std::memcpy(samples.data() + first, carry_.data(), whole * 2);
            carry_.erase(0, whole * 2);
            anchors_.push_back({samples.size(), ms_between(origin, clock_type::now()), session_});
        }
    }

    // When each sample played, in ms from `origin`.
    std::vector<double> times() const {
        std::vector<double> at(samples.size(), NAN);
        for (std::size_t i = 0; i < anchors_.size(); ++i) {
            const anchor& a = anchors_[i];
            const bool first_of_session = i == 0 || anchors_[i - 1].session != a.session;
            const std::size_t from = first_of_session ? (i == 0 ? 0 : anchors_[i - 1].end) : anchors_[i - 1].end;
            // The first data of an opening has no anchor before it, so its start is reckoned back
            // from its end at 48 samples per ms: 2048 samples seen at 100 ms began at 57.3 ms. If
            // the next 2048 come at 142 ms, they are spread evenly from 100 to 142 ms.
            const double from_ms = first_of_session ? a.ms - static_cast<double>(a.end - from) / 48.0 : anchors_[i - 1].ms;
            for (std::size_t k = from; k < a.end; ++k)
                at[k] = from_ms + (a.ms - from_ms) * static_cast<double>(k - from) / static_cast<double>(a.end - from);
        }
        return at;
    }

private:
    struct anchor {
        std::size_t end;  // samples up to here were in the file
        double ms;
        int session;
    };
    std::vector<anchor> anchors_;
    int fd_ = -1;
    std::string carry_;  // an odd byte of a sample split between reads
    bool in_session_ = false;
    int session_ = 0;
};

struct tone_heard {
    double start_ms;
    double hz;
    double length_ms;
};

std::vector<tone_heard> tones_in(const recording& r) {
    std::vector<tone_heard> tones;
    constexpr std::size_t gap = 48;  // 1 ms of silence ends a tone
    std::size_t i = 0;
    const auto& s = r.samples;
    const std::vector<double> at = r.times();
    while (i < s.size()) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        // end stays just behind the last sample that isn't 0, so the silence that closes a tone
        // isn't in its length; shorter zero stretches inside it are.
        std::size_t end = i, quiet = 0, first_rise = 0, last_rise = 0, rises = 0;
        for (std::size_t k = i; k < s.size() && quiet < gap; ++k) {
            if (s[k] == 0) {
                ++quiet;
                continue;
            }
            quiet = 0;
            end = k + 1;
            if (k > i && s[k] > 0 && s[k - 1] < 0) {
                if (rises == 0) first_rise = k;
                last_rise = k;
                ++rises;
            }
        }
        // n rises enclose n - 1 periods: five rises, with 320 samples from first to last, give
        // 48000 * 4 / 320 = 600 Hz. With fewer than two there is no period to measure and the
        // result is 0.
        const double hz = rises > 1 ? 48000.0 * static_cast<double>(rises - 1) / static_cast<double>(last_rise - first_rise) : 0;
        tones.push_back({at[i], hz, static_cast<double>(end - i) / 48.0});
        i = end;
    }
    return tones;
}

struct tone_figures {
    std::vector<double> start_latency_ms;  // screen change to the tone's first sample
    struct kind {
        std::string name;
        double nominal_hz, nominal_ms;
        std::vector<double> hz, ms;
    };
    std::vector<kind> kinds;
};

tone_figures measure_tones(const settings& s) {
    recording rec;
    // The order matters: the pipe must exist and have its reader before the program starts its
    // sound on it.
    rec.path = s.dir + "/tones.pipe";
    rec.open_pipe();
    session p(program(s), 25, 80, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + rec.path}, s.dir);
    rec.origin = p.started;
    // Reads the pipe at every tick, about once a millisecond, so that the anchors stay close to
    // the time of arrival and the pipe doesn't fill up. The hook runs only while the session
    // pumps.
    p.on_tick = [&] { rec.poll_file(); };
    to_main_menu(p, true);
    tone_figures f;
    f.kinds = {{"refused key (500 Hz, 20 ms)", 500, 20, {}, {}},
               {"Esc blip (600 Hz, 10 ms)", 600, 10, {}, {}},
               {"wrong answer (300 Hz, 1000 ms)", 300, 1000, {}, {}}};
    std::vector<double> box_shown;
    // A key that the menu refuses and then Esc, each with 150 ms for its tone of 20 or 10 ms to
    // play out; tones that ran together would be heard as one.
    for (int i = 0; i < s.tone_repeats(); ++i) {
        p.send("x");
        p.pump(150);
        p.send(esc);
        p.pump(150);
    }
    p.send("3");
    p.wait_text(exercise_menu);
    p.send("3");
    p.wait_text(answer_prompt);
    p.settle(100);
    for (int i = 0; i < s.tone_repeats(); ++i) {
        p.send("9");
        p.settle(80);
        p.send("\r");
        box_shown.push_back(ms_between(rec.origin, p.wait_text("Fout!")));
        p.wait_text(box_wait, 5000);
        p.send("\r");
        p.wait_text(answer_prompt);
        p.settle(80);
        if (p.shows("Nog een vergelijking")) break;
    }
    p.pump(300);
    rec.poll_file();
    const std::vector<tone_heard> heard = tones_in(rec);
    for (const tone_heard& t : heard) {
        tone_figures::kind* k = nullptr;
        // The nominal pitches lie at least 100 Hz apart, so within 20 Hz at most one kind fits; a
        // tone of 0 Hz fits none.
        for (auto& candidate : f.kinds)
            if (std::abs(t.hz - candidate.nominal_hz) < 20) k = &candidate;
        if (k == nullptr) continue;  // a tone the bench did not ask for
        k->hz.push_back(t.hz);
        k->ms.push_back(t.length_ms);
    }
    // Each box with the wrong-answer tone that starts nearest to it.
    for (double shown : box_shown) {
        const tone_heard* nearest = nullptr;
        for (const tone_heard& t : heard)
            if (std::abs(t.hz - 300) < 20 && (!nearest || std::abs(t.start_ms - shown) < std::abs(nearest->start_ms - shown)))
                nearest = &t;
        // A tone 500 ms or more away isn't taken for this box's, and the box then gives no sample.
        // A negative value means that the tone came before the box.
        if (nearest && std::abs(nearest->start_ms - shown) < 500) f.start_latency_ms.push_back(nearest->start_ms - shown);
    }
    return f;
}

// ---------------------------------------------------------------- the table

int run(const settings& s) {
    std::printf("Parabolaris benchmark%s: each figure beside its reference from the same run\n",
                s.short_run ? " (short)" : "");

    if (s.wants("bytes")) {
    heading("Bytes written per step, against the terse reference encoding (a heuristic) and a true floor");
    const bench::terse_encoder encoder(bench_term());
    // encoder lives only in this block; the pointer is used by the byte measurements and nowhere
    // after them.
    reference = &encoder;
    std::vector<std::vector<step_bytes>> sizes;
    for (auto [rows, cols] : {std::pair{25, 80}, std::pair{60, 200}}) sizes.push_back(bytes_per_step(s, rows, cols));
    std::printf("  %-32s %6s %6s %5s %6s   %6s %6s %5s %6s\n", "step", "80x25", "terse", "ratio", "floor", "200x60", "terse",
                "ratio", "floor");
    // Pairs the two sizes by index, which holds because bytes_per_step adds the same steps in the
    // same order for both.
    for (std::size_t i = 0; i < sizes[0].size(); ++i) {
        std::printf("  %-32s", sizes[0][i].name.c_str());
        for (const auto& size : sizes) {
            const step_bytes& b = size[i];
            std::printf(" %6zu %6zu %5s %6zu  ", b.bytes, b.terse,
                        b.terse ? fmt("%.2f", static_cast<double>(b.bytes) / static_cast<double>(b.terse)).c_str() : "-",
                        b.floor);
        }
        std::printf("\n");
    }

    }
    if (s.wants("idle")) {
    heading("While idle (from /proc: CPU and times a thread ran, per second; threads at the end)");
    std::printf("  %-38s %10s %12s %8s\n", "state", "CPU ms/s", "wake-ups/s", "threads");
    for (const idle_figure& f : idle_figures(s))
        std::printf("  %-38s %10.3f %12.1f %8d\n", f.name.c_str(), f.cpu_ms_per_s, f.wakeups_per_s, f.threads);

    }
    if (s.wants("start")) {
    heading("Start-up to the first screen and peak memory (medians)");
    // A build that links the C++ runtime in has parabolaris on the shared runtime beside it,
    // bound at load time as the package has it.
    std::vector<start_candidate> programs{{"parabolaris", program(s), root_prompt, {}, {}}};
    const std::string packaged = s.build + "/bench_parabolaris_shared";
    if (s.program.empty() && ::access(packaged.c_str(), X_OK) == 0)
        programs.push_back({"parabolaris, shared runtime", {packaged}, root_prompt, {}, {}});
    // The place dialog is about to get in the list, 1 or 2. starts_of keeps the order, so the
    // ratios can be taken against starts[reference]. This local name hides the encoder pointer of
    // the same name.
    const std::size_t reference = programs.size();
    programs.push_back({"dialog --msgbox (reference)", {"dialog", "--msgbox", "Parabolaris start", "8", "40"},
                        "Parabolaris start", {}, {}});
    programs.push_back({"whiptail --msgbox (reference)", {"whiptail", "--msgbox", "Parabolaris start", "8", "40"},
                        "Parabolaris start", {}, {}});
    const std::vector<start_figure> starts = starts_of(s, std::move(programs));
    std::printf("  %-32s %10s %8s %10s %8s\n", "program", "start ms", "x dialog", "peak KiB", "x dialog");
    for (const start_figure& f : starts)
        std::printf("  %-32s %10.1f %8.2f %10ld %8.2f\n", f.name.c_str(), f.start_ms, f.start_ms / starts[reference].start_ms,
                    f.peak, static_cast<double>(f.peak) / static_cast<double>(starts[reference].peak));

    }
    if (s.wants("keys")) {
    heading("Key to screen (ms from the key to the first output that changes the screen)");
    std::printf("  %-38s %8s %8s %6s\n", "key", "median", "max", "runs");
    for (const latency_figure& f : key_latencies(s))
        std::printf("  %-38s %8.1f %8.1f %6zu\n", f.name.c_str(), median(f.ms), maximum(f.ms), f.ms.size());

    }
    if (s.wants("tones")) {
    heading("Tones (SDL disk driver), against their nominal values");
    const tone_figures t = measure_tones(s);
    std::printf("  %-38s %8s %8s %6s\n", "start after its screen change", "median", "max", "runs");
    std::printf("  %-38s %8.1f %8.1f %6zu\n", "wrong answer tone, ms (design: <= 30)", median(t.start_latency_ms),
                maximum(t.start_latency_ms), t.start_latency_ms.size());
    std::printf("  %-38s %9s %9s %9s %9s %5s\n", "tone", "Hz", "worst Hz", "ms", "worst ms", "runs");
    for (const auto& k : t.kinds) {
        // The value farthest from the nominal one, to either side: for 300 the worst of 299, 304
        // and 297 is 304. NAN stands for none yet, and stays when there are no samples.
        auto worst = [](const std::vector<double>& v, double nominal) {
            double w = NAN;
            for (double x : v)
                if (std::isnan(w) || std::abs(x - nominal) > std::abs(w - nominal)) w = x;
            return w;
        };
        std::printf("  %-38s %9.1f %9.1f %9.1f %9.1f %5zu\n", k.name.c_str(), median(k.hz), worst(k.hz, k.nominal_hz),
                    median(k.ms), worst(k.ms, k.nominal_ms), k.ms.size());
    }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUILD_DIR [--short] [--program PATH] [--bytes|--idle|--start|--keys|--tones ...]\n", argv[0]);
        return 2;
    }
    settings s;
    // Made absolute because the programs run in the private folder, where a relative path would no
    // longer lead to the build.
    s.build = std::filesystem::absolute(argv[1]).string();
    for (int i = 2; i < argc; ++i) {
        s.short_run |= std::string(argv[i]) == "--short";
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            s.program = std::filesystem::absolute(argv[++i]).string();
        } else if (arg != "--short") {
            s.only.push_back(arg.substr(2));
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "parabolaris-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    s.dir = pattern;
    // A write to a closed pipe then fails with an error instead of ending the bench before it
    // cleans up.
    signal(SIGPIPE, SIG_IGN);
    int code = 1;
    try {
        // Line by line, so that finished rows show at once when the output goes to a file or pipe.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        code = run(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
    }
    // Reached after a failed run as well, where code has kept its 1.
    std::error_code ignored;
    std::filesystem::remove_all(s.dir, ignored);
    return code;
}
