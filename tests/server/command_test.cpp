// SPDX-License-Identifier: GPL-3.0-or-later
// klasserver's command line, as a teacher or an administrator types it.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "server/klasserver_process.hpp"

namespace {

using test::run_klasserver;

// Neither call names a database, so both options have to answer without one. The texts are matched
// by their opening or by a fragment, which leaves the rest of the help free to grow.
TEST(klasserver_command_line, help_and_version_answer_on_standard_output) {
    const auto help = run_klasserver({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Gebruik: klasserver [--database URL] nieuwe-klas NAAM [--zonder-live-controle]\n")) << help.out;
    EXPECT_NE(help.out.find("serve [--listen HOST:POORT] [--site MAP]"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const auto version = run_klasserver({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("klasserver (Parabolaris) 1.01\n")) << version.out;
}

TEST(klasserver_command_line, wrong_commands_are_refused_with_a_reason_and_the_usage) {
    test::klasserver_process folder;  // a database path of its own, which must stay unmade
    const std::string db = folder.database_url();
    // Each row pairs the arguments with the opening of the expected message. Port 70000 is refused
    // because a TCP port ends at 65535; a name of only spaces and a name with a control character
    // share one refusal.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } wrong[] = {
        {{}, "geef een opdracht"},
        {{"--database", db, "maak-klas", "3b"}, "onbekende opdracht 'maak-klas'"},
        {{"--database", db, "nieuwe-klas"}, "nieuwe-klas verwacht precies een NAAM"},
        {{"--database", db, "nieuwe-klas", "3b", "4a"}, "nieuwe-klas verwacht precies een NAAM"},
        {{"--database", db, "nieuwe-klas", "   "}, "de naam van de klas"},
        {{"--database", db, "nieuwe-klas", "3b\x01"}, "de naam van de klas"},
        {{"--database", "mysql://school/klas", "nieuwe-klas", "3b"}, "onbekend soort database"},
        {{"--database", db, "serve", "--listen", "hier"}, "--listen verwacht HOST:POORT"},
        {{"--database", db, "serve", "--listen", "127.0.0.1:70000"}, "--listen verwacht HOST:POORT"},
        {{"--database", db, "serve", "--poort", "80"}, "onbekende optie '--poort'"},
        {{"--database"}, "bij de optie '--database' hoort een waarde"},
        {{"--database", db, "nieuwe-klas", "3b", "--listen", "127.0.0.1:1"}, "--listen en --site horen bij serve"},
        {{"--database", db, "serve", "--site", (folder.dir() / "geen-map").string()}, "de map"},
    };
    // Exit code 2 marks a wrong command, apart from the 1 that a well-formed command gives when it
    // fails while running. The reason is compared as a prefix, so text may follow it.
    for (const auto& w : wrong) {
        const auto answer = run_klasserver(w.args);
        EXPECT_EQ(answer.exit_code, 2) << w.reason;
        EXPECT_TRUE(answer.err.starts_with(std::string("klasserver: ") + w.reason)) << answer.err;
        EXPECT_EQ(answer.out, "") << w.reason;
    }
    // All rows share one folder, so this single check after the loop covers them all: a refusal
    // must come before the database file is created, even for the last row, where only the site
    // folder is wrong.
    EXPECT_FALSE(std::filesystem::exists(folder.dir() / "klas.db"));
}

TEST(klasserver_command_line, new_class_prints_exactly_the_code_and_the_key_and_each_class_differs) {
    test::klasserver_process folder;
    // The same name twice, so a code or key derived from the name alone would collide here.
    const auto first = folder.make_class("Klas 3b — wiskunde");
    const auto second = folder.make_class("Klas 3b — wiskunde");
    EXPECT_NE(first.code, second.code);
    EXPECT_NE(first.key, second.key);
    // Only its owner may read the pupils' names.
    EXPECT_EQ(std::filesystem::status(folder.dir() / "klas.db").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The default database is klasserver.db in the current folder.
    const auto here = run_klasserver({"nieuwe-klas", "Klas 5"}, folder.dir());
    EXPECT_EQ(here.exit_code, 0) << here.err;
    // make_class used klas.db in this same folder, so a klasserver.db can only come from the run
    // without --database.
    EXPECT_TRUE(std::filesystem::exists(folder.dir() / "klasserver.db"));
}

TEST(klasserver_command_line, two_classes_made_at_the_same_moment_on_a_new_database_both_stand) {
    test::klasserver_process folder;
    // Each thread writes only its own element, so no lock is needed; the array is read after both
    // have joined.
    test::command_output made[2];
    {
        // A jthread joins in its destructor, so the closing brace of this block waits for both
        // commands.
        std::jthread first([&] {
            made[0] = run_klasserver({"--database", folder.database_url(), "nieuwe-klas", "A"});
        });
        std::jthread second([&] {
            made[1] = run_klasserver({"--database", folder.database_url(), "nieuwe-klas", "B"});
        });
    }
    for (const auto& m : made) EXPECT_EQ(m.exit_code, 0) << m.err;
    // The server starts only now, leaving the two commands alone to race over creating the file
    // and its schema.
    folder.start();
    for (const auto& m : made) {
        // Skips the first 10 characters of the output and takes the 8 of the class code.
        const std::string code = m.out.substr(10, 8);
        const auto list = folder.client()->Get("/api/v1/klassen/" + code + "/toplijst");
        // Stops here when no response came, since the next line dereferences it.
        ASSERT_TRUE(list);
        EXPECT_EQ(list->status, 200) << code;
    }
}

TEST(klasserver_command_line, serve_on_a_port_in_use_or_a_newer_database_ends_with_exit_code_1) {
    test::klasserver_process first;
    first.make_class("Klas 1");
    first.start();
    // Same database and same port as the running server, so the second process gets as far as
    // listening and fails there.
    const auto taken = run_klasserver(
        {"--database", first.database_url(), "serve", "--listen", "127.0.0.1:" + std::to_string(first.port())});
    EXPECT_EQ(taken.exit_code, 1);
    EXPECT_EQ(taken.err, "klasserver: kan niet luisteren op 127.0.0.1:" + std::to_string(first.port()) + "\n");
    EXPECT_EQ(first.stop(), 0);

    // A schema from a later version is left alone rather than half understood.
    ASSERT_EQ(std::system(("sqlite3 " + (first.dir() / "klas.db").string() +
                           " 'INSERT INTO schema_migrations (version, applied) VALUES (999, 0)'")
                              .c_str()),
              0);
    // A command other than serve, which shows that the schema check guards making a class too.
    const auto newer = run_klasserver({"--database", first.database_url(), "nieuwe-klas", "Klas 2"});
    EXPECT_EQ(newer.exit_code, 1);
    EXPECT_TRUE(newer.err.starts_with("klasserver: de database hoort bij een nieuwere klasserver (schema 999)"))
        << newer.err;
    // No code or key may be printed for a class that was not made.
    EXPECT_EQ(newer.out, "");
}

}  // namespace
