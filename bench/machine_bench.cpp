// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted test machine's speed: virtual seconds of whole runs per real second. A
// pupil starts the program, switches sound on, works through exercise 3 (or a whole score
// game) answering every exercise question wrong (so every feedback box and wait comes by;
// in the score game it answers from the worked-out solutions), and quits.
//
//   bench_machine [--short]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/score_file.hpp"
#include "platform/pc.hpp"
#include "menu/main_loop.hpp"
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
    int exit_code = -1;  // -2: ended before the run was whole
};

// The answers to a game equation's questions in the order they are asked ("-x² - 3x + 4 = 0").
std::vector<std::string> game_answers(std::string equation) {
    std::string e;
    for (char c : equation)
        if (c != ' ') e += c;
    if (const auto at = e.find("=0"); at != std::string::npos) e.erase(at);
    std::vector<std::string> terms{""};
    for (std::size_t i = 0; i < e.size(); ++i) {
        if ((e[i] == '+' || e[i] == '-') && i > 0) terms.emplace_back();
        if (e[i] != '+') terms.back() += e[i];
    }
    int a = 0, b = 0, c = 0;
    const std::string squared = "x\u00b2";
    auto coefficient = [](const std::string& t) { return t.empty() ? 1 : t == "-" ? -1 : std::stoi(t); };
    for (const std::string& t : terms) {
        if (t.size() >= squared.size() && t.compare(t.size() - squared.size(), squared.size(), squared) == 0)
            a = coefficient(t.substr(0, t.size() - squared.size()));
        else if (!t.empty() && t.back() == 'x')
            b = coefficient(t.substr(0, t.size() - 1));
        else if (!t.empty())
            c = std::stoi(t);
    }
    auto decimal = [](int n, int d) {
        const double v = static_cast<double>(n) / d;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v < 0 ? -v : v);
        std::string out = text;
        if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.erase(out.size() - 2);
        for (char& ch : out)
            if (ch == '.') ch = ',';
        return (v < 0 && out != "0" ? "-" : "") + out;
    };
    const int d = b * b - 4 * a * c;
    std::vector<std::string> answers = {std::to_string(-b), std::to_string(b * b), std::to_string(4 * a * c),
                                        std::to_string(d), d > 0 ? "2" : d == 0 ? "1" : "0"};
    if (d < 0) return answers;
    const int r = static_cast<int>(std::lround(std::sqrt(d)));
    for (const std::string& x : {std::to_string(r), std::to_string(2 * a), std::to_string(-b - r), std::to_string(-b + r),
                                 decimal(-b - r, 2 * a), decimal(-b + r, 2 * a)})
        answers.push_back(x);
    return answers;
}

// game: main-menu choice 4 instead of exercise 3.
result whole_run(bool game) {
    pupil m;
    pc::install(&m);
    reset_program_state();
    bool exercise_done = false, chose_exercise = false;
    int tries = 0;
    std::string equation;  // the game's equation being worked out, and its answers
    std::vector<std::string> answers;
    std::size_t answered = 0;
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
        else if (shows("Wat is je naam?")) m.type("Bank").enter();
        else if (shows("Welke component hoort op de aangegeven")) {
            // Each offered component in turn, counted from the top of the list.
            for (int i = 0; i < tries % 7; ++i) m.press(test::ext::down);
            m.enter();
            ++tries;
        }
        else if (shows("Kies uit het volgende:")) {  // after the game
            m.esc();
            exercise_done = true;
        }
        else if (shows("Nog een vergelijking oplossen? (J/N)")) {
            m.type("N");
            exercise_done = true;
        } else if (shows("Kies uit de volgende 3 oefeningen:")) {
            if (chose_exercise) m.esc();
            else m.type("3");
            chose_exercise = true;
        } else if (shows("Kies een mogelijkheid.")) m.type(exercise_done ? "9" : game ? "4" : "3");
        else if (shows("Druk op [Enter]")) {
            // After an equation's summary the next one is new, even when it reads the same.
            if (shows("heeft als oplossing") || shows("heeft dus geen oplossing")) equation.clear();
            m.enter();
        }
        else if (game && shows("Gegeven") && shows("Tik een getal in")) {
            // The game asks until the answer is right: work the equation out as a pupil would.
            const std::string shown = m.text(28, 4, 18);
            if (shown != equation) {
                equation = shown;
                answers = game_answers(shown);
                answered = 0;
            }
            m.type(answered < answers.size() ? answers[answered++] : "9").enter();
        }
        else {
                m.type("9").enter();
        }
        return true;
    };
    r.exit_code = m.run(run_main_loop);
    if (!exercise_done) r.exit_code = -2;  // ended some other way than through the whole run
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

    create_default_score_file();  // the game writes its score list here

    using clock = std::chrono::steady_clock;
    const double budget_s = short_run ? 0.3 : 3.0;
    std::printf("\nScripted machine (virtual seconds per real second)\n");
    std::printf("  %-38s %10s %8s %6s %13s\n", "run", "virtual s", "keys", "runs", "virtual/real");
    for (bool game : {false, true}) {
        double virtual_s = 0, real_s = 0;
        int runs = 0;
        result last;
        const auto start = clock::now();
        do {
            last = whole_run(game);
            if (last.exit_code != 0) {
                std::fprintf(stderr, "bench_machine: the %s run did not end normally (exit %d after %d keys)\n",
                             game ? "score game" : "exercise-3", last.exit_code, last.keys);
                return 1;
            }
            virtual_s += last.virtual_s;
            ++runs;
            real_s = std::chrono::duration<double>(clock::now() - start).count();
        } while (real_s < budget_s);
        std::printf("  %-38s %10.1f %8d %6d %13.0f\n", game ? "whole score game, sound on" : "whole exercise-3 run, sound on",
                    last.virtual_s, last.keys, runs, virtual_s / real_s);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
