// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/router.hpp"

#include <set>

namespace server::http {

void router::add(std::string method, const std::string& pattern, route_handler handle) {
    // The pattern is compiled once, here, so a malformed one throws std::regex_error when the
    // route is added. Order of adding matters: the first match wins.
    routes_.push_back({std::move(method), std::regex(pattern), std::move(handle)});
}

router::outcome router::route(request& req, response& res) const {
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    bool path_known = false;
    std::smatch parts;
    for (const entry& e : routes_) {
        // The pattern must match the whole path, not just a part of it.
        if (!std::regex_match(req.path, parts, e.pattern)) continue;
        if (e.method != method) {
            // The search goes on, since a later route may take this path with the right method.
            path_known = true;
            continue;
        }
        // Copies the captures, which until now only point into req.path.
        req.matches.assign(parts.begin(), parts.end());
        e.handle(req, res);
        return outcome::handled;
    }
    return path_known ? outcome::wrong_method : outcome::no_route;
}

std::string router::allowed_methods(const std::string& path) const {
    std::set<std::string> methods;
    for (const entry& e : routes_) {
        if (!std::regex_match(path, e.pattern)) continue;
        methods.insert(e.method);
        if (e.method == "GET") methods.insert("HEAD");
    }
    std::string out;
    for (const std::string& m : methods) out += (out.empty() ? "" : ", ") + m;
    return out;
}

}  // namespace server::http
