// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "game/score_game.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "shell/state.hpp"
#include "support/game_pupil.hpp"
#include "support/pupil_machine.hpp"
#include "support/recording_store.hpp"

namespace {

// What one scripted game leaves behind: the recording for a replay and what the pupil read from
// the screen, so that the tests can hold one against the other.
struct played {
    game_record record;
    test::game_seen pupil;
    bool reached_update = false;
    list_answer list;  // given back at the update
};

class game_record_test : public test::pupil_test {
protected:
    // One game as a pupil plays it on the scripted machine, through a recorder.
    played play(const test::game_plan& plan, std::uint32_t seed) {
        // The recorder wraps the scripted machine p and takes its place as the hardware, so the
        // game runs through it while the pupil still works on p directly.
        recording_machine recorder(p);
        pc::machine* const plain = pc::swap_hardware(&recorder);
        test::recording_store store(recorder, seed);
        // Both swaps hand back what was installed before. The store and the recorder live on this
        // stack frame, so the old ones must be put back before play returns, or the program would
        // keep pointers to dead objects.
        list_store* const before = install_list_store(&store);
        played out;
        test::game_pupil pupil(p, plan);
        // The lambda holds the local pupil by reference, which is why p.next is cleared once the
        // game is over.
        p.next = [&] { return pupil.next(); };
        // The game gets the globals last_score and last_score_valid, so a test can read the score
        // from last_score after play returns.
        p.run([] { run_score_game(last_score, last_score_valid); });
        install_list_store(before);
        pc::swap_hardware(plain);
        p.next = nullptr;
        out.reached_update = store.reached;
        // A game that ended some other way: what the recorder has, as class mode hands it in.
        out.record = store.reached || store.ending ? store.record : recorder.stop();
        out.pupil = pupil.seen;
        out.list = store.answer;
        return out;
    }
};

// Whole minutes and the seconds left over, without leading zeros: 125 gives "2 min en 5 sec".
std::string play_time_text(int seconds) {
    return std::to_string(seconds / 60) + " min en " + std::to_string(seconds % 60) + " sec";
}

TEST_F(game_record_test, a_recorded_game_replays_to_the_score_the_pupil_saw) {
    test::game_plan plan;
    plan.name = "Fatima el Amrani";
    plan.wrong_compositions = 1;
    plan.wrong_tries = {{{0, 2}, 1}, {{1, 5}, 2}, {{3, 0}, 3}};
    plan.think_ms = 2300;
    // Set before the game starts, because the record has to carry both settings for the replay;
    // the checks on record.sound and record.root below look for these same values.
    sound_on = 1;
    root_sign = 'V';
    played game = play(plan, 4242);
    ASSERT_TRUE(game.reached_update) << screen();
    ASSERT_TRUE(game.pupil.at_end_menu);
    EXPECT_EQ(game.record.seed, 4242u);
    EXPECT_EQ(game.record.sound, 1);
    EXPECT_EQ(game.record.root, 'V');

    // Copied before the replay, so that the comparison below holds whatever the replay does to
    // last_score.
    const int score_on_the_menu = last_score;

    const replay_result r = replay_score_game(game.record);
    EXPECT_TRUE(r.played_through) << r.reason;
    EXPECT_EQ(r.score, game.pupil.result_score);
    EXPECT_EQ(r.score, score_on_the_menu);
    EXPECT_EQ(r.name, "Fatima el Amrani");
    // The formula right at the second check starts the game with 2 faults.
    EXPECT_EQ(r.faults, 2 + 1 + 2 + 3);
    EXPECT_FALSE(r.faultless);
    EXPECT_EQ(play_time_text(r.play_seconds), game.pupil.result_play_time);
    // The span is the last reading minus the first, whatever lies between them.
    EXPECT_EQ(r.clock_span, game.record.clock.back() - game.record.clock.front());
    // The span covers the thinking the pupil did: 38 answers and the formula's 7 places.
    EXPECT_GE(r.clock_span, (38 + 7) * 230);

    // A replay leaves no trace in the real list.
    EXPECT_FALSE(std::filesystem::exists(dir / "toplijst.dat"));
}

TEST_F(game_record_test, a_faultless_game_replays_with_its_bonus) {
    played game = play({}, 7);
    ASSERT_TRUE(game.reached_update);
    const replay_result r = replay_score_game(game.record);
    EXPECT_TRUE(r.played_through) << r.reason;
    EXPECT_TRUE(r.faultless);
    EXPECT_EQ(r.faults, 0);
    EXPECT_EQ(r.score, game.pupil.result_score);
    EXPECT_GT(r.score, 70);
}

// The first two games share seed 1001 but differ in starting time and thinking time; the third
// changes the seed and must draw other equations.
TEST_F(game_record_test, the_seed_decides_the_equations_whatever_the_clock) {
    p.set_clock(9, 12, 5, 37);
    const played first = play({}, 1001);
    restart();
    p.set_clock(14, 40, 51, 3);
    test::game_plan slower;
    slower.think_ms = 4100;
    const played again = play(slower, 1001);
    restart();
    const played other = play({}, 1002);
    // Checked first, because two games that showed no equations at all would also compare equal.
    ASSERT_EQ(first.pupil.equations.size(), 4u);
    EXPECT_EQ(again.pupil.equations, first.pupil.equations);
    EXPECT_NE(other.pupil.equations, first.pupil.equations);
}

TEST_F(game_record_test, the_pupil_plays_through_games_that_draw_one_equation_twice_in_a_row) {
    // The repeat comes first and second, second and third, third and fourth.
    for (const std::uint32_t seed : {572u, 264u, 121u}) {
        restart();
        test::game_plan plan;
        plan.name = "Sanne " + std::to_string(seed);
        const played game = play(plan, seed);
        ASSERT_TRUE(game.reached_update) << seed << "\n" << screen();
        EXPECT_TRUE(game.pupil.at_end_menu) << seed;
        ASSERT_EQ(game.pupil.equations.size(), 4u) << seed;
        // adjacent_find returns end() when no two neighbours are equal, so anything else means
        // this seed did draw a repeat. If the drawing changes, the seeds above have to be chosen
        // again.
        EXPECT_NE(std::adjacent_find(game.pupil.equations.begin(), game.pupil.equations.end()),
                  game.pupil.equations.end())
            << seed;

        // The score the result screen showed went into the list under the typed name.
        ASSERT_GE(game.list.place, 1) << seed;
        // Places count from 1, so place 1 is index 0. The assertion above keeps out 0, which would
        // wrap round to a huge index.
        const score_record& entry = game.list.list[static_cast<std::size_t>(game.list.place - 1)];
        // The list keeps names in code page 437, so the entry is converted before it is compared
        // with the typed name.
        EXPECT_EQ(pc::from_cp437(entry.name), plan.name);
        EXPECT_EQ(entry.score, game.pupil.result_score) << seed;

        // Every answer right at once: nothing typed wrong on the repeated equation.
        const replay_result r = replay_score_game(game.record);
        EXPECT_TRUE(r.played_through) << seed << " " << r.reason;
        EXPECT_TRUE(r.faultless) << seed;
        EXPECT_EQ(r.score, game.pupil.result_score) << seed;
    }
}

// Plays one real game and replays it untouched as the yardstick. Each test then changes a copy of
// the record and compares its replay with honest.
class tampered_record_test : public game_record_test {
protected:
    void SetUp() override {
        // The base class must be set up before play can use the machine. A failed ASSERT in SetUp
        // makes gtest skip the test body, so no test works on a half-filled record.
        game_record_test::SetUp();
        test::game_plan plan;
        plan.wrong_tries = {{{2, 3}, 1}};
        game = play(plan, 99);
        ASSERT_TRUE(game.reached_update);
        honest = replay_score_game(game.record);
        ASSERT_TRUE(honest.played_through) << honest.reason;
    }
    played game;
    replay_result honest;
};

TEST_F(tampered_record_test, keys_taken_out_or_added_do_not_replay_to_the_result) {
    // A key taken out of every part of the game: the name, the formula, the answers, the last Enter.
    const std::size_t n = game.record.keys.size();
    // With 100 keys these are positions 3, 25, 50, 75 and 99.
    for (const std::size_t at : {std::size_t{3}, n / 4, n / 2, 3 * n / 4, n - 1}) {
        game_record cut = game.record;
        cut.keys.erase(cut.keys.begin() + static_cast<std::ptrdiff_t>(at));
        const replay_result r = replay_score_game(cut);
        // A shortened record may still play through, for instance with a letter missing from the
        // name. What it may not do is match the honest game in score, faults and name all at once.
        EXPECT_FALSE(r.played_through && r.score == honest.score && r.faults == honest.faults && r.name == honest.name)
            << "key " << at << " of " << n;
    }
    game_record more = game.record;
    // The added key comes after the game has ended, so it is left over, and leftovers alone are
    // enough to refuse the record.
    more.keys.push_back('1');
    const replay_result r = replay_score_game(more);
    EXPECT_FALSE(r.played_through);
    EXPECT_EQ(r.reason, "De opname bevat meer toetsen of klokstanden dan het spel gebruikte.");

    game_record fewer_readings = game.record;
    fewer_readings.clock.pop_back();
    EXPECT_EQ(replay_score_game(fewer_readings).reason, "De opname houdt op voordat het spel bij de toplijst is.");
}

TEST_F(tampered_record_test, shortened_times_earn_more_and_show_in_the_span) {
    // Every reading moved halfway towards the first: the answers look twice as fast.
    game_record fast = game.record;
    // The first reading moves by zero, so front() stays the same while the loop overwrites the
    // others. With a first reading of 1000, 1400 becomes 1200.
    for (auto& reading : fast.clock) reading = fast.clock.front() + (reading - fast.clock.front()) / 2;
    const replay_result r = replay_score_game(fast);
    ASSERT_TRUE(r.played_through) << r.reason;
    EXPECT_GT(r.score, honest.score);
    // Halving gives about 5/10, and 6/10 leaves some room. Multiplying before dividing matters: 6
    // / 10 on its own is 0 in whole numbers.
    EXPECT_LT(r.clock_span, honest.clock_span * 6 / 10);
}

TEST_F(tampered_record_test, values_no_machine_gives_are_refused_with_a_reason) {
    // Each case spoils one thing and expects the exact reason. Sound and root sign share a
    // message. The empty record passes the checks on its values and is refused only because it
    // ends too early.
    const struct {
        const char* what;
        void (*spoil)(game_record&);
        const char* reason;
    } cases[] = {
        {"format", [](game_record& r) { r.format = 2; }, "De opname heeft een onbekend formaat (2)."},
        {"root sign", [](game_record& r) { r.root = 'W'; }, "De opname noemt een geluid of wortelteken dat het programma niet kent."},
        {"sound", [](game_record& r) { r.sound = 2; }, "De opname noemt een geluid of wortelteken dat het programma niet kent."},
        {"key", [](game_record& r) { r.keys[0] = 600; }, "De opname bevat een toets die geen toetsenbord geeft (600)."},
        {"clock", [](game_record& r) { r.clock[1] = -5; }, "De opname bevat een klokstand die geen klok geeft."},
        {"empty", [](game_record& r) { r = game_record{}; }, "De opname houdt op voordat het spel bij de toplijst is."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that the reason found belongs to this change and not to
        // an earlier one.
        game_record spoilt = game.record;
        c.spoil(spoilt);
        const replay_result r = replay_score_game(spoilt);
        EXPECT_FALSE(r.played_through) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
    }
}

TEST_F(game_record_test, a_game_left_before_the_update_replays_to_its_ending) {
    test::game_plan leave;
    leave.name = "Sam";
    // The pupil leaves from the result screen, so there is a score to compare although the list is
    // never updated.
    leave.esc_at_result = true;
    const played left = play(leave, 5);
    ASSERT_FALSE(left.reached_update);
    ASSERT_GE(left.pupil.result_score, 0);
    const replay_result l = replay_score_game(left.record);
    EXPECT_TRUE(l.played_through) << l.reason;
    // played_through says that the record carried the replay to the game's own ending; outcome
    // says which ending that was. An abandoned game can therefore still be played through.
    EXPECT_EQ(l.outcome, game_outcome::abandoned);
    EXPECT_EQ(l.name, "Sam");
    EXPECT_EQ(l.score, left.pupil.result_score);

    test::game_plan over;
    over.name = "Noor";
    // The wrong tries add up to 3 + 3 + 3 + 1 = 10, and the tenth fault brings the game to GAME
    // OVER.
    over.wrong_tries = {{{0, 0}, 3}, {{0, 1}, 3}, {{0, 2}, 3}, {{0, 3}, 1}};
    restart();
    const played lost = play(over, 6);
    ASSERT_TRUE(lost.pupil.game_over);
    ASSERT_FALSE(lost.reached_update);
    const replay_result r = replay_score_game(lost.record);
    EXPECT_TRUE(r.played_through) << r.reason;
    EXPECT_EQ(r.outcome, game_outcome::game_over);
    EXPECT_EQ(r.name, "Noor");
    EXPECT_EQ(r.faults, 10);
    EXPECT_FALSE(r.faultless);

    // Cut short before the GAME OVER screen's Enter, the record no longer reaches the ending.
    game_record cut = lost.record;
    // The last key is the one that leaves the GAME OVER screen, so without it the replay runs out
    // of keys just before the ending.
    cut.keys.pop_back();
    EXPECT_FALSE(replay_score_game(cut).played_through);
    // One key more than the ending used is not the game either.
    game_record longer = lost.record;
    longer.keys.push_back('1');
    const replay_result extra = replay_score_game(longer);
    EXPECT_FALSE(extra.played_through);
    EXPECT_EQ(extra.reason, "De opname bevat meer toetsen of klokstanden dan het spel gebruikte.");
}

}  // namespace
