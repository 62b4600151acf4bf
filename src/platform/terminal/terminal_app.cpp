// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_app.hpp"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "platform/record_file.hpp"
#include "platform/terminal/sdl_speaker.hpp"
#include "platform/terminal/terminal_guard.hpp"
#include "platform/terminal/terminal_machine.hpp"
#include "platform/terminal/terminal_screen.hpp"

namespace {

bool utf8_codeset() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The user's locale; when it is not UTF-8 (often just unset), C.UTF-8 for the
// characters, since curses draws blanks for the glyphs otherwise.
bool choose_utf8_locale() {
    std::setlocale(LC_ALL, "");
    if (utf8_codeset()) return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8_codeset()) return true;
    std::setlocale(LC_CTYPE, "");
    return false;
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void restore_then_terminate() {
    term::emergency_restore();
    pc::discard_unfinished_rewrites();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

void restore_at_exit() {
    term::emergency_restore();
    pc::discard_unfinished_rewrites();
}

// Output stopped by Ctrl-S before the program started would block its very first write
// (curses sends the keypad mode as soon as it starts) until Ctrl-Q. Switching IXON off
// resumes it; it goes back on at once, since the shell's modes are saved from here on.
void release_flow_control(int fd) {
    tcflow(fd, TCOON);  // also output stopped with tcflow itself
    termios modes{};
    if (tcgetattr(fd, &modes) != 0 || (modes.c_iflag & IXON) == 0) return;
    termios released = modes;
    released.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(fd, TCSANOW, &released);
    tcsetattr(fd, TCSANOW, &modes);
}

}  // namespace

int run_on_terminal(const std::function<void()>& program) {
    const char* name = program_invocation_short_name;
    if (isatty(STDOUT_FILENO)) release_flow_control(STDOUT_FILENO);
    termios shell_modes{};
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDOUT_FILENO, &shell_modes) != 0) {
        std::fprintf(stderr,
                     "%s: geen terminal gevonden. Start dit programma in een terminalvenster, "
                     "zonder invoer of uitvoer om te leiden.\n",
                     name);
        return 1;
    }
    const bool utf8 = choose_utf8_locale();
    if (!term::install_guard()) {
        std::fprintf(stderr, "%s: de terminal kan niet worden ingesteld (%s).\n", name, std::strerror(errno));
        return 1;
    }
    // Armed before curses starts: a signal while it sets up still gets the modes back.
    term::arm_restore(STDOUT_FILENO, shell_modes);
    term::terminal_screen screen;
    std::string error;
    if (!screen.open(utf8, error)) {
        term::disarm_restore();
        term::remove_guard();
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 1;
    }
    previous_terminate = std::set_terminate(restore_then_terminate);
    std::atexit(restore_at_exit);
    term::capture_stderr();

    // Opens the audio device only when a tone is due.
    term::sdl_speaker speaker;

    term::terminal_machine machine(screen, speaker);
    pc::install(&machine);
    int code = 0;
    std::string report;
    try {
        program();
    } catch (const pc::program_exit& e) {
        code = e.code;
        report = e.report;
    } catch (const std::exception& e) {
        code = 1;
        report = std::string("Onverwachte fout: ") + e.what();
    } catch (...) {
        code = 1;
        report = "Onverwachte fout.";
    }
    speaker.close();
    // The last picture the program drew (its closing clear) is what stays behind on
    // terminals without an alternate screen.
    screen.show({pc::video_memory().data(), 1, 1, false});
    term::disarm_restore();
    screen.close();
    term::remove_guard();
    term::release_stderr();
    pc::install(nullptr);
    // The report is program text, in CP437 like everything the program writes.
    if (!report.empty()) std::fprintf(stderr, "%s\n", pc::from_cp437(report, true).c_str());
    return code;
}
