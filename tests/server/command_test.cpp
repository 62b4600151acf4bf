// SPDX-License-Identifier: GPL-3.0-or-later
// klasserver's command line, as a teacher or an administrator types it.
#include <gtest/gtest.h>

#include <regex>

#include "server/klasserver_process.hpp"

namespace {

using test::run_klasserver;

TEST(klasserver_command_line, help_and_version_answer_on_standard_output) {
    const auto help = run_klasserver({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Gebruik: klasserver [--database URL] nieuwe-klas NAAM\n")) << help.out;
    EXPECT_NE(help.out.find("serve [--listen HOST:POORT] [--site MAP]"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const auto version = run_klasserver({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("klasserver (Parabolaris) 1.01\n")) << version.out;
}

TEST(klasserver_command_line, wrong_commands_are_refused_with_a_reason_and_the_usage) {
    test::klasserver_process folder;  // a database path of its own, which must stay unmade
    const std::string db = folder.database_url();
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
    };
    for (const auto& w : wrong) {
        const auto answer = run_klasserver(w.args);
        EXPECT_EQ(answer.exit_code, 2) << w.reason;
        EXPECT_TRUE(answer.err.starts_with(std::string("klasserver: ") + w.reason)) << answer.err;
        EXPECT_EQ(answer.out, "") << w.reason;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.dir() / "klas.db"));
}

TEST(klasserver_command_line, new_class_prints_exactly_the_code_and_the_key_and_each_class_differs) {
    test::klasserver_process folder;
    const auto first = folder.make_class("Klas 3b — wiskunde");
    const auto second = folder.make_class("Klas 3b — wiskunde");
    EXPECT_NE(first.code, second.code);
    EXPECT_NE(first.key, second.key);
    // The default database is klasserver.db in the current folder.
    const auto here = run_klasserver({"nieuwe-klas", "Klas 5"}, folder.dir());
    EXPECT_EQ(here.exit_code, 0) << here.err;
    EXPECT_TRUE(std::filesystem::exists(folder.dir() / "klasserver.db"));
}

}  // namespace
