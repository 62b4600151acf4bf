// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http_server.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "server/class_service.hpp"
#include "server/http/router.hpp"
#include "server/http/server.hpp"
#include "server/http/static_files.hpp"
#include "server/teacher_pages.hpp"

namespace server {
namespace {

// Class codes and tickets in the path; what they may look like is checked by the service.
constexpr const char* class_path = R"(/api/v1/klassen/([^/]{1,64}))";

void send(http::response& res, const reply& r) {
    res.status = r.status;
    if (r.retry_after > 0) res.set_header("Retry-After", std::to_string(r.retry_after));
    res.set_content(r.body, "application/json; charset=utf-8");
}

// Every answer of the API, also the HTTP layer's own refusals, as {"fout": ...}.
std::string reason_for(int status) {
    switch (status) {
        case 400: return "Het verzoek is onleesbaar.";
        case 404: return "Onbekende route.";
        case 405: return "Deze methode hoort niet bij deze route.";
        case 408: return "Het verzoek kwam niet op tijd binnen.";
        case 413: return "Het verzoek is te groot (hoogstens 256 kB, als JSON).";
        case 414: return "Het adres is te lang.";
        case 431: return "De kopregels van het verzoek zijn te groot.";
        case 500: return "Interne fout van de server.";
        case 503: return "De server heeft het nu te druk; probeer het zo opnieuw.";
        default: return "Het verzoek is geweigerd.";
    }
}

constexpr const char* database_away = "De database is nu niet bereikbaar; probeer het later opnieuw.";

// The path as the log shows it: class codes, tickets and ids are keys of a sort, so only the
// route they came by is kept. Nothing of the query, the headers or the body is logged.
std::string logged_path(const std::string& path) {
    static const std::regex class_route(R"(^/api/v1/klassen/[^/]*(/spellen|/afleidingen|/oefeningen|/toplijst)?(/[^/]*)?(.*)$)");
    static const std::regex derivation_route(R"(^/leraar/afleiding/.*$)");
    std::smatch parts;
    std::string shown = path;
    if (std::regex_match(path, parts, class_route))
        shown = "/api/v1/klassen/…" + parts[1].str() + (parts[2].matched ? "/…" : "") + (parts[3].length() ? "/…" : "");
    else if (std::regex_match(path, derivation_route))
        shown = "/leraar/afleiding/…";
    if (shown.size() > 200) shown = shown.substr(0, 200) + "…";
    return shown;
}

// One JSON line per request on standard error, for journald or any log collector. The
// pupils are minors: not their address either.
void log_request(const http::request* req, const http::response& res, double took) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::string method = req ? req->method.substr(0, 16) : std::string();
    const nlohmann::ordered_json line{{"tijd", std::string(stamp) + "." + std::to_string(1000 + ms).substr(1) + "Z"},
                                      {"methode", method},
                                      {"pad", req ? logged_path(req->path) : std::string()},
                                      {"status", res.status},
                                      {"ms", std::round(took * 10) / 10},
                                      {"bytes", res.body.size()}};
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // One write per line: lines from many threads never interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// A refusal: as the API answers outside the site's own files. A request line too long to
// read has no path: it is answered as the API answers.
http::response refusal(int status, const http::request* req, std::string_view reason) {
    http::response res;
    res.status = status;
    if (req && !req->path.empty() && !req->path.starts_with("/api/"))
        res.set_content(std::string(reason), "text/plain; charset=utf-8");
    else
        send(res, {status, error_body(reason), 0});
    if (status == 503) res.set_header("Retry-After", "5");
    return res;
}

// Headers on every answer.
void finish(const http::request* req, http::response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    // Lists change with every game, and the teacher's pages are private: never from a cache.
    const std::string path = req ? req->path : std::string("/api/");
    const bool ours = path.starts_with("/api/") || path == "/leraar" || path.starts_with("/leraar/");
    if (!ours) return;
    res.set_header("Cache-Control", "no-store");
    // A page that needs more (the live board's stream) sets its own, as strict otherwise.
    if (res.header_value("Content-Security-Policy").empty())
        res.set_header("Content-Security-Policy", content_security_policy);
    res.set_header("X-Frame-Options", "DENY");
    // Not no-referrer: browsers then send "Origin: null" with the forms, which the origin check refuses.
    res.set_header("Referrer-Policy", "same-origin");
}

void add_routes(http::router& http, class_service& service, storage& store) {
    // For a load balancer or a monitor: 200 only while the database answers.
    http.get("/api/v1/gezond", [&store](const http::request&, http::response& res) {
        store.check();
        send(res, {200, R"({"gezond":true,"database":"bereikbaar"})", 0});
    });
    http.get(std::string(class_path) + "/toplijst", [&service](const http::request& req, http::response& res) {
        send(res, service.list(req.matches[1], req.peer));
    });
    http.post(std::string(class_path) + "/spellen", [&service](const http::request& req, http::response& res) {
        send(res, service.start_game(req.matches[1], req.peer));
    });
    http.post(std::string(class_path) + R"(/spellen/([^/]{1,64}))", [&service](const http::request& req, http::response& res) {
        send(res, service.hand_in(req.matches[1], req.matches[2], req.body, req.peer));
    });
    http.post(std::string(class_path) + R"(/spellen/([^/]{1,64})/controle)",
              [&service](const http::request& req, http::response& res) {
                  send(res, service.checkpoint(req.matches[1], req.matches[2], req.body, req.peer));
              });
    http.post(std::string(class_path) + "/afleidingen", [&service](const http::request& req, http::response& res) {
        send(res, service.hand_in_derivation(req.matches[1], req.body, req.peer));
    });
    http.post(std::string(class_path) + "/oefeningen", [&service](const http::request& req, http::response& res) {
        send(res, service.hand_in_practice(req.matches[1], req.body, req.peer));
    });
}

}  // namespace


struct front_end::parts {
    explicit parts(storage& store) : service(store) {}
    class_service service;
    http::router routes;
    std::shared_ptr<void> teacher;
    std::optional<http::static_site> site;
};

front_end::front_end(storage& store, const std::string& site) : parts_(std::make_unique<parts>(store)) {
    add_routes(parts_->routes, parts_->service, store);
    parts_->teacher = add_teacher_routes(parts_->routes, store);
    if (!site.empty()) parts_->site.emplace(site);
}

front_end::~front_end() = default;

http::hooks front_end::hooks() {
    http::hooks hooks;
    hooks.handle = [p = parts_.get()](http::request& req, http::response& res) {
        try {
            switch (p->routes.route(req, res)) {
                case http::router::outcome::handled: return;
                case http::router::outcome::wrong_method:
                    res = refusal(405, &req, reason_for(405));
                    res.set_header("Allow", p->routes.allowed_methods(req.path));
                    return;
                case http::router::outcome::no_route:
                    if (p->site && p->site->serve(req, res)) return;
                    res = refusal(404, &req, reason_for(404));
                    return;
            }
        } catch (const storage_unavailable&) {
            // A database away for a restart is usually back within seconds.
            res = refusal(503, &req, database_away);
        } catch (...) {
            res = refusal(500, &req, reason_for(500));
        }
    };
    hooks.refusal = [](int status, const http::request* req, http::refusal_cause cause) {
        return refusal(status, req,
                       cause == http::refusal_cause::too_many_connections
                           ? "Er zijn nu te veel verbindingen met de server; probeer het zo opnieuw."
                           : reason_for(status));
    };
    hooks.finish = finish;
    hooks.log = log_request;
    return hooks;
}

http::limits serve_limits(const serve_options& options) {
    http::limits l = options.limits;
    l.body_bytes = max_body_bytes;
    return l;
}

int serve(storage& store, const serve_options& options) {
    // The signals are taken by one thread of our own; every other thread leaves them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    if (!options.site.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.site, error)) {
            std::fprintf(stderr, "klasserver: de map '%s' voor --site bestaat niet\n", options.site.c_str());
            return 1;
        }
    }
    front_end front(store, options.site);
    const expiry_sweeper sweeper(store);
    const http::hooks hooks = front.hooks();

    http::server http(serve_limits(options), options.trusted_proxy, hooks);
    if (!http.listen(options.host, options.port)) {
        std::fprintf(stderr, "klasserver: kan niet luisteren op %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    std::fprintf(stderr, "klasserver: luistert op http://%s%s%s:%d/\n", ipv6 ? "[" : "", options.host.c_str(),
                 ipv6 ? "]" : "", http.port());
    std::fflush(stderr);

    std::atomic<bool> served{false};
    std::thread stopper([&http, &served, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        if (!served) http.stop();
    });
    http.run();
    // Ended without a signal: wake the stopper so that it can be joined.
    if (!served.exchange(true)) kill(getpid(), SIGTERM);
    stopper.join();
    return 0;
}

}  // namespace server
