// SPDX-License-Identifier: GPL-3.0-or-later
// The request and reply every route sees: ours, so that no route knows which HTTP library
// reads the bytes. The adapter (server.*) fills a request and writes a response.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::http {

class event_stream;

// Query or form fields, decoded; a name given twice keeps both.
using params = std::multimap<std::string, std::string>;

struct request {
    std::string method;  // as sent: GET, POST, ...
    std::string target;  // path and query, as sent
    std::string path;    // decoded, without the query
    params query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Who asks: behind the trusted proxy the last address it forwarded, else the socket's peer.
    std::string peer;
    // The connection came from the trusted proxy, so its X-Forwarded-* headers count.
    bool via_trusted_proxy = false;
    // What the route's pattern captured, [0] the whole path.
    std::vector<std::string> matches;

    bool has_header(std::string_view name) const;
    // The first header of this name (case-insensitive), empty when there is none.
    std::string header_value(std::string_view name) const;
    std::string param_value(const std::string& name) const;
};

struct response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type and Content-Length are the adapter's
    std::string body;
    std::string content_type;
    // Set by a route that answers with server-sent events: the connection stays open for it.
    std::shared_ptr<event_stream> stream;
    // Close the connection after this answer.
    bool close = false;

    // Replaces a header of this name, or adds it.
    void set_header(std::string name, std::string value);
    std::string header_value(std::string_view name) const;
    void set_content(std::string text, std::string type) {
        body = std::move(text);
        content_type = std::move(type);
    }
    void set_redirect(const std::string& location, int code = 302) {
        set_header("Location", location);
        status = code;
    }
};

bool same_name(std::string_view a, std::string_view b);

// %XX (and '+' as a blank, for query and form text) decoded; a broken escape stays as it is.
std::string decode_url(std::string_view text, bool plus_is_blank);
// urlencoded fields: a=1&b=2.
params parse_query(std::string_view text);

}  // namespace server::http
