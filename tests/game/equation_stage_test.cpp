// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "drill/bank_parse.hpp"
#include "drill/equation_bank.hpp"
#include "game/equation_stage.hpp"
#include "game/game_state.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "support/pupil_machine.hpp"

namespace {

// The eleven questions of an equation in the order they are asked.
enum question : int { q_minus_b, q_b2, q_4ac, q_d, q_count, q_root, q_2a, q_n1, q_n2, q_x1, q_x2, question_count };

std::string num(int v) { return std::to_string(v); }

std::string repeat(const std::string& glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}
std::string bar(int n) { return repeat("─", n); }

// n / d as a pupil types it: whole, or with one decimal after a comma (the bank gives halves).
std::string decimal_text(int n, int d) {
    const long tenths = std::lround(10.0 * n / d);
    std::string s = tenths < 0 ? "-" : "";
    s += num(static_cast<int>(std::labs(tenths) / 10));
    if (std::labs(tenths) % 10 != 0) s += "," + num(static_cast<int>(std::labs(tenths) % 10));
    return s;
}

// One equation as the pupil works it out by hand from the screen.
struct worked {
    std::string display;  // UTF-8, as shown after "Gegeven"
    int d = 0;
    std::array<std::string, question_count> answers{};
};

worked work_out(const std::string& cp437_display) {
    worked w;
    w.display = pc::from_cp437(cp437_display);
    const auto e = drill_test::parse_display(cp437_display);
    if (!e) return w;
    const int a = e->a, b = e->b, c = e->c, d = b * b - 4 * a * c;
    const int r = d >= 0 ? static_cast<int>(std::lround(std::sqrt(d))) : 0;
    w.d = d;
    w.answers = {num(-b),     num(b * b),  num(4 * a * c), num(d), d > 0 ? "2" : d == 0 ? "1" : "0",
                 num(r),      num(2 * a),  num(-b - r),    num(-b + r), decimal_text(-b - r, 2 * a),
                 decimal_text(-b + r, 2 * a)};
    return w;
}

// The whole screen at one moment.
struct snapshot {
    std::array<std::uint8_t, pc::video_bytes> cells{};
    std::string text(int col, int row, int length) const {
        std::string bytes;
        for (int i = 0; i < length; ++i) bytes += static_cast<char>(cells[(row - 1) * 160 + (col - 1 + i) * 2]);
        return pc::from_cp437(bytes);
    }
    // The text at an absolute position, as many cells as `expected` has.
    std::string at(int col, int row, const std::string& expected) const {
        return text(col, row, static_cast<int>(pc::to_cp437(expected).size()));
    }
    int attr(int col, int row) const { return cells[(row - 1) * 160 + (col - 1) * 2 + 1]; }
};

snapshot take(const pc::screen_view& view) {
    snapshot s;
    std::copy(view.cells, view.cells + pc::video_bytes, s.cells.begin());
    return s;
}
snapshot take() {
    snapshot s;
    s.cells = pc::video_memory();
    return s;
}

// The working window (11,2)-(66,19): window column c is screen column c + 10, row r is r + 1.
struct piece {
    int col;
    std::string text;
};
// The inside of a working-window row (columns 2 to 55) holding only the given pieces.
std::string window_line(const std::vector<piece>& pieces) {
    std::string line(54, ' ');
    for (const piece& part : pieces) {
        const std::string bytes = pc::to_cp437(part.text);
        line.replace(static_cast<std::size_t>(part.col - 2), bytes.size(), bytes);
    }
    return pc::from_cp437(line.substr(0, 54));
}
std::string window_line(const snapshot& s, int row) { return s.text(12, row + 1, 54); }

using attempt_key = std::tuple<int, int, int>;  // equation (0-3), question, attempt (1-3)

// How the pupil plays and what it saw.
struct pupil : test::attempt_counter {
    std::map<std::pair<int, int>, std::vector<std::string>> wrong;  // texts typed before the right answer
    std::map<attempt_key, unsigned> wait_ms;                         // time taken before typing
    // Before an attempt; true when it typed the keys itself.
    std::function<bool(int equation, int question, int attempt)> at_prompt;
    // At a box after an attempt; true when it typed the keys itself.
    std::function<bool(int equation, int question, int attempt)> at_box;
    // At an equation's summary; false stops the run there (Enter otherwise).
    std::function<bool(int equation)> at_summary;
    bool enter_at_game_over = true;

    int equation = -1;
    bool fresh = true;
    std::vector<worked> equations;
    std::vector<attempt_key> asked;
    std::map<attempt_key, snapshot> prompts, boxes;
    std::map<attempt_key, std::size_t> tones_at_box;
    std::vector<snapshot> summaries;
    std::optional<snapshot> game_over;
    std::uint64_t game_over_ms = 0;

    const worked& current() const { return equations.back(); }
};

// The score on the status line of the question screen (row 17) or the summary (row 15).
int score_on(const snapshot& s, int row) { return std::atoi(s.text(22, row, 6).c_str()); }

class watching_machine : public test::pupil_machine {
public:
    std::function<void(const pc::screen_view&)> on_present;
    void present(const pc::screen_view& view) override {
        pupil_machine::present(view);
        if (on_present) on_present(view);
    }
};

class stage_test : public test::pc_test {
protected:
    void SetUp() override {
        pc_test::SetUp();
        pc::install(&p);
    }
    void restart() {
        p = watching_machine{};
        pc::install(&p);
        reset_program_state();
    }

    // Sets the clock to a whole second of the hour so that the stage's first draw is `row`.
    void start_at_row(int row, int hour = 10) {
        for (int t = 0; t < 3600; ++t) {
            p.set_clock(hour, t / 60, t % 60);
            pc::seed_random_from_clock();
            const equation_group used[1] = {};
            const equation_group g = draw_equation_group(std::span<const equation_group>(used, 0));
            if (pick_row(g) == row) return;
        }
        FAIL() << "no clock reading draws row " << row;
    }

    // A game as the course hands it over: the clock read just now.
    static game_state game(int progress = 4, int errors = 0, int score = 0) {
        game_state g;
        g.game_progress = static_cast<std::int16_t>(progress);
        g.error_count = static_cast<std::int16_t>(errors);
        g.game_score = static_cast<std::int16_t>(score);
        g.game_date = read_game_day();
        g.step_clock = read_game_clock(g);
        g.game_start_clock = g.step_clock;
        return g;
    }

    bool follow(pupil& u) {
        if (p.find("GAME OVER!!").first != 0) {
            u.game_over = take();
            u.game_over_ms = p.now_ms();
            if (!u.enter_at_game_over) return false;
            p.enter();
            return true;
        }
        if (p.text(1, 20, 80).find("Druk op [Enter]") != std::string::npos) {
            u.summaries.push_back(take());
            if (u.at_summary && !u.at_summary(u.equation)) return false;
            p.enter();
            u.question = 0;
            u.attempt = 1;
            u.fresh = true;
            return true;
        }
        const attempt_key last{u.equation, u.last_question, u.last_attempt};
        if (p.text(1, 22, 80).find("Druk op [Enter]") != std::string::npos) {
            u.boxes[last] = take();
            u.tones_at_box[last] = p.tones().size();
            if (u.at_box && u.at_box(u.equation, u.last_question, u.last_attempt)) return true;
            p.enter();
            return true;
        }
        if (!p.last_view().cursor_visible) {
            ADD_FAILURE() << "no answer field:\n" << p.dump();
            return false;
        }
        if (u.fresh) {
            u.fresh = false;
            ++u.equation;
            u.equations.push_back(work_out(pc::to_cp437(p.text(28, 4, 18))));
        }
        const attempt_key now{u.equation, u.question, u.attempt};
        u.asked.push_back(now);
        u.prompts[now] = take();
        if (const auto w = u.wait_ms.find(now); w != u.wait_ms.end()) p.pass_ms(w->second);
        if (u.at_prompt && u.at_prompt(u.equation, u.question, u.attempt)) return true;
        const auto found = u.wrong.find({u.equation, u.question});
        const bool right = found == u.wrong.end() || u.attempt > static_cast<int>(found->second.size());
        p.type(right ? u.current().answers[u.question] : found->second[u.attempt - 1]).enter();
        u.answered(right);
        return true;
    }

    // Plays the stage; true when play_equations returned.
    bool play(pupil& u, game_state& g) {
        p.next = [&] { return follow(u); };
        bool returned = false;
        exit_code = p.run([&] {
            play_equations(g);
            returned = true;
        });
        return returned;
    }

    std::vector<std::pair<unsigned, std::uint64_t>> heard(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        std::vector<std::pair<unsigned, std::uint64_t>> out;
        const auto t = p.tones();
        for (std::size_t i = from; i < t.size() && i < to; ++i) out.emplace_back(t[i].hz, t[i].duration_ms);
        return out;
    }

    watching_machine p;
    int exit_code = -1;
};

using notes = std::vector<std::pair<unsigned, std::uint64_t>>;

notes chirp() {
    notes n;
    for (unsigned i = 1; i <= 10; ++i) n.emplace_back(300 + 7 * i, 10);
    return n;
}
notes falling() { return {{520, 100}, {440, 100}, {360, 100}, {280, 100}, {200, 100}}; }

constexpr int blue_yellow = 0x1E;
constexpr int grey_on_blue = 0x17;
constexpr int light_blue_on_blue = 0x19;
constexpr int red_on_blue = 0x14;
constexpr int black_on_red = 0x40;
constexpr int blinking_yellow_on_blue = 0x9E;

TEST_F(stage_test, a_faultless_stage_fills_the_bar_and_ends_with_the_fanfare) {
    sound_on = 1;
    start_at_row(3);
    pupil u;
    game_state g = game();
    ASSERT_TRUE(play(u, g));
    EXPECT_EQ(escape_pressed, 0);

    // Four equations, one of each kind, 38 questions each right at the first attempt.
    ASSERT_EQ(u.equations.size(), 4u);
    int two = 0, one = 0, none = 0;
    for (const worked& w : u.equations) (w.d > 0 ? two : w.d == 0 ? one : none)++;
    EXPECT_EQ(std::make_tuple(two, one, none), std::make_tuple(2, 1, 1));
    EXPECT_EQ(u.asked.size(), 38u);
    EXPECT_TRUE(u.boxes.empty());
    EXPECT_EQ(g.game_progress, 42);
    EXPECT_EQ(g.error_count, 0);

    // Each summary: its sentence by the kind of equation, the bar growing by the answers.
    ASSERT_EQ(u.summaries.size(), 4u);
    int progress = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(u.equations[i].display);
        const snapshot& s = u.summaries[i];
        const worked& w = u.equations[i];
        if (w.d > 0) {
            const std::string line = " heeft als oplossingen:  x1 = " + w.answers[q_x1] + "  en   x2 = " + w.answers[q_x2];
            EXPECT_EQ(s.at(14, 6, " De vergelijking  " + w.display), " De vergelijking  " + w.display);
            EXPECT_EQ(s.at(14, 9, line), line);
            EXPECT_EQ(s.attr(14, 9), blue_yellow);
            EXPECT_EQ(s.attr(38, 9), 0x1F);  // " x1 = " in white
            EXPECT_EQ(s.attr(32, 6), 0x1F);  // the equation in white
        } else if (w.d == 0) {
            EXPECT_EQ(s.at(14, 9, " heeft als oplossing:    x1 = x2 = " + w.answers[q_x1]),
                      " heeft als oplossing:    x1 = x2 = " + w.answers[q_x1]);
            EXPECT_EQ(s.attr(38, 9), 0x1F);
        } else {
            EXPECT_EQ(s.at(14, 4, "  Van de  vergelijking  " + w.display), "  Van de  vergelijking  " + w.display);
            EXPECT_EQ(s.at(14, 6, "  is de discriminant D kleiner dan nul."), "  is de discriminant D kleiner dan nul.");
            EXPECT_EQ(s.at(14, 9, "  De vergelijking heeft dus geen oplossing."),
                      "  De vergelijking heeft dus geen oplossing.");
        }
        progress += w.d >= 0 ? 11 : 5;
        const int blocks = progress / 2;
        EXPECT_EQ(s.text(27, 15, 33), repeat("█", blocks) + repeat("▒", 21 - blocks) + "  " + repeat("▒", 10));
        EXPECT_EQ(s.attr(27, 15), light_blue_on_blue);
        EXPECT_EQ(s.attr(47, 15), blocks == 21 ? light_blue_on_blue : grey_on_blue);
        EXPECT_EQ(s.attr(50, 15), grey_on_blue);
        const std::string next = i < 3 ? " Druk op [Enter] voor de volgende vergelijking" : "         Druk op [Enter]     ";
        EXPECT_EQ(s.at(i < 3 ? 16 : 19, 20, next), next);
    }
    EXPECT_EQ(score_on(u.summaries[3], 15), g.game_score);

    // A chirp for every answer, then the fanfare of 21 rising notes on the last summary.
    notes expected;
    for (int i = 0; i < 38; ++i)
        for (const auto& n : chirp()) expected.push_back(n);
    for (unsigned i = 1; i <= 21; ++i) expected.emplace_back(200 + 30 * i, 50);
    EXPECT_EQ(heard(), expected);
}

TEST_F(stage_test, points_depend_on_the_attempt_and_the_seconds_taken) {
    start_at_row(1);  // x² + 2x - 3 = 0
    struct timed {
        int q;
        bool wrong_first;
        unsigned before_first_ms;
        unsigned before_second_ms;
        int points;
    };
    // The clock is read in whole seconds; a wrong attempt's box takes 1,5 s.
    const timed cases[] = {
        {q_minus_b, false, 0, 0, 24},    {q_b2, false, 1000, 0, 20},   {q_4ac, false, 2000, 0, 16},
        {q_d, false, 3000, 0, 12},       {q_count, false, 4000, 0, 9 + 25},  // the first-attempt bonus
        {q_root, false, 9000, 0, 9},     {q_2a, true, 0, 500, 2},      {q_n1, true, 0, 1500, 2},
        {q_n2, true, 1000, 1500, 2},     {q_x1, true, 0, 0, 4},        // 1,5 s: one clock second
        {q_x2, false, 500, 0, 20},       // from x,5 to the next whole second
    };
    pupil u;
    for (const timed& c : cases) {
        u.wait_ms[{0, c.q, 1}] = c.before_first_ms;
        if (c.wrong_first) {
            u.wrong[{0, c.q}] = {c.q == q_x1 ? "9" : "99"};
            u.wait_ms[{0, c.q, 2}] = c.before_second_ms;
        }
    }
    u.at_summary = [](int) { return false; };
    game_state g = game(4, 0, 100);
    play(u, g);
    ASSERT_EQ(u.summaries.size(), 1u);

    for (const timed& c : cases) {
        SCOPED_TRACE(c.q);
        const int before = score_on(u.prompts.at({0, c.q, 1}), 17);
        const int after = c.q + 1 < question_count ? score_on(u.prompts.at({0, c.q + 1, 1}), 17)
                                                   : score_on(u.summaries[0], 15);
        EXPECT_EQ(after - before, c.points);
        if (c.wrong_first) {
            EXPECT_EQ(score_on(u.prompts.at({0, c.q, 2}), 17), before);  // a fault earns nothing
        }
    }
    EXPECT_EQ(score_on(u.prompts.at({0, q_minus_b, 1}), 17), 100);
    EXPECT_EQ(g.game_score, 100 + 24 + 20 + 16 + 12 + 34 + 9 + 2 + 2 + 2 + 4 + 20);
}

TEST_F(stage_test, a_right_answer_at_the_third_attempt_earns_nothing_and_the_clock_runs_on) {
    start_at_row(1);
    pupil u;
    u.wrong[{0, q_minus_b}] = {"5", "6"};
    u.at_prompt = [&](int, int q, int) { return q == q_4ac; };
    game_state g = game(4, 0, 0);
    play(u, g);
    // -b at the third attempt: no points, and b² is timed from the start (3 s of boxes): 12.
    EXPECT_EQ(score_on(u.prompts.at({0, q_b2, 1}), 17), 0);
    EXPECT_EQ(score_on(u.prompts.at({0, q_4ac, 1}), 17), 12);
    EXPECT_EQ(g.error_count, 2);
    EXPECT_EQ(g.game_progress, 5);
}

TEST_F(stage_test, a_wrong_first_attempt_shows_the_short_box_and_leaves_the_bar_half_a_block_short) {
    sound_on = 1;
    start_at_row(3);
    pupil u;
    u.wrong[{0, q_minus_b}] = {"7"};
    game_state g = game();
    ASSERT_TRUE(play(u, g));

    // The box beside the working window, its shadow, the input box as prompt bar.
    const snapshot& box = u.boxes.at({0, q_minus_b, 1});
    EXPECT_EQ(box.at(62, 5, "  Fout!"), "  Fout!");
    EXPECT_EQ(box.attr(62, 5), black_on_red);
    EXPECT_EQ(box.at(60, 3, "╔" + repeat("═", 14) + "╗"), "╔" + repeat("═", 14) + "╗");
    EXPECT_EQ(box.attr(76, 8) & 0x7F, 0x08);  // shadow: dark grey on black
    EXPECT_EQ(box.at(22, 22, "     Druk op [Enter]             "), "     Druk op [Enter]             ");
    EXPECT_EQ(box.attr(22, 22), blue_yellow);
    // During the wait the status line already holds the fault.
    EXPECT_EQ(box.at(49, 17, "█▒"), "█▒");
    EXPECT_EQ(box.attr(49, 17), red_on_blue);
    // 300 Hz for half a second with the box, a second's pause before Enter is taken.
    const std::size_t at_box = u.tones_at_box.at({0, q_minus_b, 1});
    EXPECT_EQ(heard(at_box - 1, at_box), (notes{{300, 500}}));

    // The question again, the box gone, the input box's own text back.
    const snapshot& again = u.prompts.at({0, q_minus_b, 2});
    EXPECT_EQ(again.text(57, 4, 24), std::string(9, ' ') + "║" + std::string(14, ' '));
    EXPECT_EQ(again.attr(62, 5), blue_yellow);
    EXPECT_EQ(again.attr(70, 5) & 0x70, 0);
    EXPECT_EQ(window_line(again, 3).substr(0, 52), window_line({{6, "Gegeven"}, {18, u.equations[0].display}}).substr(0, 52));
    EXPECT_EQ(again.at(19, 22, "  Tik een getal in en druk op [Enter]"), "  Tik een getal in en druk op [Enter]");
    EXPECT_EQ(again.attr(37, 13), blinking_yellow_on_blue);
    EXPECT_EQ(again.at(37, 13, "?    "), "?    ");

    EXPECT_EQ(g.error_count, 1);
    EXPECT_EQ(g.game_progress, 41);
    const snapshot& last = u.summaries.back();
    EXPECT_EQ(last.text(27, 15, 33), repeat("█", 20) + "▒" + "  " + "█" + repeat("▒", 9));
    EXPECT_EQ(last.attr(47, 15), light_blue_on_blue);
    EXPECT_EQ(last.attr(50, 15), red_on_blue);
    EXPECT_EQ(last.attr(51, 15), grey_on_blue);
    // No fanfare: the last sound is the chirp of the last answer.
    const notes all = heard();
    ASSERT_GE(all.size(), 10u);
    EXPECT_EQ(notes(all.end() - 10, all.end()), chirp());
}

TEST_F(stage_test, the_number_of_solutions_is_judged_as_text_and_costs_two_faults_per_attempt) {
    struct count_case {
        int row;
        std::vector<std::string> typed;  // wrong attempts
        const char* panel_line;
        const char* label;               // of the count box; empty when right at last
        int faults;
    };
    const count_case cases[] = {
        {1, {"02", "-2"}, "De discriminant  D = 16 > 0  ", "", 4},
        {1, {"1", "3", "0"}, "De discriminant  D = 16 > 0  ", "2 oplossingen", 6},
        {14, {"2", "01", "0"}, "De discriminant  D = 0          ", "1 oplossing", 6},
        {22, {"2", "1", "00"}, "De discriminant  D = -16 < 0  ", "0 oplossingen", 6},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.row);
        restart();
        sound_on = 1;
        start_at_row(c.row);
        pupil u;
        u.wrong[{0, q_count}] = c.typed;
        u.at_prompt = [&](int, int q, int) { return q == q_root; };
        u.at_summary = [](int) { return false; };
        game_state g = game();
        play(u, g);
        EXPECT_EQ(g.error_count, c.faults);

        // The panel over the formula, the answer asked inside its frame.
        const snapshot& panel = u.prompts.at({0, q_count, 1});
        EXPECT_EQ(panel.at(16, 7, c.panel_line), c.panel_line);
        EXPECT_EQ(panel.at(16, 9, "Hoeveel oplossingen heeft de vergelijking?"),
                  "Hoeveel oplossingen heeft de vergelijking?");
        EXPECT_EQ(panel.at(20, 12, "┌" + bar(29) + "┐"), "┌" + bar(29) + "┐");
        EXPECT_EQ(panel.at(20, 13, "│  Aantal oplossingen = ?"), "│  Aantal oplossingen = ?");
        EXPECT_EQ(panel.attr(44, 13), blinking_yellow_on_blue);
        // Wrong attempts 1 and 2: the short box, the faults on the status line two at a time.
        EXPECT_EQ(u.boxes.at({0, q_count, 1}).at(62, 5, "  Fout!"), "  Fout!");
        EXPECT_EQ(u.boxes.at({0, q_count, 1}).at(49, 17, "██▒"), "██▒");
        EXPECT_EQ(u.boxes.at({0, q_count, 2}).at(49, 17, "████▒"), "████▒");
        EXPECT_EQ(u.prompts.at({0, q_count, 2}).at(16, 9, "Hoeveel"), "Hoeveel");

        if (std::string(c.label).empty()) {
            EXPECT_EQ(u.boxes.count({0, q_count, 3}), 0u);
            EXPECT_EQ(g.game_progress, 4 + 4);  // right only at the third attempt
            continue;
        }
        // The third wrong attempt: the count box beside the panel, which is still up.
        const snapshot& box = u.boxes.at({0, q_count, 3});
        EXPECT_EQ(box.at(57, 4, "Fout!"), "Fout!");
        EXPECT_EQ(box.at(57, 5, "De vergelijking heeft "), "De vergelijking heeft ");
        EXPECT_EQ(box.at(57, 6, c.label), c.label);
        EXPECT_EQ(box.attr(57, 6), black_on_red);
        EXPECT_EQ(box.at(16, 9, "Hoeveel"), "Hoeveel");
        EXPECT_EQ(box.at(22, 22, "     Druk op [Enter]          "), "     Druk op [Enter]          ");
        EXPECT_EQ(box.at(49, 17, "██████▒"), "██████▒");
        const std::size_t at_box = u.tones_at_box.at({0, q_count, 3});
        EXPECT_EQ(heard(at_box - 5, at_box), falling());

        if (c.row == 22) {
            // No solutions: the equation ends, the box stands until the summary clears it.
            ASSERT_EQ(u.summaries.size(), 1u);
            EXPECT_EQ(u.prompts.count({0, q_root, 1}), 0u);
            EXPECT_EQ(u.summaries[0].text(55, 4, 26), std::string(11, ' ') + "║" + std::string(14, ' '));
            continue;
        }
        // Afterwards the panel and the box are gone and the formula shows again.
        const snapshot& next = u.prompts.at({0, q_root, 1});
        EXPECT_EQ(next.text(55, 3, 26), std::string(11, ' ') + "║" + std::string(14, ' '));
        EXPECT_EQ(next.text(67, 5, 14), std::string(14, ' '));
        EXPECT_EQ(next.attr(70, 5) & 0x70, 0x00);  // black right of the working window
        EXPECT_EQ(next.attr(60, 5), blue_yellow);
        EXPECT_EQ(next.at(66, 5, "║"), "║");
        EXPECT_EQ(window_line(next, 7).substr(0, 20), window_line({{6, "Bereken"}, {18, "x1,2"}}).substr(0, 20));
        EXPECT_EQ(next.at(19, 22, "  Tik een getal in en druk op [Enter]"), "  Tik een getal in en druk op [Enter]");
    }
}

TEST_F(stage_test, ten_faults_end_the_game_with_game_over_also_when_two_come_at_once) {
    struct over_case {
        std::uint8_t sound;
        int question;
        int faults_after;
    };
    for (const over_case& c : {over_case{1, q_minus_b, 10}, over_case{1, q_count, 11}, over_case{0, q_b2, 10}}) {
        SCOPED_TRACE(c.faults_after);
        restart();
        sound_on = c.sound;
        start_at_row(4);
        pupil u;
        u.wrong[{0, c.question}] = {"99"};
        std::optional<snapshot> blocks;  // the screen just before it turns red
        std::uint64_t answered_ms = 0;
        bool answering = false;
        std::size_t tones_before = 0;
        u.at_prompt = [&](int, int q, int) {
            if (q == c.question) {
                answered_ms = p.now_ms();
                answering = true;
                tones_before = p.tones().size();
            }
            return false;
        };
        // The blocks are drawn one by one between the tones; the eleventh just before the screen turns red.
        p.on_present = [&](const pc::screen_view& view) {
            if (answering && view.cells[(17 - 1) * 160 + (58 - 1) * 2] == 219) blocks = take(view);
        };
        game_state g = game(4, 9);
        ASSERT_TRUE(play(u, g));
        EXPECT_EQ(escape_pressed, 1);
        EXPECT_EQ(g.error_count, c.faults_after);
        EXPECT_TRUE(u.boxes.empty());  // no fault box: the game is over at once
        EXPECT_TRUE(u.summaries.empty());
        EXPECT_EQ(u.asked.back(), (attempt_key{0, c.question, 1}));

        // Red blocks over the fault slots from column 49 of the status line.
        ASSERT_TRUE(blocks.has_value());
        EXPECT_EQ(blocks->text(49, 17, 10), repeat("█", 10));
        for (int col = 49; col <= 58; ++col) EXPECT_EQ(blocks->attr(col, 17), red_on_blue) << col;
        notes expected;
        if (c.sound)
            for (int i = 0; i < 11; ++i)
                for (unsigned hz : {500u, 200u, 300u, 200u}) expected.emplace_back(hz, 50);
        const notes over = heard(tones_before);
        EXPECT_EQ(notes(over.end() - static_cast<long>(std::min(over.size(), expected.size())), over.end()), expected);
        if (!c.sound) {
            EXPECT_TRUE(over.empty());
            EXPECT_GE(u.game_over_ms - answered_ms, 2200u);  // eleven silent 200 ms waits
        }

        // The red screen.
        ASSERT_TRUE(u.game_over.has_value());
        const snapshot& s = *u.game_over;
        EXPECT_EQ(s.at(30, 6, "GAME OVER!!"), "GAME OVER!!");
        EXPECT_EQ(s.attr(30, 6), 0xCE);  // blinking yellow on red
        EXPECT_EQ(s.at(20, 9, "Je hebt 10 fouten gemaakt; dit is het"), "Je hebt 10 fouten gemaakt; dit is het");
        EXPECT_EQ(s.at(20, 10, "het maximale aantal."), "het maximale aantal.");
        EXPECT_EQ(s.at(20, 12, "De volgende keer meer succes!"), "De volgende keer meer succes!");
        EXPECT_EQ(s.at(20, 15, "Druk op [Enter]"), "Druk op [Enter]");
        EXPECT_EQ(s.attr(20, 9), 0x4E);
        EXPECT_EQ(s.attr(11, 2), 0x4E);
        EXPECT_EQ(s.at(11, 2, "╔═"), "╔═");
        EXPECT_EQ(s.attr(5, 5) & 0x70, 0);
        EXPECT_EQ(s.text(17, 22, 30), std::string(30, ' '));  // the input box is gone
    }
}

TEST_F(stage_test, an_equation_with_d_zero_asks_all_eleven_questions) {
    start_at_row(14);  // x² + 2x + 1 = 0
    pupil u;
    u.at_summary = [](int) { return false; };
    game_state g = game();
    play(u, g);
    ASSERT_EQ(u.summaries.size(), 1u);
    EXPECT_EQ(u.asked.size(), 11u);
    EXPECT_TRUE(u.equations[0].display.starts_with(" x² + 2x + 1 = 0"));
    EXPECT_EQ(window_line(u.prompts.at({0, q_root, 1}), 12),
              window_line({{18, "│"}, {21, "√(0) = "}, {30, "?"}, {40, "│"}}));
    EXPECT_EQ(window_line(u.prompts.at({0, q_n1, 1}), 6), window_line({{23, "-2 - 0"}, {42, "-2 + 0"}}));
    EXPECT_EQ(window_line(u.prompts.at({0, q_x2, 1}), 7),
              window_line({{6, "Bereken"}, {17, "x1 =  -1"}, {36, "x2 =  " + bar(7)}}));
    const snapshot& s = u.summaries[0];
    EXPECT_EQ(window_line(s, 8), window_line({{5, "heeft als oplossing:"}, {29, "x1 = x2 = -1"}}));
    EXPECT_EQ(window_line(s, 5), window_line({{5, "De vergelijking   x² + 2x + 1 = 0"}}));
    EXPECT_EQ(g.game_progress, 15);
}

TEST_F(stage_test, solutions_are_judged_in_thousandths) {
    start_at_row(2);  // -2x² - 3x + 2 = 0: x1 = 0,5 and x2 = -2
    pupil u;
    u.wrong[{0, q_x1}] = {"0,51"};
    u.at_summary = [](int) { return false; };
    game_state g = game();
    play(u, g);
    EXPECT_EQ(u.equations[0].answers[q_x1], "0,5");
    EXPECT_EQ(u.boxes.at({0, q_x1, 1}).at(62, 5, "  Fout!"), "  Fout!");
    EXPECT_EQ(u.boxes.count({0, q_x1, 2}), 0u);  // 0,5 right at the second attempt
    EXPECT_EQ(u.prompts.count({0, q_x2, 2}), 0u);  // -2 right at once
    EXPECT_EQ(g.error_count, 1);
    EXPECT_EQ(g.game_progress, 4 + 10);
    EXPECT_EQ(window_line(u.summaries[0], 8),
              window_line({{5, "heeft als oplossingen:  x1 = 0,5  en   x2 = -2"}}));
}

// -2x² - 3x + 2 = 0 answered right: the formula turns into numbers at the right places.
TEST_F(stage_test, the_question_screen_and_the_formula_as_it_fills_in) {
    root_sign = 'V';
    start_at_row(2);
    pupil u;
    u.at_summary = [](int) { return false; };
    game_state g = game();
    play(u, g);
    ASSERT_EQ(u.summaries.size(), 1u);

    const std::vector<piece> frame_top{{18, "┌" + bar(17) + "┐"}}, frame_bottom{{18, "└" + bar(17) + "┘"}};
    const std::vector<piece> wide_top{{18, "┌" + bar(21) + "┐"}}, wide_bottom{{18, "└" + bar(21) + "┘"}};
    const std::vector<piece> full_bar{{6, "Bereken"}, {18, "x1,2"}, {23, "="}, {25, bar(19)}};
    const std::vector<piece> fractions{{6, "Bereken"}, {17, "x1 =  " + bar(7)}, {36, "x2 =  " + bar(7)}};
    struct view {
        int q;
        int row;
        std::vector<piece> pieces;
    };
    const view views[] = {
        {q_minus_b, 3, {{6, "Gegeven"}, {18, "-2x² - 3x + 2 = 0"}}},
        {q_minus_b, 6, {{25, "-b"}, {29, "±"}, {32, "V("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_minus_b, 7, full_bar},
        {q_minus_b, 8, {{34, "2a"}}},
        {q_minus_b, 11, frame_top},
        {q_minus_b, 12, {{18, "│"}, {22, "-b ="}, {27, "?"}, {36, "│"}}},
        {q_minus_b, 13, frame_bottom},
        {q_b2, 6, {{26, "3"}, {29, "±"}, {32, "V("}, {35, "b²"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_b2, 12, {{18, "│"}, {23, "b² ="}, {28, "?"}, {36, "│"}}},
        {q_4ac, 6, {{26, "3"}, {29, "±"}, {32, "V("}, {35, "9"}, {38, "-"}, {40, "4ac"}, {44, ")"}}},
        {q_4ac, 12, {{18, "│"}, {22, "4ac ="}, {28, "?"}, {36, "│"}}},
        // The bracket rewritten with both numbers; the frame wider for the bracketed question.
        {q_d, 6, {{26, "3"}, {29, "±"}, {32, "V("}, {35, "9 - -16 )"}}},
        {q_d, 7, full_bar},
        {q_d, 11, wide_top},
        {q_d, 12, {{18, "│"}, {21, "9 - (-16) ="}, {33, "?"}, {40, "│"}}},
        {q_d, 13, wide_bottom},
        // D in the bracket, the bar shorter, 2a moved left.
        {q_root, 6, {{26, "3"}, {29, "±"}, {32, "V("}, {35, "25 )"}}},
        {q_root, 7, {{6, "Bereken"}, {18, "x1,2"}, {23, "="}, {25, bar(14)}}},
        {q_root, 8, {{30, "2a"}}},
        {q_root, 11, wide_top},
        {q_root, 12, {{18, "│"}, {21, "V(25) ="}, {30, "?"}, {40, "│"}}},
        {q_2a, 6, {{26, "3"}, {29, "±"}, {33, "5"}}},
        {q_2a, 7, {{6, "Bereken"}, {18, "x1,2"}, {23, "="}, {25, bar(11)}}},
        {q_2a, 8, {{29, "2a"}}},
        {q_2a, 12, {{18, "│"}, {22, "2a  ="}, {29, "?"}, {40, "│"}}},
        // Two fractions over 2a = -4.
        {q_n1, 6, {{24, "3 - 5"}, {43, "3 + 5"}}},
        {q_n1, 7, fractions},
        {q_n1, 8, {{25, "-4"}, {44, "-4"}}},
        {q_n1, 12, {{18, "│"}, {20, "3 - 5 ="}, {30, "?"}, {40, "│"}}},
        {q_n2, 6, {{25, "-2"}, {43, "3 + 5"}}},
        {q_n2, 12, {{18, "│"}, {20, "3 + 5 ="}, {30, "?"}, {40, "│"}}},
        // The quotient in its own frame.
        {q_x1, 6, {{25, "-2"}, {45, "8"}}},
        {q_x1, 10, {{10, "┌" + bar(25) + "┐"}}},
        {q_x1, 11, {{10, "│"}, {20, "-2"}, {36, "│"}}},
        {q_x1, 12, {{10, "│"}, {14, "x1 = ─────  =  ?"}, {36, "│"}}},
        {q_x1, 13, {{10, "│"}, {20, "-4"}, {36, "│"}}},
        {q_x1, 14, {{10, "└" + bar(25) + "┘"}}},
        {q_x2, 6, {{45, "8"}}},
        {q_x2, 7, {{6, "Bereken"}, {17, "x1 =  0,5"}, {36, "x2 =  " + bar(7)}}},
        {q_x2, 8, {{44, "-4"}}},
        {q_x2, 11, {{10, "│"}, {21, "8"}, {36, "│"}}},
        {q_x2, 12, {{10, "│"}, {14, "x2 = ─────  =  ?"}, {36, "│"}}},
        {q_x2, 13, {{10, "│"}, {20, "-4"}, {36, "│"}}},
    };
    for (const view& v : views) {
        const snapshot& s = u.prompts.at({0, v.q, 1});
        EXPECT_EQ(window_line(s, v.row), window_line(v.pieces)) << "question " << v.q << ", window row " << v.row;
    }

    // The first screen: black around, the working window and input box yellow on blue.
    const snapshot& first = u.prompts.at({0, q_minus_b, 1});
    EXPECT_EQ(first.at(11, 2, "╔"), "╔");
    EXPECT_EQ(first.at(66, 19, "╝"), "╝");
    EXPECT_EQ(first.at(19, 22, "  Tik een getal in en druk op [Enter] "), "  Tik een getal in en druk op [Enter] ");
    EXPECT_EQ(first.at(17, 21, "╔"), "╔");
    EXPECT_EQ(first.attr(5, 5), 0x0E);
    EXPECT_EQ(first.attr(30, 7), blue_yellow);
    EXPECT_EQ(first.attr(37, 13), blinking_yellow_on_blue);
    // The status line: score, the progress of the formula stage, empty fault slots.
    EXPECT_EQ(window_line(first, 16), window_line({{4, "score = 0"}, {16, "██" + repeat("▒", 19)}, {39, repeat("▒", 10)}}));
    EXPECT_EQ(first.attr(14, 17), blue_yellow);
    EXPECT_EQ(first.attr(26, 17), light_blue_on_blue);
    EXPECT_EQ(first.attr(28, 17), grey_on_blue);
    // Eight right answers on top of the formula stage's 4 half blocks: 6 blocks.
    EXPECT_EQ(u.prompts.at({0, q_n2, 1}).text(26, 17, 21), repeat("█", 6) + repeat("▒", 15));
    EXPECT_EQ(u.prompts.at({0, q_n2, 1}).attr(32, 17), grey_on_blue);
    const snapshot& odd = u.prompts.at({0, q_n1, 1});  // 4 + 7: an odd value ends in a half block
    EXPECT_EQ(odd.text(26, 17, 21), repeat("█", 5) + "▒" + repeat("▒", 15));
    EXPECT_EQ(odd.attr(31, 17), light_blue_on_blue);
    EXPECT_EQ(odd.attr(32, 17), grey_on_blue);
}

TEST_F(stage_test, the_last_attempt_boxes_show_the_right_value) {
    struct text_at {
        int col, row;  // absolute
        std::string text;
    };
    struct value_box {
        int q;
        std::vector<text_at> lines;  // in the box, and the value in the formula beside it
    };
    struct box_case {
        int row;
        std::vector<value_box> boxes;
    };
    const std::string value_prompt = "     Druk op [Enter]         ";
    const box_case cases[] = {
        {1,  // x² + 2x - 3 = 0: the 4ac label keeps c's minus sign right after the x
         {{q_minus_b, {{60, 4, "Fout!"}, {60, 6, "-b = -2"}, {35, 7, "-2 "}, {22, 22, value_prompt}}},
          {q_4ac, {{60, 4, "Fout!"}, {60, 6, "4ac = 4x1x-3 = -12"}, {50, 7, "-12"}, {22, 22, value_prompt}}},
          {q_n1, {{60, 4, "Fout!"}, {60, 6, "-2 - 4 = -6"}, {35, 7, "-6 "}, {22, 22, value_prompt}}}}},
        {2,  // -2x² - 3x + 2 = 0
         {{q_d, {{60, 4, "Fout!"}, {60, 6, "9 - -16 = 25"}, {43, 7, "( 25 )"}, {22, 22, value_prompt}}},
          {q_root, {{60, 4, "Fout!"}, {60, 6, "√ 25 = 5"}, {43, 7, "5 "}, {22, 22, value_prompt}}},
          {q_2a, {{60, 4, "Fout!"}, {60, 6, "2a = 2 x -2 = -4"}, {39, 9, "-4 "}, {22, 22, value_prompt}}}}},
        {2,
         {{q_x1,
           {{62, 3, "Fout!"}, {68, 5, "-2"}, {62, 6, "x1 = ───── = 0,5"}, {68, 7, "-4"}, {27, 8, "x1 =  0,5"},
            {22, 22, "        Druk op [Enter]            "}}}}},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.row);
        restart();
        sound_on = 1;
        start_at_row(c.row);
        pupil u;
        for (const value_box& b : c.boxes) u.wrong[{0, b.q}] = {"99", "98", "97"};
        u.at_summary = [](int) { return false; };
        game_state g = game();
        play(u, g);
        EXPECT_EQ(g.error_count, 3 * static_cast<int>(c.boxes.size()));
        for (const value_box& b : c.boxes) {
            SCOPED_TRACE(b.q);
            const snapshot& s = u.boxes.at({0, b.q, 3});
            for (const text_at& line : b.lines) EXPECT_EQ(s.at(line.col, line.row, line.text), line.text);
            EXPECT_EQ(s.attr(b.lines[0].col, b.lines[0].row), black_on_red);
            const std::size_t at_box = u.tones_at_box.at({0, b.q, 3});
            EXPECT_EQ(heard(at_box - 5, at_box), falling());
            // The next question: the box cleared away, the working window's edge back.
            const snapshot& next = u.prompts.at({0, b.q + 1, 1});
            const int top = b.q == q_x1 ? 2 : 3;
            EXPECT_EQ(next.text(57, top, 24), (top == 2 ? "═════════╗" : std::string(9, ' ') + "║") + std::string(14, ' '));
            EXPECT_EQ(next.text(67, 6, 14), std::string(14, ' '));
            EXPECT_EQ(next.attr(70, 6) & 0x70, 0);
            EXPECT_EQ(next.attr(60, 6), blue_yellow);
        }
    }
}

}  // namespace

namespace {

TEST_F(stage_test, esc_at_an_answer_a_box_or_an_enter_prompt_leaves_at_once) {
    enum class where { answer, short_box, value_box, count_box, summary };
    for (const where w : {where::answer, where::short_box, where::value_box, where::count_box, where::summary}) {
        SCOPED_TRACE(static_cast<int>(w));
        restart();
        start_at_row(w == where::count_box ? 22 : 1);
        pupil u;
        if (w == where::short_box) u.wrong[{0, q_b2}] = {"1"};
        if (w == where::value_box) u.wrong[{0, q_b2}] = {"1", "2", "3"};
        if (w == where::count_box) u.wrong[{0, q_count}] = {"1", "2", "3"};
        u.at_prompt = [&](int, int q, int) {
            if (w != where::answer || q != q_b2) return false;
            p.type("4").esc();  // part of an answer typed, then Esc
            return true;
        };
        u.at_box = [&](int, int q, int attempt) {
            if (w == where::short_box || (attempt == 3 && (q == q_b2 || q == q_count))) {
                p.esc();
                return true;
            }
            return false;
        };
        u.at_summary = [&](int) {
            if (w != where::summary) return true;
            p.esc();
            return false;
        };
        game_state g = game();
        ASSERT_TRUE(play(u, g));
        EXPECT_EQ(escape_pressed, 1);
        // Nothing more was asked after the Esc.
        const attempt_key last = u.asked.back();
        if (w == where::summary) {
            EXPECT_EQ(u.summaries.size(), 1u);
            EXPECT_EQ(std::get<0>(last), 0);
        } else {
            EXPECT_TRUE(u.summaries.empty());
            const int q = w == where::count_box ? q_count : q_b2;
            const int attempt = w == where::answer || w == where::short_box ? 1 : 3;
            EXPECT_EQ(last, (attempt_key{0, q, attempt}));
        }
    }
}

TEST_F(stage_test, an_answer_three_clock_hours_after_the_last_ends_the_program) {
    struct hours_case {
        unsigned wait_ms;
        bool goes_on;
    };
    // From 10:00:00: 12:59:59 is two hours on the clock, 13:00:00 three.
    for (const hours_case c : {hours_case{(3 * 3600 - 1) * 1000u, true}, hours_case{3 * 3600 * 1000u, false}}) {
        SCOPED_TRACE(c.wait_ms);
        restart();
        start_at_row(1, 10);
        p.set_clock(10, 0, 0);
        pupil u;
        u.wait_ms[{0, q_minus_b, 1}] = c.wait_ms;
        u.at_prompt = [&](int, int q, int) { return q == q_b2; };
        bool banner = false;
        p.on_present = [&](const pc::screen_view& view) {
            const snapshot s = take(view);
            for (int row = 1; row <= 25; ++row) banner = banner || s.text(1, row, 80).find("tijd overschreden") != std::string::npos;
        };
        game_state g = game();
        const bool returned = play(u, g);
        EXPECT_FALSE(returned);
        EXPECT_EQ(banner, !c.goes_on);
        if (c.goes_on) {
            EXPECT_EQ(exit_code, -1);  // stopped at the next question
            EXPECT_EQ(score_on(u.prompts.at({0, q_b2, 1}), 17), 9);
        } else {
            EXPECT_EQ(exit_code, 0);
            EXPECT_EQ(u.prompts.count({0, q_b2, 1}), 0u);
        }
    }
}

TEST_F(stage_test, an_answer_just_after_midnight_is_timed_across_it) {
    p.set_clock(23, 59, 58);
    pupil u;
    u.wait_ms[{0, q_minus_b, 1}] = 5000;  // 00:00:03 the next day
    u.wait_ms[{0, q_b2, 1}] = 1000;
    u.at_prompt = [&](int, int q, int) { return q == q_4ac; };
    game_state g = game();
    play(u, g);
    EXPECT_EQ(exit_code, -1);
    EXPECT_EQ(score_on(u.prompts.at({0, q_b2, 1}), 17), 24 - 15);
    EXPECT_EQ(score_on(u.prompts.at({0, q_4ac, 1}), 17), 24 - 15 + 20);
}

}  // namespace

namespace {

TEST_F(stage_test, a_clock_set_back_within_the_hour_earns_no_more_than_a_quick_answer) {
    p.set_clock(10, 30, 0);
    pupil u;
    u.wait_ms[{0, q_minus_b, 1}] = 20000;
    u.at_prompt = [&](int, int q, int) {
        if (q == q_b2) p.set_clock(10, 29, 0);  // a minute back
        return q == q_4ac;
    };
    game_state g = game();
    play(u, g);
    EXPECT_EQ(score_on(u.prompts.at({0, q_b2, 1}), 17), 9);
    EXPECT_EQ(score_on(u.prompts.at({0, q_4ac, 1}), 17), 9 + 24);
}

}  // namespace
