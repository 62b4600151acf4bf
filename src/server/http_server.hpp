// SPDX-License-Identifier: GPL-3.0-or-later
// The API under /api/v1/ over HTTP and, when asked, the web version's folder as static files.
#pragma once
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

// Serves until SIGTERM or SIGINT, then finishes the requests under way. Announces
// "klasserver: luistert op http://HOST:PORT/" on standard error once it listens.
// Returns the exit code: 0 after a signal, 1 when it could not listen.
int serve(storage& store, const serve_options& options);

}  // namespace server
