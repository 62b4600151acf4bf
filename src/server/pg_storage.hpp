// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>

#include "server/storage.hpp"

namespace server {

// The PostgreSQL database at this libpq URL (postgresql://...), its migrations run.
std::unique_ptr<storage> open_pg_storage(const std::string& url);

}  // namespace server
