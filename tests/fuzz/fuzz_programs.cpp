// SPDX-License-Identifier: GPL-3.0-or-later
// The whole of both programs on the scripted machine, driven by seeded random keys,
// bursts of keys and steps of virtual time. In the answering mode it also types the
// numbers it reads off the screen, or works out from the equation shown, so that it gets
// past the first questions of every drill. Any run that ends in an unexpected exception,
// that the watchdog stops (no key asked for within bounds of virtual time and drawing),
// that writes off the 80 x 25 screen or shows the cursor off it is a failure: the fuzzer
// prints how to repeat it and exits with 1. Under the sanitizers their reports end it too.
//
//   fuzz_programs [--seconds S] [--seed N] [--mode random|answers|both] [--run-seed R]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/score_file.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "platform/record_file.hpp"
#include "reset/schoonmaker.hpp"
#include "menu/main_loop.hpp"
#include "shell/state.hpp"
#include "support/scripted_machine.hpp"

namespace {

namespace fs = std::filesystem;
using test::ext;

enum class mode { random, answers };
enum class program { parabolaris, schoonmaker };

const char* name_of(mode m) { return m == mode::random ? "random" : "answers"; }
const char* name_of(program p) { return p == program::parabolaris ? "parabolaris" : "schoonmaker"; }

// What went wrong in a run, found while it ran.
struct fuzz_failure {
    std::string what;
};

// --- Reading the screen ---------------------------------------------------------------

std::string screen_row(int row) {
    std::string bytes;
    for (int col = 1; col <= pc::screen_cols; ++col) bytes += static_cast<char>(pc::video_char(col, row));
    return bytes;  // CP437
}

// Whole and decimal numbers as the screen shows them ("-3", "2,5").
std::vector<std::string> numbers_on_screen() {
    std::vector<std::string> found;
    for (int row = 1; row <= pc::screen_rows; ++row) {
        const std::string line = screen_row(row);
        for (std::size_t i = 0; i < line.size();) {
            const bool sign = line[i] == '-' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]));
            if (!sign && !std::isdigit(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) ||
                                       (line[j] == ',' && j + 1 < line.size() &&
                                        std::isdigit(static_cast<unsigned char>(line[j + 1])))))
                ++j;
            found.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return found;
}

struct coefficients {
    long a, b, c;
};

// The first equation "ax² + bx + c = 0" on the screen, in whatever spacing it is drawn.
std::optional<coefficients> equation_on_screen() {
    const char squared = static_cast<char>(253);
    for (int row = 1; row <= pc::screen_rows; ++row) {
        const std::string line = screen_row(row);
        const std::size_t x2 = line.find(std::string("x") + squared);
        const std::size_t equals = line.find("= 0", x2 == std::string::npos ? 0 : x2);
        if (x2 == std::string::npos || equals == std::string::npos) continue;
        // Back to the start of the leading coefficient.
        std::size_t start = x2;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '-')) --start;
        std::string text;
        for (std::size_t i = start; i < equals; ++i)
            if (line[i] != ' ') text += line[i];
        coefficients k{0, 0, 0};
        bool readable = true;
        for (std::size_t i = 0; i < text.size() && readable;) {
            int sign = 1;
            if (text[i] == '+' || text[i] == '-') sign = text[i++] == '-' ? -1 : 1;
            std::size_t j = i;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            const long value = j > i ? std::stol(text.substr(i, j - i)) : 1;
            if (j < text.size() && text[j] == 'x') {
                if (j + 1 < text.size() && text[j + 1] == squared) {
                    k.a += sign * value;
                    j += 2;
                } else {
                    k.b += sign * value;
                    j += 1;
                }
            } else if (j > i) {
                k.c += sign * value;
            } else {
                readable = false;
            }
            i = j;
        }
        if (readable && k.a != 0) return k;
    }
    return std::nullopt;
}

// A decimal as a pupil types it: a comma, at most `places` decimals, no trailing zeros.
std::string decimal(double value, int places) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    for (char& ch : text)
        if (ch == '.') ch = ',';
    if (text == "-0") text = "0";
    return text;
}

// Every value a question about this equation may ask for.
std::vector<std::string> worked_values(const coefficients& k) {
    const long d = k.b * k.b - 4 * k.a * k.c;
    std::vector<std::string> values = {
        std::to_string(k.a),     std::to_string(k.b),         std::to_string(k.c),         std::to_string(-k.b),
        std::to_string(2 * k.a), std::to_string(k.b * k.b),   std::to_string(4 * k.a * k.c), std::to_string(-4 * k.a * k.c),
        std::to_string(d),       std::to_string(d > 0 ? 2 : d == 0 ? 1 : 0),
    };
    if (d >= 0) {
        const double root = std::sqrt(static_cast<double>(d));
        for (int places : {0, 1, 2, 3}) {
            values.push_back(decimal(root, places));
            values.push_back(decimal(-k.b + root, places));
            values.push_back(decimal(-k.b - root, places));
            values.push_back(decimal((-k.b + root) / (2.0 * k.a), places));
            values.push_back(decimal((-k.b - root) / (2.0 * k.a), places));
        }
    }
    return values;
}

// What the question at the cursor asks for, as the text left of the cursor says it: a sum
// to work out ("-3 - 5 =", "36 - (-8) ="), a root ("√(36) ="), or a named value of the
// equation ("-b =", "b² =", "4ac =", "2a =", "x1 = ─── ="). Empty when it cannot tell.
std::vector<std::string> values_asked(const std::string& left, const std::optional<coefficients>& k) {
    const char squared = static_cast<char>(253), root_glyph = static_cast<char>(251), rule = static_cast<char>(196);
    // The question starts after the last frame line or run of blanks wider than two.
    std::string text = left;
    while (!text.empty() && (text.back() == ' ' || text.back() == '=' || text.back() == '?')) text.pop_back();
    for (char frame : {static_cast<char>(186), static_cast<char>(179)}) {
        const std::size_t at = text.rfind(frame);
        if (at != std::string::npos) text = text.substr(at + 1);
    }
    const std::size_t gap = text.rfind("   ");
    if (gap != std::string::npos && text.find_first_not_of(' ', gap) != std::string::npos) text = text.substr(gap);
    std::string compact;
    for (char ch : text)
        if (ch != ' ') compact += ch;
    // A fraction drawn over rules: the name stands before its "=".
    if (const std::size_t eq = compact.find('='); eq != std::string::npos && compact.find(rule) != std::string::npos)
        compact = compact.substr(0, eq);
    else if (!compact.empty() && compact.find('=') != std::string::npos)
        compact = compact.substr(0, compact.rfind('='));

    // A sum of two whole numbers, the second perhaps in brackets.
    std::size_t i = 0;
    const auto number = [&](long& out) {
        const bool bracket = i < compact.size() && compact[i] == '(';
        if (bracket) ++i;
        const std::size_t start = i;
        if (i < compact.size() && (compact[i] == '-' || compact[i] == '+')) ++i;
        while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i]))) ++i;
        if (i == start || !std::isdigit(static_cast<unsigned char>(compact[i - 1]))) return false;
        out = std::stol(compact.substr(start, i - start));
        if (bracket) {
            if (i >= compact.size() || compact[i] != ')') return false;
            ++i;
        }
        return true;
    };
    long lhs = 0, rhs = 0;
    if (number(lhs) && i < compact.size()) {
        const char op = compact[i++];
        if ((op == '+' || op == '-' || op == 'x' || op == '*') && number(rhs) && i == compact.size())
            return {std::to_string(op == '+' ? lhs + rhs : op == '-' ? lhs - rhs : lhs * rhs)};
    }
    // A root of a number.
    if (const std::size_t at = compact.rfind(root_glyph); at != std::string::npos || compact.find('V') == 0) {
        const std::size_t open = compact.find('(', at == std::string::npos ? 0 : at);
        if (open != std::string::npos) {
            const std::string inside = compact.substr(open + 1, compact.find(')', open) - open - 1);
            char* end = nullptr;
            const double n = std::strtod(inside.c_str(), &end);
            if (end != inside.c_str() && n >= 0)
                return {decimal(std::sqrt(n), 0), decimal(std::sqrt(n), 3), decimal(std::sqrt(n), 2)};
        }
    }
    if (!k) return {};
    const long d = k->b * k->b - 4 * k->a * k->c;
    const auto ends_with = [&](const std::string& tail) {
        return compact.size() >= tail.size() && compact.compare(compact.size() - tail.size(), tail.size(), tail) == 0;
    };
    const double root = d >= 0 ? std::sqrt(static_cast<double>(d)) : 0;
    if (ends_with("x1") && d >= 0) return {decimal((-k->b - root) / (2.0 * k->a), 3), decimal((-k->b + root) / (2.0 * k->a), 3)};
    if (ends_with("x2") && d >= 0) return {decimal((-k->b + root) / (2.0 * k->a), 3), decimal((-k->b - root) / (2.0 * k->a), 3)};
    if (ends_with("-b")) return {std::to_string(-k->b)};
    if (ends_with(std::string("b") + squared)) return {std::to_string(k->b * k->b)};
    if (ends_with("4ac")) return {std::to_string(4 * k->a * k->c)};
    if (ends_with("2a")) return {std::to_string(2 * k->a)};
    if (ends_with("D")) return {std::to_string(d)};
    if (compact.find("oplossingen") != std::string::npos) return {std::to_string(d > 0 ? 2 : d == 0 ? 1 : 0)};
    if (ends_with("a")) return {std::to_string(k->a)};
    if (ends_with("b")) return {std::to_string(k->b)};
    if (ends_with("c")) return {std::to_string(k->c)};
    return {};
}

// Exercise 1 asks which component belongs at the marked place of the formula: the keys that
// move the highlight in the list to the right one and choose it. Empty when the screen is
// not that question.
std::vector<ext> compose_keys() {
    if (screen_row(14).find("Welke component hoort op de aangegeven") == std::string::npos) return {};
    // The places of the formula, where the blinking marker stands, and what belongs there.
    struct place {
        int col, row;
        const char* component;
    };
    static constexpr place places[] = {{25, 8, "-b"}, {29, 8, "\xF1"}, {33, 8, "\xFB"}, {37, 8, "b\xFD"},
                                       {41, 8, "-"},  {45, 8, "4ac"},  {34, 10, "2a"}};
    const auto trimmed = [](int col, int row) {
        std::string text;
        for (int c = col; c < col + 3; ++c) text += static_cast<char>(pc::video_char(c, row));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(text.begin());
        return text;
    };
    std::string wanted;
    for (const place& p : places)
        if ((pc::video_attr(p.col, p.row) & 0xF0) == 0xB0) wanted = p.component;
    if (wanted.empty()) return {};
    int highlighted = 0, target = 0, lines = 0;
    for (int n = 1; n <= 7; ++n) {
        const std::string text = trimmed(61, 2 * n + 2);
        if (text.empty()) break;
        lines = n;
        if ((pc::video_attr(61, 2 * n + 2) & 0x70) == 0x70) highlighted = n;
        // The root line shows whichever root sign was chosen.
        if (text == wanted || (wanted == "\xFB" && text == "V")) target = n;
    }
    if (highlighted == 0 || target == 0) return {};
    std::vector<ext> keys(static_cast<std::size_t>((target - highlighted + lines) % lines), ext::down);
    return keys;
}

// --- The machine ------------------------------------------------------------------------

class fuzz_machine : public test::scripted_machine {
public:
    fuzz_machine(std::mt19937_64& random, mode how, std::uint64_t key_budget)
        : random_(random), mode_(how), budget_(key_budget) {
        // Some runs answer everything right (a faultless game and its printout), most now and then not.
        static constexpr int accuracies[] = {80, 90, 97, 100};
        accuracy_ = accuracies[roll(4)];
        test::watchdog_limits limits;
        // Steps of an hour at most pass between keys, and the title animation draws while
        // it waits; anything far beyond is a program that no longer asks for keys.
        limits.quiet_ms = 12ull * 3600 * 1000;
        limits.quiet_presents = 5'000'000;
        limits.run_keys = key_budget + 1000;
        limits.run_ms = 60ull * 24 * 3600 * 1000;
        set_watchdog(limits);
    }

    pc::key_event wait_key() override {
        refill();
        return scripted_machine::wait_key();
    }
    bool key_ready() override {
        refill();
        return scripted_machine::key_ready();
    }
    void present(const pc::screen_view& view) override {
        if (view.cursor_visible && (view.cursor_col < 1 || view.cursor_col > pc::screen_cols || view.cursor_row < 1 ||
                                    view.cursor_row > pc::screen_rows))
            throw fuzz_failure{"cursor shown off the screen at column " + std::to_string(view.cursor_col) + ", row " +
                               std::to_string(view.cursor_row)};
        if (pc::off_screen_writes() != 0)
            throw fuzz_failure{std::to_string(pc::off_screen_writes()) + " writes to cells off the 80 x 25 screen"};
        cursor_visible_ = view.cursor_visible;
        scripted_machine::present(view);
    }

    std::uint64_t generated() const { return generated_; }
    // Answers typed, and of those the ones whose question the fuzzer could read.
    std::uint64_t answers() const { return answers_; }
    std::uint64_t understood() const { return understood_; }
    // The last keys given, as text, for the failure report.
    std::string recent_keys() const {
        std::string out;
        for (const std::string& k : log_) out += k + " ";
        return out;
    }

private:
    int roll(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    // The screen as it was when this batch of keys was made (rows run together, which no
    // searched text spans).
    bool screen_shows(const std::string& text) const { return screen_.find(text) != std::string::npos; }

    void note(std::string key) {
        log_.push_back(std::move(key));
        if (log_.size() > 80) log_.pop_front();
    }
    void give(std::uint8_t ch) {
        key(ch);
        ++generated_;
        note(ch >= 32 && ch < 127 ? std::string(1, static_cast<char>(ch)) : "#" + std::to_string(ch));
    }
    void give(ext k) {
        press(k);
        ++generated_;
        note("ext" + std::to_string(static_cast<int>(k)));
    }
    void give_text(const std::string& text) {
        for (char ch : text) give(static_cast<std::uint8_t>(ch));
    }

    // One key as a restless pupil might press it; Esc and the keys that end a program are
    // rarer in the answering mode, which wants to get deep.
    void random_key() {
        const bool deep = mode_ == mode::answers;
        const int r = roll(1000);
        if (r < 330) give(static_cast<std::uint8_t>('0' + roll(10)));
        else if (r < 420) give(13);
        else if (r < (deep ? 425 : 470)) give(27);
        else if (r < 500) give(8);
        else if (r < 540) give(static_cast<std::uint8_t>("-,.+"[roll(4)]));
        else if (r < 620) give(static_cast<std::uint8_t>("JNjn"[roll(4)]));
        else if (r < 700) give(static_cast<std::uint8_t>(roll(2) ? 'a' + roll(26) : 'A' + roll(26)));
        else if (r < 720) give(' ');
        else if (r < 900) {
            static constexpr ext keys[] = {ext::f1,   ext::up,    ext::down, ext::left, ext::right, ext::pgup,
                                           ext::pgdn, ext::home,  ext::end,  ext::ins,  ext::del,   ext::f2,
                                           ext::f10};
            give(keys[roll(static_cast<int>(std::size(keys)))]);
        } else {
            give(static_cast<std::uint8_t>(roll(256)));
        }
    }

    void time_step() {
        static constexpr std::uint64_t steps[] = {1, 15, 40, 120, 500, 1'500, 5'000, 20'000, 65'000, 600'000, 3'600'000};
        // Rarely three hours, after which the score game's clock guard ends a game (the title
        // animation draws all through such a step, so it is kept rare).
        const std::uint64_t ms = roll(100) == 0 ? 10'800'000 : steps[roll(static_cast<int>(std::size(steps)))];
        pass_ms(ms);
        note("+" + std::to_string(ms) + "ms");
    }

    // A number the screen asks for: worked out from the question at the cursor, read off
    // the screen, worked out from the equation on it, or near one.
    void answer() {
        const auto k = equation_on_screen();
        const pc::screen_view& view = last_view();
        std::string left;
        for (int col = 1; col < view.cursor_col; ++col) left += static_cast<char>(pc::video_char(col, view.cursor_row));
        const std::vector<std::string> asked = values_asked(left, k);
        ++answers_;
        if (!asked.empty()) ++understood_;
        // Mostly the value asked for; now and then something else, for the paths of wrong tries.
        if (!asked.empty() && roll(100) < accuracy_) {
            give_text(asked[static_cast<std::size_t>(roll(static_cast<int>(asked.size())))]);
            give(13);
            return;
        }
        std::vector<std::string> candidates = numbers_on_screen();
        if (k) {
            const std::vector<std::string> worked = worked_values(*k);
            // The worked values weigh more than whatever else stands on the screen.
            for (int i = 0; i < 3; ++i) candidates.insert(candidates.end(), worked.begin(), worked.end());
        }
        for (const char* small : {"0", "1", "2", "-1"}) candidates.push_back(small);
        give_text(candidates[static_cast<std::size_t>(roll(static_cast<int>(candidates.size())))]);
        give(13);
    }

    // Multiple choice (the derivation's steps): a choice found wrong is not made again in
    // this run, a right one is made again, so a run gets further after each GAME OVER.
    static std::string whole_screen() {
        std::string text;
        for (int row = 1; row <= pc::screen_rows; ++row) text += screen_row(row);
        return text;
    }
    void choose() {
        const std::string& question = screen_;
        auto& known = choices_[question];
        std::uint8_t key = 0;
        if (known.right != 0) {
            key = known.right;
        } else {
            std::vector<std::uint8_t> open;
            for (std::uint8_t k : {'1', '2', '3'})
                if (!known.wrong.count(k)) open.push_back(k);
            key = open.empty() ? '1' : open[static_cast<std::size_t>(roll(static_cast<int>(open.size())))];
        }
        pending_question_ = question;
        pending_choice_ = key;
        give(key);
    }
    void learn_from_verdict() {
        if (pending_choice_ == 0) return;
        auto& known = choices_[pending_question_];
        if (screen_shows("is fout!") || screen_shows("GAME OVER")) known.wrong.insert(pending_choice_);
        else if (screen_shows(std::string("Antwoord ") + static_cast<char>(pending_choice_))) known.right = pending_choice_;
        pending_choice_ = 0;
    }

    void refill() {
        if (!script_empty() || generated_ >= budget_) return;
        if (mode_ == mode::answers) screen_ = whole_screen();
        const int r = roll(100);
        if (r < (mode_ == mode::answers ? 3 : 8)) time_step();
        if (mode_ == mode::answers) {
            learn_from_verdict();
            if (!cursor_visible_ && screen_shows("Kies het juiste antwoord") && roll(100) < accuracy_)
                return choose();
            if (cursor_visible_ && roll(100) < (accuracy_ == 100 ? 100 : 75)) return answer();
            if (!cursor_visible_ && screen_shows("Welke component hoort") &&
                roll(100) < accuracy_) {
                for (ext k : compose_keys()) give(k);
                return give(13);
            }
            // A prompt that waits for Enter mostly gets it, so a game is seldom left by chance.
            if (!cursor_visible_ && roll(100) < 50 && screen_shows("[Enter]")) return give(13);
        }
        if (r < 20) {
            // A burst: keys faster than anyone reads the screen.
            for (int n = 2 + roll(20); n > 0; --n) random_key();
        } else {
            random_key();
        }
    }

    std::mt19937_64& random_;
    mode mode_;
    std::uint64_t budget_;
    std::uint64_t generated_ = 0;
    bool cursor_visible_ = false;
    struct choice_memory {
        std::uint8_t right = 0;
        std::set<std::uint8_t> wrong;
    };
    std::map<std::string, choice_memory> choices_;
    std::string screen_;
    std::string pending_question_;
    std::uint8_t pending_choice_ = 0;
    int accuracy_ = 90;  // per cent of answers that are the value asked for
    std::uint64_t answers_ = 0, understood_ = 0;
    std::deque<std::string> log_;
};

// --- Runs -------------------------------------------------------------------------------

struct run_plan {
    std::uint64_t run_seed;
    mode how;
    program which;
};

struct totals {
    std::uint64_t runs = 0, keys = 0, virtual_ms = 0, answers = 0, understood = 0;
    std::map<std::string, std::uint64_t> endings;
    std::map<std::string, std::uint64_t> runs_by;
};

// Shown by the sanitizers' death callback: which run to repeat.
char current_run[256] = "";

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

void name_the_run() {
    const char prefix[] = "\nfuzz: the report above came from the run repeated with ";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    n = write(STDERR_FILENO, current_run, std::strlen(current_run));
    n = write(STDERR_FILENO, "\n", 1);
}

// A sanitizer that aborts (abort_on_error=1) or a crash: say which run it was, then end as before.
void on_crash(int sig) {
    name_the_run();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// The score list as a run finds it: mostly the default list, sometimes missing, short,
// longer than ten records or something else entirely.
void prepare_score_file(std::mt19937_64& random) {
    std::error_code ignored;
    fs::remove_all(score_file_name, ignored);
    const int r = static_cast<int>(random() % 100);
    if (r < 75) {
        write_high_scores(default_high_scores());
    } else if (r < 85) {
        // none
    } else if (r < 90) {
        write_high_scores(default_high_scores());
        fs::resize_file(score_file_name, 258 * 9 + static_cast<std::uintmax_t>(random() % 258));
    } else if (r < 95) {
        write_high_scores(default_high_scores());
        std::ofstream(score_file_name, std::ios::app | std::ios::binary) << std::string(258 * 2, 'x');
    } else {
        fs::create_directory(score_file_name);
    }
}

// One run of one program; returns the failure, if any.
std::optional<std::string> fuzz_run(const run_plan& plan, totals& sums, std::string& report) {
    std::mt19937_64 random(plan.run_seed);
    std::snprintf(current_run, sizeof current_run, "--run-seed %llu --mode %s (%s)",
                  static_cast<unsigned long long>(plan.run_seed), name_of(plan.how), name_of(plan.which));
    const std::uint64_t budget = 200 + random() % 4000;
    fuzz_machine m(random, plan.how, budget);
    pc::install(&m);
    reset_program_state();
    // Any time of day and date, midnight and month ends included; the programs seed from it.
    m.set_clock(static_cast<int>(random() % 24), static_cast<int>(random() % 60), static_cast<int>(random() % 60),
                static_cast<int>(random() % 100));
    m.set_date(2026, 1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
    // A printer that works, none, or one that fails halfway through a printout.
    const int printer = static_cast<int>(random() % 10);
    if (printer < 5) m.printer_ready_state(test::scripted_machine::printer_mode::ready);
    else if (printer < 7) m.printer_fails_after(random() % 3000);

    std::optional<std::string> failure;
    std::string ending;
    try {
        prepare_score_file(random);
        bool stopped = false;
        auto before = test::scripted_machine::set_watchdog_handler(
            [&](const std::string& what, const test::scripted_machine&) {
                failure = "hang: " + what;
                stopped = true;
            });
        const int code = m.run(plan.which == program::parabolaris ? run_main_loop : run_schoonmaker);
        test::scripted_machine::set_watchdog_handler(std::move(before));
        ending = stopped ? "watchdog" : code < 0 ? "keys used up" : "exit " + std::to_string(code);
    } catch (const fuzz_failure& f) {
        failure = f.what;
        ending = "failure";
    } catch (const std::exception& e) {
        failure = std::string("uncaught exception: ") + e.what();
        ending = "exception";
    } catch (...) {
        failure = "uncaught exception of an unknown type";
        ending = "exception";
    }
    if (!failure && pc::off_screen_writes() != 0)
        failure = std::to_string(pc::off_screen_writes()) + " writes to cells off the 80 x 25 screen";

    ++sums.runs;
    sums.keys += m.keys_read();
    sums.virtual_ms += m.now_ms();
    sums.answers += m.answers();
    sums.understood += m.understood();
    ++sums.endings[std::string(name_of(plan.which)) + ": " + ending];
    ++sums.runs_by[std::string(name_of(plan.which)) + " " + name_of(plan.how)];
    if (failure)
        report = "last keys: " + m.recent_keys() + "\n" + m.dump();
    pc::install(nullptr);
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::uint64_t seed = 1;
    std::string which_modes = "both";
    std::optional<std::uint64_t> single_run;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--seconds" && value) seconds = std::atof(argv[++i]);
        else if (arg == "--seed" && value) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--mode" && value) which_modes = argv[++i];
        else if (arg == "--run-seed" && value) single_run = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--seed N] [--mode random|answers|both] [--run-seed R]\n", argv[0]);
            return 2;
        }
    }
    if (which_modes != "both" && which_modes != "random" && which_modes != "answers") {
        std::fprintf(stderr, "fuzz: unknown mode %s\n", which_modes.c_str());
        return 2;
    }
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(name_the_run);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_crash);

    // The score list and everything else the programs write go to a private directory.
    std::string pattern = (fs::temp_directory_path() / "parabolaris-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz: mkdtemp");
        return 2;
    }
    const fs::path home = fs::current_path();
    fs::current_path(pattern);
    pc::set_lock_wait_ms(200);

    totals sums;
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    std::mt19937_64 planner(seed);
    for (std::uint64_t run = 0; single_run ? run < 1 : elapsed() < seconds; ++run) {
        run_plan plan{single_run ? *single_run : planner(), mode::random, program::parabolaris};
        // Mode and program follow from the run's own seed, so --run-seed repeats a run alone.
        std::mt19937_64 pick(plan.run_seed ^ 0x9E3779B97F4A7C15ull);
        const std::uint64_t p = pick();
        plan.how = which_modes == "random" ? mode::random : which_modes == "answers" ? mode::answers
                                                                                     : (p & 1) ? mode::answers : mode::random;
        plan.which = (p >> 1) % 10 == 0 ? program::schoonmaker : program::parabolaris;
        if (single_run && which_modes == "both") plan.how = (p & 1) ? mode::answers : mode::random;
        std::string report;
        if (const auto failure = fuzz_run(plan, sums, report)) {
            std::fprintf(stderr, "fuzz: FAILURE in %s\n  %s\n  repeat: %s --run-seed %llu --mode %s\n%s\n", name_of(plan.which),
                         failure->c_str(), argv[0], static_cast<unsigned long long>(plan.run_seed), name_of(plan.how),
                         report.c_str());
            status = 1;
            break;
        }
    }
    const double took = elapsed();
    if (single_run) std::printf("fuzz: run seed %llu\n", static_cast<unsigned long long>(*single_run));
    std::printf("fuzz: seed %llu, %llu runs, %llu keys in %.1f s (%.0f keys/s), %.1f hours of virtual time\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(sums.runs),
                static_cast<unsigned long long>(sums.keys), took, took > 0 ? static_cast<double>(sums.keys) / took : 0.0,
                static_cast<double>(sums.virtual_ms) / 3.6e6);
    if (sums.answers > 0)
        std::printf("  answers typed: %llu, of which %llu to a question it could read\n",
                    static_cast<unsigned long long>(sums.answers), static_cast<unsigned long long>(sums.understood));
    for (const auto& [what, count] : sums.runs_by) std::printf("  runs of %s: %llu\n", what.c_str(), static_cast<unsigned long long>(count));
    for (const auto& [what, count] : sums.endings) std::printf("  %s: %llu\n", what.c_str(), static_cast<unsigned long long>(count));

    fs::current_path(home);
    std::error_code ignored;
    fs::permissions(pattern, fs::perms::owner_all, ignored);
    fs::remove_all(pattern, ignored);
    if (status == 0) std::printf("fuzz: no failures\n");
    return status;
}
