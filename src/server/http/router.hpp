// SPDX-License-Identifier: GPL-3.0-or-later
// Routes by method and a pattern over the decoded path; what the pattern captures goes to
// request::matches. A HEAD takes the GET route, and its answer is sent without the body.
#pragma once
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "server/http/message.hpp"

namespace server::http {

using route_handler = std::function<void(const request&, response&)>;

class router {
public:
    void get(const std::string& pattern, route_handler handle) { add("GET", pattern, std::move(handle)); }
    void post(const std::string& pattern, route_handler handle) { add("POST", pattern, std::move(handle)); }
    void add(std::string method, const std::string& pattern, route_handler handle);

    enum class outcome { handled, no_route, wrong_method };
    // Runs the route the request's path and method take; without one, tells which was missing.
    outcome route(request& req, response& res) const;
    // The methods the routes of this path take, for a 405's Allow ("GET, HEAD, POST"); a GET
    // route takes HEAD too.
    std::string allowed_methods(const std::string& path) const;

private:
    struct entry {
        std::string method;
        std::regex pattern;
        route_handler handle;
    };
    std::vector<entry> routes_;
};

}  // namespace server::http
