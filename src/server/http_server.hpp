// SPDX-License-Identifier: GPL-3.0-or-later
// The API under /api/v1/ over HTTP and, when asked, the web version's folder as static files.
#pragma once
#include <memory>
#include <string>

#include "server/http/server.hpp"
#include "server/storage.hpp"

namespace server {

struct serve_options {
    std::string host = "127.0.0.1";
    int port = 8150;             // 0: any free port (the one taken is announced)
    std::string site;            // the web version's folder; empty: the API alone
    std::string trusted_proxy;   // the reverse proxy's address, whose X-Forwarded-* headers count
    http::limits limits;         // deadlines and caps of the connections
};

// What serve answers with, apart from the sockets: the routes (API, teacher's pages, the site
// when a folder is given) and the refusals, headers and log line of every answer. The fuzzer
// feeds it requests read straight from bytes.
class front_end {
public:
    front_end(storage& store, const std::string& site);
    ~front_end();
    front_end(const front_end&) = delete;
    front_end& operator=(const front_end&) = delete;
    // Valid while this lives.
    http::hooks hooks();

private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

// The connection limits serve uses: the options' own, with the API's body limit.
http::limits serve_limits(const serve_options& options);

// Serves until SIGTERM or SIGINT, then finishes the requests under way. Announces
// "klasserver: luistert op http://HOST:PORT/" on standard error once it listens.
// Returns the exit code: 0 after a signal, 1 when it could not listen.
int serve(storage& store, const serve_options& options);

}  // namespace server
