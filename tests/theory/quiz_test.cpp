// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"
#include "theory/quiz.hpp"
#include "theory/theory.hpp"

namespace {

using test::tone_segment;

// The key that counts as right for questions 1 to 8.
const std::string right_keys = "12221222";

// The inner window starts at absolute (4, 3).
constexpr int in_col = 3;
// Adding these offsets turns inner window coordinates into screen coordinates: inner (8, 4) is
// screen (11, 6).
constexpr int in_row = 2;

// Tones a run of answers makes, from virtual time t on; t moves past them.
std::vector<tone_segment> answer_tones(const std::string& answers, std::uint64_t& t) {
    // Each answer is compared with the right key at the same index, so answers may hold at most
    // eight characters. From t = 0, "11" gives 500 Hz at 0, 600 Hz at 100 and 250 Hz at 200, and
    // leaves t at 600.
    std::vector<tone_segment> out;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == right_keys[i]) {
            out.push_back({500, t, 100});
            out.push_back({600, t + 100, 100});
            t += 200;
        } else {
            out.push_back({250, t, 400});
            t += 400;
        }
    }
    return out;
}

// Tests queue keys on the scripted machine, run the quiz until it returns or needs a key that is
// not there, and then look at the screen, the tones, the virtual clock and quiz_progress. Leaving
// out the last Enter therefore freezes the quiz on its feedback, while including it leads on to
// the next question or the closing screen.
class quiz_test : public test::pc_test {
protected:
    // Sound and root sign get known values before each test, so a test may change them without
    // affecting the next one.
    void SetUp() override {
        test::pc_test::SetUp();
        sound_on = 1;
        root_sign = root_sign_glyph;
    }

    // Each answer key followed by the Enter of its wait.
    void answer(const std::string& answers) {
        // Keys are only queued here; nothing is read until run_quiz, so more keys can be added
        // after this call.
        for (char a : answers) m.type(std::string(1, a)).enter();
    }

    // Runs the quiz; true when it returned by itself rather than stopping at a key read.
    bool run_quiz() {
        bool returned = false;
        run([&] {
            run_theory_quiz(quiz_progress);
            returned = true;
        });
        return returned;
    }

    // The length counts screen cells, not bytes, which matters for texts with signs such as ² or
    // √.
    std::string in(int col, int row, int length) const { return m.text(in_col + col, in_row + row, length); }
    int fg_in(int col, int row) const { return m.fg(in_col + col, in_row + row); }
    std::uint8_t ch_in(int col, int row) const { return m.ch(in_col + col, in_row + row); }

    // Both bars fill from the left, blue for right and red for wrong, and the remaining cells stay
    // shaded and black. With (2, 1), columns 54 and 55 of row 18 and column 54 of row 19 are
    // solid.
    void expect_gauges(int right, int wrong) const {
        // Fifteen cells from column 47 reach column 61, the last gauge column, so a question or
        // feedback line that is too long shows up here.
        EXPECT_EQ(in(47, 17, 15), "        SCORE  ");  // no other text runs into the gauges' block
        EXPECT_EQ(in(47, 18, 7), "  Goed ");
        EXPECT_EQ(in(47, 19, 7), "  Fout ");
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE("gauge cell " + std::to_string(i + 1));
            EXPECT_EQ(ch_in(54 + i, 18), i < right ? 219 : 177);
            EXPECT_EQ(fg_in(54 + i, 18), i < right ? 1 : 0);
            EXPECT_EQ(ch_in(54 + i, 19), i < wrong ? 219 : 177);
            EXPECT_EQ(fg_in(54 + i, 19), i < wrong ? 4 : 0);
            EXPECT_EQ(m.bg(in_col + 54 + i, in_row + 18), 3);
        }
    }

    // Nothing written left of column 8, so no line wrapped around the inner window.
    void expect_nothing_wrapped() const {
        // Quiz text starts at column 8, so a line that ran past the right edge would continue in
        // these seven columns.
        for (int row = 1; row <= 19; ++row) EXPECT_EQ(in(1, row, 7), "       ") << "row " << row;
    }
};

TEST_F(quiz_test, frame_gauges_and_first_question) {
    // A leftover score from an earlier run must be reset as soon as the quiz starts, before a key
    // is pressed.
    quiz_progress = 5;
    EXPECT_FALSE(run_quiz());
    EXPECT_EQ(quiz_progress, 0);
    EXPECT_EQ(m.text(4, 24, 48), "        [Esc] terug       [Enter] volgende vraag");
    EXPECT_EQ(m.fg(20, 24), 14);
    EXPECT_EQ(m.bg(20, 24), 1);
    EXPECT_EQ(m.bg(1, 1), 1);
    EXPECT_EQ(m.ch(3, 2), 201);
    EXPECT_EQ(m.ch(75, 23), 188);
    EXPECT_EQ(m.attr(3, 2), 0x30);
    EXPECT_EQ(m.attr(74, 22), 0x30);  // the panel is cyan up to its frame
    expect_gauges(0, 0);
    EXPECT_EQ(in(8, 4, 51), "Welke vergelijking is een tweedegraadsvergelijking?");
    EXPECT_EQ(fg_in(8, 4), 0);
    EXPECT_FALSE(m.last_view().cursor_visible);
}

TEST_F(quiz_test, each_question_with_its_answers_and_prompt) {
    // Rows are inner window rows and each text starts at column 8. Question 5 needs its prompt two
    // rows lower because its fractions take three rows per answer.
    struct {
        std::vector<std::pair<int, std::string>> lines;
        int prompt_row;
    } cases[] = {
        {{{4, "Welke vergelijking is een tweedegraadsvergelijking?"},
          {7, "1:   3x² + 2x + 4 = 0"},
          {9, "2:   2x + 2 = 0 "}},
         12},
        {{{4, "De algemene vorm van een tweedegraadsvergelijking is:"},
          {7, "1:  dx² + cx² - bx - a = 0   "},
          {9, "2:  ax² + bx + c = 0     "}},
         12},
        {{{4, "Van de vergelijking  ax² + bx + c = 0  is de"},
          {5, "discriminant gelijk aan  "},
          {7, "1: D = √(b² - 4ac)    "},
          {9, "2: D = b² - 4ac    "}},
         12},
        {{{4, "De grootte van de discriminant D bepaalt "},
          {7, "1: hoe gemakkelijk een vergelijking is op te lossen   "},
          {9, "2: hoeveel oplossingen een tweedegraadsvergelijking heeft "}},
         12},
        {{{3, "Van de vergelijking  ax² + bx + c = 0  is de oplossing "},
          {6, "            -b ± √(b² - 4ac)     "},
          {7, "1:   x1,2 = ───────────────    "},
          {8, "                  2a         "},
          {10, "            -b ± (4ac - b²)  "},
          {11, "2:   x1,2 = ───────────────  "},
          {12, "                  2     "}},
         14},
        {{{4, "Voor de vergelijking  -3x² + 2x - 4 = 0   geldt"},
          {7, "1:  a = -4 ;  b = -3  en  c = 2"},
          {9, "2:  a = -3 ;  b = 2   en  c = -4 "}},
         12},
        {{{4, "Welke van onderstaande beweringen is juist?                "},
          {7, "1:  x = 1 is een oplossing van  x² + x - 6 = 0 "},
          {9, "2:  x = 2 is een oplossing van  x² + x - 6 = 0"}},
         12},
        {{{4, "Welke van onderstaande beweringen is juist?                "},
          {7, "1:  x =  3  is een oplossing van  x² - x - 2 = 0 "},
          {9, "2:  x = -1  is een oplossing van  x² - x - 2 = 0"}},
         12},
    };
    for (int q = 0; q < 8; ++q) {
        SCOPED_TRACE("question " + std::to_string(q + 1));
        // Each pass starts a new quiz and answers its way to the question under test: q = 2 queues
        // "12" with their Enters and stops at question 3.
        answer(right_keys.substr(0, static_cast<std::size_t>(q)));
        EXPECT_FALSE(run_quiz());
        for (const auto& [row, text] : cases[q].lines) {
            // The expected text is UTF-8, where √ takes three bytes but fills one cell, so its
            // length is measured after conversion to CP437.
            EXPECT_EQ(in(8, row, static_cast<int>(pc::to_cp437(text).size())), text) << "row " << row;
            EXPECT_EQ(fg_in(8, row), 0);
        }
        // The prompt spells "antwoord" with a small letter, so it does not match the search for
        // the feedback's "Antwoord" below.
        EXPECT_EQ(in(8, cases[q].prompt_row, 18), "Kies een antwoord.");
        // The previous question's text and feedback are gone.
        EXPECT_EQ(m.find("Antwoord"), std::make_pair(0, 0));
        expect_gauges(q, 0);
        expect_nothing_wrapped();
    }
}

TEST_F(quiz_test, root_sign_v_in_the_answers) {
    // Questions 3 and 5 are checked because their answers contain the root sign; two and four
    // right answers lead to them.
    root_sign = 'V';
    answer("12");
    run_quiz();
    EXPECT_EQ(in(8, 7, 22), "1: D = V(b² - 4ac)    ");
    answer("1222");
    run_quiz();
    EXPECT_EQ(in(8, 6, 33), "            -b ± V(b² - 4ac)     ");
}

TEST_F(quiz_test, feedback_after_right_and_wrong_answers) {
    // The row range says where feedback colour is allowed, first and last row included. The exact
    // list may name just some of those rows; the remaining ones are checked for colour only.
    struct {
        int question;
        bool right;
        int first_row, last_row;
        std::vector<std::pair<int, std::string>> exact;
    } cases[] = {
        {1, true, 12, 15, {{12, "Antwoord 1 is goed!"}, {13, "3x² + 2x + 4 = 0   is een tweedegraadsvergelijking:"}}},
        {1, false, 12, 15, {{12, "Antwoord 2 is fout!"}, {13, "2x + 2 = 0  is een eerstegraadsvergelijking en geen "}}},
        {2, true, 12, 14, {{12, "Antwoord 2 is goed!   "}}},
        {2, false, 12, 14, {{12, "Antwoord 1 is fout!   "}}},
        {3, true, 12, 13, {{12, "Antwoord 2 is goed!   "}, {13, "De discriminant D = b² - 4ac . "}}},
        {3, false, 12, 13, {{12, "Antwoord 1 is fout!   "}, {13, "De discriminant D = b² - 4ac ."}}},
        {4, true, 11, 16, {{11, "Antwoord 2 is goed!               "}}},
        {4, false, 11, 16, {{11, "Antwoord 1 is fout!  "}}},
        {5, true, 13, 17, {{13, "Antwoord 1 is goed!"}}},
        {5, false, 13, 17,
         {{13, "Antwoord 2 is fout! "}, {14, "Antwoord 1 is de oplossing volgens de abc-formule."}}},
        {6, true, 12, 13, {{12, "Antwoord 2 is goed! "}}},
        {6, false, 12, 14, {{12, "Antwoord 1 is fout! "}, {14, "vergelijking:  ax² + bx + c = 0 ."}}},
        {7, true, 11, 12, {{11, "Antwoord 2 is goed!"}, {12, "x = 2 invullen →  2² + 2 - 6 = 0 "}}},
        {7, false, 12, 15,
         {{12, "Antwoord 1 is fout!    "},
          {13, "x = 1 invullen in de vergelijking geeft namelijk: "},
          {14, "1² + 1 - 6 = -4  "},
          {15, "x = 2 is wel een oplossing:  2² + 2 - 6 = 0  "}}},
        {8, true, 12, 14,
         {{12, "Antwoord 2 is goed!     "}, {13, "x = -1 is een oplossing: (-1)² - (-1) - 2 = 0  "}}},
        {8, false, 12, 15,
         {{12, "Antwoord 1 is fout!         "},
          {13, "x = 3 invullen in de vergelijking geeft:       "},
          {14, "3² - 3 - 2 = 4  "},
          {15, "x = -1 is wel een oplossing: (-1)² - (-1) - 2 = 0 "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("question " + std::to_string(c.question) + (c.right ? " right" : " wrong"));
        const auto q = static_cast<std::size_t>(c.question - 1);
        // There are two answer keys, so the wrong one is simply the other.
        const char right = right_keys[q];
        const char key = c.right ? right : (right == '1' ? '2' : '1');
        // Earlier questions get their Enter but the tested one does not, which leaves its feedback
        // on the screen.
        answer(right_keys.substr(0, q));
        m.type(std::string(1, key));
        EXPECT_FALSE(run_quiz());  // stopped at the Enter wait
        // A right answer counts at the key press, before Enter: at question 5 the progress is 5
        // after a right answer and 4 after a wrong one.
        EXPECT_EQ(quiz_progress, static_cast<std::uint16_t>(q + (c.right ? 1 : 0)));
        for (const auto& [row, text] : c.exact)
            EXPECT_EQ(in(8, row, static_cast<int>(pc::to_cp437(text).size())), text) << "row " << row;
        // Feedback lines in their colour and nowhere else; the question above stays black.
        const int colour = c.right ? 1 : 4;
        // From row 17 on, columns 47 and up belong to the gauges, which have their own colours, so
        // the scan stops at 46 there.
        for (int row = 1; row <= 19; ++row) {
            const int last_col = row >= 17 ? 46 : 68;
            for (int col = 1; col <= last_col; ++col) {
                // The colour of a blank cell can't be seen, so only cells with a character are
                // judged.
                if (ch_in(col, row) == ' ') continue;
                const bool feedback = row >= c.first_row && row <= c.last_row;
                EXPECT_EQ(fg_in(col, row), feedback ? colour : 0) << "(" << col << ", " << row << ")";
            }
        }
        // The colour scan skips blanks and would also pass on an empty panel, so this makes sure
        // that feedback was written.
        EXPECT_NE(in(8, c.first_row, 19), std::string(19, ' '));
        EXPECT_EQ(m.find("Kies"), std::make_pair(0, 0));  // the prompt is overwritten
        expect_gauges(static_cast<int>(q), 0);            // still the counts before this answer
        expect_nothing_wrapped();
        // Tones of earlier answers and earlier cases may come first in the recording, so only its
        // tail is compared: two tones for a right answer, one for a wrong one.
        const auto heard = c.right ? std::vector<unsigned>{500, 600} : std::vector<unsigned>{250};
        const auto all = m.tone_frequencies();
        // Without this the subtraction below could step before the start of the vector.
        ASSERT_GE(all.size(), heard.size());
        EXPECT_EQ(std::vector<unsigned>(all.end() - static_cast<long>(heard.size()), all.end()), heard);
    }
}

TEST_F(quiz_test, gauges_show_the_counts_before_the_current_answer) {
    // Right, wrong, right: question 4 shows 2 and 1, also after its own answer.
    answer("112");
    EXPECT_FALSE(run_quiz());
    expect_gauges(2, 1);
    // The same three answers again, now with question 4 answered right but not yet confirmed:
    // progress has moved on, the gauges have not.
    answer("112");
    m.type("2");
    EXPECT_FALSE(run_quiz());
    expect_gauges(2, 1);
    // With the Enter added, question 5 is drawn and the fourth answer appears in the gauge.
    answer("1122");
    EXPECT_FALSE(run_quiz());
    expect_gauges(3, 1);
}

TEST_F(quiz_test, closing_rating_by_the_number_of_right_answers) {
    // The scores lie on both sides of the change in rating: 3 and lower is red, 6 and higher is
    // blue. One right answer needs the singular "vraag". All eight right has its own closing and
    // its own test.
    struct {
        std::string answers;
        int count;
        std::string sentence;
        int colour;
    } cases[] = {
        {"11111111", 2, "Je hebt 2 vragen goed beantwoord.", 4},
        {"22222222", 6, "Je hebt 6 vragen goed beantwoord.", 1},
        {"12221221", 7, "Je hebt 7 vragen goed beantwoord.", 1},
        {"12111111", 3, "Je hebt 3 vragen goed beantwoord.", 4},
        {"11112111", 1, "Je hebt 1 vraag goed beantwoord.     ", 4},
        {"21112111", 0, "Je hebt 0 vragen goed beantwoord.", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        pc::install(&m);
        // The recording is emptied and the clock read first, so the tones and the elapsed time
        // below belong to this run alone.
        m.clear_recordings();
        const std::uint64_t start = m.now_ms();
        answer(c.answers);
        EXPECT_FALSE(run_quiz());  // stopped at the closing key read
        EXPECT_EQ(quiz_progress, c.count);
        EXPECT_EQ(m.text(4, 24, 46), "                  Druk op een toets           ");
        EXPECT_EQ(m.ch(3, 2), 201);
        EXPECT_EQ(m.ch(75, 23), 188);
        // The same black-on-cyan panel as at the questions, frame included, cyan up to the frame.
        for (auto [col, row] : {std::pair{3, 2}, {75, 23}, {3, 12}, {74, 10}, {40, 22}, {74, 22}})
            EXPECT_EQ(m.attr(col, row), 0x30) << "(" << col << ", " << row << ")";
        EXPECT_EQ(in(8, 5, static_cast<int>(c.sentence.size())), c.sentence);
        EXPECT_EQ(fg_in(8, 5), c.colour);
        EXPECT_EQ(m.find("Kies"), std::make_pair(0, 0));
        // Unlike at the questions, the last answer is now included, so the two bars add up to
        // eight.
        expect_gauges(c.count, 8 - c.count);

        // The expected timeline is built by moving t past each tone and pause. For "11111111" that
        // is 2 x 200 + 6 x 400 = 2800 ms of answers and 1800 ms of closing, 4600 ms after start.
        std::uint64_t t = start;
        auto expected = answer_tones(c.answers, t);
        // Six or more right earns one high tone: "22222222" takes 6 x 200 + 2 x 400 = 2000 ms, so
        // the 800 Hz tone starts 2000 ms after start.
        if (c.count >= 6) {
            expected.push_back({800, t, 400});
            t += 400;
        } else {
            // Two low tones, each followed by 300 ms of silence, before the key is read.
            expected.push_back({250, t, 600});
            expected.push_back({250, t + 900, 600});
            t += 1800;
        }
        EXPECT_EQ(m.tones(), expected);
        // An exact match shows that the quiz does no waiting beyond the tones and pauses listed.
        EXPECT_EQ(m.now_ms(), t);

        // Any key ends it and clears the window.
        pc::install(&m);
        // The first run stopped at the closing key read, so the whole quiz is played again, this
        // time with a key to end it.
        answer(c.answers);
        m.type("x");
        EXPECT_TRUE(run_quiz());
        EXPECT_EQ(m.keys_left(), 0u);
        EXPECT_EQ(m.find("Je hebt"), std::make_pair(0, 0));
    }
}

TEST_F(quiz_test, waits_are_kept_with_sound_off) {
    sound_on = 0;
    // The total below must equal the time with sound on, so silence may drop the tones but not
    // their duration.
    answer("11111111");
    EXPECT_FALSE(run_quiz());
    EXPECT_TRUE(m.tones().empty());
    // 2 right answers of 200 ms, 6 wrong of 400 ms, then 2 x (600 + 300) ms.
    EXPECT_EQ(m.now_ms(), 2 * 200u + 6 * 400u + 1800u);
    EXPECT_EQ(quiz_progress, 2);
}

// Sees the screen at every wait of the program.
class watching_machine : public test::scripted_machine {
public:
    // May be left empty, in which case the machine behaves like its base class.
    std::function<void(unsigned)> on_sleep;
    // The callback runs before the base class performs the wait, so it sees the screen and the
    // clock as they are when the wait begins.
    void sleep_ms(unsigned ms) override {
        if (on_sleep) on_sleep(ms);
        test::scripted_machine::sleep_ms(ms);
    }
};

TEST_F(quiz_test, all_right_animates_the_gauge_and_blinks_until_a_key) {
    // Both passes expect the same waits and screens; only the recorded tones may differ.
    for (std::uint8_t sound : {1, 0}) {
        SCOPED_TRACE("sound " + std::to_string(sound));
        watching_machine w;
        pc::install(&w);
        sound_on = sound;
        // What the closing screen showed at the start of one wait: its length, the gauge for right
        // answers, the blinking line and the sentence below it.
        struct seen {
            unsigned ms;
            std::string goed, blink, sentence;
            int blink_fg, sentence_fg;
        };
        std::vector<seen> waits;
        std::uint64_t closing_start = 0;
        // Waits during the questions are skipped by looking for the closing footer. The first wait
        // that passes fixes closing_start, the zero point for the rising tones.
        w.on_sleep = [&](unsigned ms) {
            if (w.find("Druk op een toets") == std::make_pair(0, 0)) return;
            if (waits.empty()) closing_start = w.now_ms();
            waits.push_back({ms, w.text(in_col + 54, in_row + 18, 8), w.text(in_col + 8, in_row + 6, 14),
                             w.text(in_col + 8, in_row + 9, 36), w.fg(in_col + 8, in_row + 6),
                             w.fg(in_col + 8, in_row + 9)});
        };
        for (char a : right_keys) w.type(std::string(1, a)).enter();
        // The gauge takes 8 x 110 = 880 ms and one blink 400 + 200 = 600 ms, so the second blink
        // starts at 1480. A key at 1500 falls within it, and that blink is still completed.
        w.pass_ms(1500).type("x");
        bool returned = false;
        w.run([&] {
            run_theory_quiz(quiz_progress);
            returned = true;
        });
        EXPECT_TRUE(returned);
        EXPECT_EQ(w.keys_left(), 0u);  // the plain read took the key that stopped the blinking
        EXPECT_EQ(quiz_progress, 8);

        // One more blue block every 110 ms, each with its rising tone when sound is on.
        ASSERT_GE(waits.size(), 8u);
        std::vector<tone_segment> rising;
        // Wait i must already show i solid blocks, because each block is drawn before its wait.
        // The pitch climbs by 100 Hz per block, from 300 at the first to 1000 at the eighth, and
        // the blinking line stays blank meanwhile.
        for (int i = 1; i <= 8; ++i) {
            SCOPED_TRACE(i);
            const seen& s = waits[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(s.ms, 110u);
            std::string gauge;
            for (int b = 1; b <= 8; ++b) gauge += b <= i ? "█" : "▒";
            EXPECT_EQ(s.goed, gauge);
            EXPECT_EQ(s.blink, std::string(14, ' '));
            rising.push_back({static_cast<unsigned>(100 * i + 200), closing_start + 110u * (i - 1), 110});
        }
        // The key arrives after the first blink; it ends the second.
        const std::vector<std::pair<unsigned, std::string>> blinking = {
            {400, "ALLES GOED!!! "}, {200, std::string(14, ' ')}, {400, "ALLES GOED!!! "}, {200, std::string(14, ' ')}};
        // Eight gauge steps and two blinks of two waits each make twelve; the exact count also
        // keeps the indexing below in range.
        ASSERT_EQ(waits.size(), 8 + blinking.size());
        for (std::size_t i = 0; i < blinking.size(); ++i) {
            EXPECT_EQ(waits[8 + i].ms, blinking[i].first);
            EXPECT_EQ(waits[8 + i].blink, blinking[i].second);
            EXPECT_EQ(waits[8 + i].sentence, "Je hebt alle vragen goed beantwoord.");
            EXPECT_EQ(waits[8 + i].sentence_fg, 1);
            // Even entries show the text and odd ones blanks, whose colour is not checked.
            if (i % 2 == 0) {
                EXPECT_EQ(waits[8 + i].blink_fg, 1);
            }
            EXPECT_EQ(waits[8 + i].goed, "████████");
        }
        // Tones from the questions start before closing_start and are filtered out, leaving those
        // of the animation.
        std::vector<tone_segment> closing_tones;
        for (const tone_segment& t : w.tones())
            if (t.start_ms >= closing_start) closing_tones.push_back(t);
        EXPECT_EQ(closing_tones, sound ? rising : std::vector<tone_segment>{});
        EXPECT_EQ(w.find("ALLES"), std::make_pair(0, 0));  // cleared after the key
    }
}

TEST_F(quiz_test, esc_returns_at_once_keeping_the_right_answers_so_far) {
    // Each script ends in Esc at a different point. Progress after a right answer already includes
    // it although its Enter never came, and at the last wait seven right and one wrong give 7
    // without a closing screen.
    struct {
        const char* name;
        std::function<void(test::scripted_machine&)> script;
        std::uint16_t progress;
    } cases[] = {
        {"at question 1", [](auto& m) { m.esc(); }, 0},
        {"at question 3", [](auto& m) { m.type("1").enter().type("2").enter().esc(); }, 2},
        {"at the wait after a wrong answer", [](auto& m) { m.type("1").enter().type("1").esc(); }, 1},
        {"at the wait after a right answer", [](auto& m) { m.type("1").enter().type("2").esc(); }, 2},
        {"at the last wait", [](auto& m) {
             for (char a : std::string("1222122")) m.type(std::string(1, a)).enter();
             m.type("1").esc();
         }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::install(&m);
        // Starting from the highest score shows that the run itself sets the count, even when Esc
        // comes at the first question.
        quiz_progress = 8;
        c.script(m);
        m.clear_recordings();
        EXPECT_TRUE(run_quiz());
        EXPECT_EQ(quiz_progress, c.progress);
        // Esc is passed on to the caller through this flag.
        EXPECT_EQ(escape_pressed, 1);
        EXPECT_EQ(m.find("Druk op een toets"), std::make_pair(0, 0));
        EXPECT_EQ(m.find("Je hebt"), std::make_pair(0, 0));
    }
}

TEST_F(quiz_test, other_keys_are_refused_with_a_beep) {
    // The refused keys must not move the quiz on: Enter does nothing before an answer is chosen,
    // and x does not replace the Enter that ends the wait.
    m.type("3").enter().type("1").type("x").enter();
    EXPECT_FALSE(run_quiz());
    EXPECT_EQ(quiz_progress, 1);
    // 3 and Enter at the question, x at the wait: three reject beeps around the right tone.
    EXPECT_EQ(m.tone_frequencies(), (std::vector<unsigned>{500, 500, 500, 600, 500}));
    // Question 2 on the screen shows that the last Enter was still accepted after the refused key.
    EXPECT_EQ(in(8, 4, 25), "De algemene vorm van een ");
}

// Item 2 of the theory menu: grey only after a run that left all eight answers right.
TEST_F(quiz_test, theory_menu_greys_item_2_only_after_eight_right) {
    // The steps share one history, so their order matters: a lower score after a full one must
    // turn the item yellow again. Esc at the last wait still gives grey because the eighth right
    // answer was counted before it.
    struct {
        const char* name;
        // Queues the keys from the first question on; the menu choice is added by the loop.
        std::function<void()> quiz_keys;
        std::uint16_t progress;
        int colour;
    } steps[] = {
        {"all right", [this] { answer(right_keys); m.type("x"); }, 8, 7},
        {"six right", [this] { answer("22222222"); m.type("x"); }, 6, 14},
        {"all right again", [this] { answer(right_keys); m.type("x"); }, 8, 7},
        {"Esc at the first question", [this] { m.esc(); }, 0, 14},
        {"Esc at the last wait after eight right", [this] { answer(right_keys.substr(0, 7)); m.type("2").esc(); },
         8, 7},
        {"seven right", [this] { answer("12221221"); m.type("x"); }, 7, 14},
    };
    // Thirty cells from column 16 end at 45, so columns 24 and 45 are the digit and the last
    // letter: the whole item must change colour, not just a part.
    auto menu_item_2_is = [this](int colour) {
        EXPECT_EQ(m.text(16, 12, 30), "        2   =  Theorie oefenen");
        EXPECT_EQ(m.fg(24, 12), colour);
        EXPECT_EQ(m.fg(45, 12), colour);
        EXPECT_EQ(m.fg(24, 10), 14);  // item 1 stays yellow
    };
    // No keys are queued, so this stops at the first menu and gives the colour before a quiz has
    // been played.
    run([] { run_theory(); });
    menu_item_2_is(14);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The 2 opens the quiz from the menu, so it must be queued ahead of the quiz's own keys.
        m.type("2");
        s.quiz_keys();
        run([] { run_theory(); });  // ends at the redrawn menu
        EXPECT_EQ(m.keys_left(), 0u);
        EXPECT_EQ(quiz_progress, s.progress);
        menu_item_2_is(s.colour);
    }
}

}  // namespace
