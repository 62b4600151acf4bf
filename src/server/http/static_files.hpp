// SPDX-License-Identifier: GPL-3.0-or-later
// A folder served as plain files for GET and HEAD, as the web version needs them: its own
// types (a wasm of another type cannot be compiled while it downloads), index.html for a
// folder, and nothing above the folder.
#pragma once
#include <filesystem>

#include "server/http/message.hpp"

namespace server::http {

class static_site {
public:
    explicit static_site(std::filesystem::path root) : root_(std::move(root)) {}
    // Answers with the file the path names; false when there is none.
    bool serve(const request& req, response& res) const;

private:
    std::filesystem::path root_;
};

}  // namespace server::http
