// SPDX-License-Identifier: GPL-3.0-or-later
// The database schema as numbered migrations, in SQL that every engine takes, and the
// PostgreSQL engine's server-side functions beside them. An engine runs the missing ones at
// start-up, in order, under its own lock, and notes each in schema_migrations in the same
// transaction.
#pragma once
#include <span>
#include <string_view>
#include <vector>

namespace server {

struct migration {
    int version;
    std::vector<std::string_view> statements;
    // Run after them by the PostgreSQL engine alone.
    std::vector<std::string_view> postgres_statements{};
};

std::span<const migration> migrations();

inline constexpr std::string_view migrations_table_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied BIGINT NOT NULL)";

}  // namespace server
