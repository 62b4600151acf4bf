// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage.hpp"

#include "server/sqlite_storage.hpp"

namespace server {

// Chooses the storage engine by the start of the url: "sqlite:klas.db" opens the file klas.db, the
// rest of the text being taken as the path unchanged. An empty path or another scheme throws
// std::invalid_argument.
std::unique_ptr<storage> open_storage(const std::string& url) {
    constexpr std::string_view sqlite_scheme = "sqlite:";
    if (url.starts_with(sqlite_scheme)) {
        const std::string path = url.substr(sqlite_scheme.size());
        if (path.empty())
            throw std::invalid_argument("bij 'sqlite:' hoort een bestandsnaam, bijvoorbeeld sqlite:klasserver.db");
        return open_sqlite_storage(path);
    }
    throw std::invalid_argument("onbekend soort database '" + url + "' (verwacht: sqlite:BESTAND)");
}

}  // namespace server
