// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "net/hand_in_queue.hpp"
#include "support/files.hpp"
#include "support/fixture.hpp"

namespace {

// Tests a queue on disk that holds games until a class server has taken them. A queued game is one
// JSON line in wachtrij.jsonl and is removed by its ticket; a game set aside goes to
// geweigerd.jsonl together with the reason. The tests add games built by game(), then check both
// what games() returns and the exact bytes on disk, because another run of the program reads the
// same file. The last test checks which folder is chosen from the environment.
class hand_in_queue_test : public test::pc_test {
protected:
    // A server port with nobody listening: connection refused at once.
    queued_game game(const std::string& ticket, const std::string& name = "Anna") const {
        // The fields are server, class code, ticket and submission. The submission is JSON text
        // and the name goes into it unescaped, so pass only names without quotes or backslashes.
        return {"http://127.0.0.1:9", "ABCD2345", ticket, R"({"naam":")" + name + R"(","opname":{},"score":120})"};
    }
    std::filesystem::path folder() const { return dir / "state" / "parabolaris"; }
};

TEST_F(hand_in_queue_test, games_stay_on_disk_in_order_until_removed_and_the_folder_is_private) {
    hand_in_queue queue(folder());
    std::string reason;
    ASSERT_TRUE(queue.add(game("t1"), reason)) << reason;
    ASSERT_TRUE(queue.add(game("t2", "Bram"), reason)) << reason;
    // Another program, later, sees the same queue.
    EXPECT_EQ(hand_in_queue(folder()).games(), (std::vector{game("t1"), game("t2", "Bram")}));
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What is left must be 0700: only the owner
    // may list, enter or change the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    queue.remove("t1");
    EXPECT_EQ(queue.games(), std::vector{game("t2", "Bram")});
    // The submission is stored as a nested object, not as a quoted string, and the keys stand in
    // alphabetical order. Removing t1 leaves the line of t2 complete, with its newline.
    EXPECT_EQ(test::file_bytes(folder() / "wachtrij.jsonl"),
              R"({"inzending":{"naam":"Bram","opname":{},"score":120},"klas":"ABCD2345","server":"http://127.0.0.1:9","ticket":"t2"})"
              "\n");
}

TEST_F(hand_in_queue_test, a_server_out_of_reach_keeps_the_games_and_a_line_not_understood_stays) {
    hand_in_queue queue(folder());
    std::string reason;
    ASSERT_TRUE(queue.add(game("t1"), reason));
    // A line edited by hand, not a game: kept as it is.
    test::put_file(folder() / "wachtrij.jsonl", test::file_bytes(folder() / "wachtrij.jsonl") + "kapot\n");
    // The refused connection is not a verdict on the game: the result is 0 and t1 stays queued for
    // a later attempt.
    EXPECT_EQ(hand_in_queued(queue), 0);
    EXPECT_EQ(queue.games(), std::vector{game("t1")});
    // Removing a game rewrites the file, and the line that could not be read must survive that
    // byte for byte.
    queue.remove("t1");
    EXPECT_EQ(test::file_bytes(folder() / "wachtrij.jsonl"), "kapot\n");
}

TEST_F(hand_in_queue_test, a_game_set_aside_keeps_what_was_typed_and_why) {
    hand_in_queue queue(folder());
    std::string reason;
    ASSERT_TRUE(queue.add(game("t1"), reason));
    // Moves the game out of the queue: it disappears from games(), and its record gains the field
    // "fout" with the given reason.
    queue.set_aside(game("t1"), "De opname past niet bij de score.");
    EXPECT_TRUE(queue.games().empty());
    EXPECT_EQ(test::file_bytes(folder() / "geweigerd.jsonl"),
              R"({"fout":"De opname past niet bij de score.","inzending":{"naam":"Anna","opname":{},"score":120},)"
              R"("klas":"ABCD2345","server":"http://127.0.0.1:9","ticket":"t1"})"
              "\n");
}

TEST_F(hand_in_queue_test, a_folder_that_cannot_be_written_is_said_in_dutch) {
    std::filesystem::create_directories(dir / "ro");
    // A plain file in the place of the folder makes the write fail for every user. Permission bits
    // would not do, since root ignores them.
    test::put_file(dir / "ro" / "parabolaris", "a file where the folder should be");
    hand_in_queue queue(dir / "ro" / "parabolaris");
    std::string reason;
    EXPECT_FALSE(queue.add(game("t1"), reason));
    // rfind with position 0 tests whether the reason starts with this text. The part after the
    // bracket is not compared.
    EXPECT_EQ(reason.rfind("De wachtrij " + (dir / "ro" / "parabolaris" / "wachtrij.jsonl").string() + " kan niet worden geschreven (", 0),
              0u)
        << reason;
}

TEST_F(hand_in_queue_test, the_folder_follows_xdg_state_home_then_home) {
    const char* old_state = std::getenv("XDG_STATE_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied at once, because a later setenv or unsetenv may invalidate the pointers that getenv
    // returned. The old pointers are used afterwards only to tell an unset variable from an empty
    // one.
    const std::string saved_state = old_state ? old_state : "", saved_home = old_home ? old_home : "";
    const struct {
        const char* state;
        const char* home;
        // Empty when neither variable gives a place. A relative XDG_STATE_HOME such as "relatief"
        // is passed over in favour of .local/state under HOME.
        std::optional<std::string> folder;
    } cases[] = {
        {"/srv/staat", "/home/anna", "/srv/staat/parabolaris"},
        {"relatief", "/home/anna", "/home/anna/.local/state/parabolaris"},
        {nullptr, "/home/anna", "/home/anna/.local/state/parabolaris"},
        {nullptr, nullptr, std::nullopt},
    };
    // The checks in this loop are not fatal, so a failing case still reaches the lines that
    // restore the environment.
    for (const auto& c : cases) {
        if (c.state) ::setenv("XDG_STATE_HOME", c.state, 1); else ::unsetenv("XDG_STATE_HOME");
        if (c.home) ::setenv("HOME", c.home, 1); else ::unsetenv("HOME");
        const auto found = hand_in_queue::default_folder();
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.folder) << (c.state ? c.state : "-");
    }
    // The environment belongs to the whole test process, so it is put back for the tests that run
    // later.
    if (old_state) ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
