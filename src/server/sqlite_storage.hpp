// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>

#include "server/storage.hpp"

namespace server {

// The SQLite file at path, made when missing, its migrations run.
std::unique_ptr<storage> open_sqlite_storage(const std::string& path);

}  // namespace server
