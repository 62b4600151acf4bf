// The scripted test machine's speed: virtual seconds of whole runs per real second. A
// pupil starts the program, switches sound on, works through exercise 3 answering every
// question wrong three times (so every feedback box and wait comes by), and quits.
//
//   bench_machine [--short]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/pc.hpp"
#include "shell/main_loop.hpp"
#include "shell/state.hpp"
#include "support/scripted_machine.hpp"

namespace {

// Looks at the screen whenever the program wants a key and none is left in the script;
// the title screen only asks whether a key waits.
class pupil : public test::scripted_machine {
public:
    std::function<bool()> next;  // appends keys; false ends the run

    pc::key_event wait_key() override {
        ask();
        return scripted_machine::wait_key();
    }
    bool key_ready() override {
        // Elsewhere the program empties the keyboard buffer this way before it asks.
        if (on_title()) ask();
        return scripted_machine::key_ready();
    }

    bool on_title() const { return text(24, 23, 15) == "druk op [Enter]"; }

private:
    void ask() {
        if (script_empty() && !stopped_ && !next()) stopped_ = true;
    }
    bool stopped_ = false;
};

struct result {
    double virtual_s = 0;
    int keys = 0;
    int exit_code = -1;
};

result exercise_3_run() {
    pupil m;
    pc::install(&m);
    reset_program_state();
    bool exercise_done = false, chose_exercise = false;
    result r;
    m.next = [&] {
        if (++r.keys > 5000) {  // lost: stop rather than loop
            std::fprintf(stderr, "%s", m.dump().c_str());
            return false;
        }
        auto shows = [&](const char* text) { return m.find(text).first != 0; };
        if (shows("Kies het meest geschikte wortelteken:")) m.type("1");
        else if (m.on_title()) m.enter();
        else if (shows("Welkom in dit programma!")) m.type("J");
        else if (shows("Nog een vergelijking oplossen? (J/N)")) {
            m.type("N");
            exercise_done = true;
        } else if (shows("Kies uit de volgende 3 oefeningen:")) {
            if (chose_exercise) m.esc();
            else m.type("3");
            chose_exercise = true;
        } else if (shows("Kies een mogelijkheid.")) m.type(exercise_done ? "9" : "3");
        else if (shows("Druk op [Enter]")) m.enter();
        else {
                m.type("9").enter();
        }
        return true;
    };
    r.exit_code = m.run(run_main_loop);
    r.virtual_s = static_cast<double>(m.now_ms()) / 1000;
    pc::install(nullptr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bool short_run = false;
    for (int i = 1; i < argc; ++i) short_run |= std::string(argv[i]) == "--short";
    // The program may look for its files in the current directory.
    const auto dir = std::filesystem::temp_directory_path() / "parabolaris-bench-machine";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    using clock = std::chrono::steady_clock;
    const double budget_s = short_run ? 0.3 : 3.0;
    double virtual_s = 0, real_s = 0;
    int runs = 0;
    result last;
    const auto start = clock::now();
    do {
        last = exercise_3_run();
        if (last.exit_code != 0) {
            std::fprintf(stderr, "bench_machine: the exercise-3 run did not end normally (exit %d after %d keys)\n",
                         last.exit_code, last.keys);
            return 1;
        }
        virtual_s += last.virtual_s;
        ++runs;
        real_s = std::chrono::duration<double>(clock::now() - start).count();
    } while (real_s < budget_s);
    std::printf("\nScripted machine (virtual seconds per real second)\n");
    std::printf("  %-38s %10s %10s %6s %12s\n", "run", "virtual s", "keys", "runs", "virtual/real");
    std::printf("  %-38s %10.1f %10d %6d %12.0f\n", "whole exercise-3 run, sound on", last.virtual_s, last.keys, runs,
                virtual_s / real_s);
    std::printf("  %-38s %10s\n", "score game run", "not built yet");
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
