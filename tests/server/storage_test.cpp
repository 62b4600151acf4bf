// SPDX-License-Identifier: GPL-3.0-or-later
// Every storage engine behind the one interface, as the server uses it: what a hand-in
// keeps for the teacher, and what it leaves alone when it is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/high_scores.hpp"
#include "server/storage.hpp"

namespace {

using server::hand_in_outcome;

// Every test gets a new database in its own temporary directory, holding one class, ABCD2345, with
// the default list and one unused ticket, t1. A test builds results with game(), passes them to
// hand_in and reads back the list, the tickets and the kept results through the same interface.
// The order counts: a ticket must be added before its game is handed in, and it takes one game.
// The engine is the test's parameter, an address prefix put before the file's path.
class storage_test : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "klasserver-storage-XXXXXX").string();
        // mkdtemp writes the real directory name over the X's, so it needs a writable buffer; only
        // afterwards is `pattern` a usable path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        store = server::open_storage(GetParam() + (dir / "klas.db").string());
        ASSERT_TRUE(store->create_class({"ABCD2345", "Klas 3b", "hash"}, server::default_list(), 1000));
        // Issued at 2000, the same moment game() gives as `issued`, and not yet used.
        store->add_ticket({"t1", "ABCD2345", 77, 2000, false});
    }
    void TearDown() override {
        // The storage is closed before the directory that holds its file is removed.
        store.reset();
        std::filesystem::remove_all(dir);
    }

    // Only ticket, name and score vary. The two durations agree: 75'431 hundredths is 754.31 s, so
    // 754 whole seconds. The outcome keeps its default, which reads back as "uitgespeeld".
    server::game_result game(const std::string& ticket, const std::string& name, int score) const {
        server::game_result g;
        g.ticket = ticket;
        g.class_code = "ABCD2345";
        g.name = name;
        g.score = score;
        g.faults = 0;
        g.faultless = true;
        g.play_seconds = 754;
        g.clock_span_hundredths = 75'431;
        g.issued = 2000;
        g.handed_in = 80'000;
        g.record_json = R"({"formaat":1})";
        return g;
    }

    std::filesystem::path dir;
    std::unique_ptr<server::storage> store;
};

TEST_P(storage_test, a_hand_in_keeps_the_whole_result_once_and_a_reopened_database_has_it) {
    EXPECT_FALSE(store->create_class({"ABCD2345", "Klas 4a", "other"}, server::default_list(), 1000))
        << "a code is taken once";
    EXPECT_EQ(store->find_class("ABCD2345")->name, "Klas 3b");
    EXPECT_EQ(store->class_list("ABCD2345"), server::default_list());

    // 950 beats the whole default list, hence place 1. The two refusals after it must leave no
    // trace, which the single kept result below proves.
    const hand_in_outcome first = store->hand_in(game("t1", "Anna", 950));
    EXPECT_EQ(first.what, hand_in_outcome::status::entered);
    EXPECT_EQ(first.place, 1);
    EXPECT_EQ(first.list.front(), (server::list_entry{"Anna", 950}));
    EXPECT_EQ(store->hand_in(game("t1", "Anna", 950)).what, hand_in_outcome::status::ticket_used);
    EXPECT_EQ(store->hand_in(game("t9", "Bram", 990)).what, hand_in_outcome::status::ticket_unknown);

    // The new storage is opened before the assignment destroys the old one; everything read from
    // here on comes from the file.
    store = server::open_storage(GetParam() + (dir / "klas.db").string());
    EXPECT_TRUE(store->find_ticket("t1")->used);
    EXPECT_EQ(store->class_list("ABCD2345"), first.list);
    const auto kept = store->results("ABCD2345");
    ASSERT_EQ(kept.size(), 1u);
    const server::game_result& r = kept.front();
    const server::game_result want = game("t1", "Anna", 950);
    EXPECT_EQ(std::tie(r.ticket, r.name, r.score, r.faults, r.faultless, r.play_seconds, r.clock_span_hundredths,
                       r.issued, r.handed_in, r.record_json),
              std::tie(want.ticket, want.name, want.score, want.faults, want.faultless, want.play_seconds,
                       want.clock_span_hundredths, want.issued, want.handed_in, want.record_json));
}

TEST_P(storage_test, wrong_codes_count_per_address_and_window_and_old_things_are_cleared) {
    EXPECT_EQ(store->count_miss("10.0.0.1", 60'000), 1);
    EXPECT_EQ(store->count_miss("10.0.0.1", 60'000), 2);
    EXPECT_EQ(store->count_miss("10.0.0.2", 60'000), 1);
    // The count belongs to one window: two misses at 60'000 are none at 120'000.
    EXPECT_EQ(store->misses("10.0.0.1", 120'000), 0);
    store->add_ticket({"t2", "ABCD2345", 78, 9000, false});
    // The bound is inclusive: t1, issued at 2000, counts from 2000 and no longer from 2001.
    EXPECT_EQ(store->tickets_since("ABCD2345", 2000), 2);
    EXPECT_EQ(store->tickets_since("ABCD2345", 2001), 1);
    store->hand_in(game("t1", "Anna", 950));
    // The first argument drops misses of earlier windows, the second unused tickets issued before
    // it. t1 (2000) is older than 5000 but used by the hand-in above.
    store->clean_up(120'000, 5000);
    EXPECT_EQ(store->misses("10.0.0.1", 60'000), 0);
    EXPECT_TRUE(store->find_ticket("t1")) << "a used ticket stays, so its game is not taken twice";
    EXPECT_TRUE(store->find_ticket("t2")) << "issued after the cut";
    // Now t2 goes: issued at 9000, before 10'000, and never used.
    store->clean_up(0, 10'000);
    EXPECT_FALSE(store->find_ticket("t2"));
}

TEST_P(storage_test, a_pupils_work_reads_back_games_of_every_outcome_and_practice_in_order_and_expires) {
    store->add_ticket({"t2", "ABCD2345", 78, 2000, false});
    server::game_result over = game("t1", "Anna", 990);
    over.outcome = "GAME OVER";
    over.faults = 10;
    // Never in the list, however high its points.
    EXPECT_EQ(store->hand_in(over).place, 0);
    EXPECT_EQ(store->class_list("ABCD2345"), server::default_list());
    server::game_result finished = game("t2", "Bram", 500);
    // Later than the practice run at 90'000, and the game over was at 80'000, so the merged
    // reading below must put the practice between the two games.
    finished.handed_in = 95'000;
    store->hand_in(finished);
    const server::practice_row run{"p1", "ABCD2345", "Anna", "oefening 3", R"({"af":false,"seconden":41})",
                                   170'000'000'000, 170'000'004'100, 90'000, R"({"formaat":1,"zaad":0})"};
    EXPECT_TRUE(store->add_practice(run));
    EXPECT_FALSE(store->add_practice(run)) << "one run is kept once";

    const auto all = store->results_of_class("ABCD2345");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, "spel");
    EXPECT_EQ(all[0].outcome, "GAME OVER");
    EXPECT_EQ(all[0].faults, 10);
    EXPECT_EQ(all[1].kind, "oefening 3");
    EXPECT_EQ(all[1].outcome, R"({"af":false,"seconden":41})");
    EXPECT_EQ(all[1].started, 170'000'000'000);
    EXPECT_EQ(all[1].record_json, R"({"formaat":1,"zaad":0})");
    EXPECT_EQ(all[2].name, "Bram");
    EXPECT_EQ(all[2].outcome, "uitgespeeld");
    const auto anna = store->results_of_class("ABCD2345", std::string("Anna"));
    ASSERT_EQ(anna.size(), 2u);
    EXPECT_EQ(anna[1].kind, "oefening 3");

    // Practice goes with the class's retention, as games do.
    store->set_keep_days("ABCD2345", 1);
    // One millisecond more than a day after the practice was handed in at 90'000; a day is
    // 86'400'000 ms.
    store->remove_expired(90'000 + 86'400'000 + 1);
    EXPECT_TRUE(store->practice("ABCD2345").empty());
}

// Another engine joins by adding its prefix here; SetUp appends the file's path to it.
INSTANTIATE_TEST_SUITE_P(engines, storage_test, ::testing::Values("sqlite:"));

}  // namespace
