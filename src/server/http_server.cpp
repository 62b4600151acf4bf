// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http_server.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "server/class_service.hpp"
#include "server/teacher_pages.hpp"

namespace server {
namespace {

constexpr std::size_t worker_threads = 64;

// Class codes and tickets in the path; what they may look like is checked by the service.
constexpr const char* class_path = R"(/api/v1/klassen/([^/]{1,64}))";

void send(httplib::Response& res, const reply& r) {
    res.status = r.status;
    if (r.retry_after > 0) res.set_header("Retry-After", std::to_string(r.retry_after));
    res.set_content(r.body, "application/json; charset=utf-8");
}

// Every answer of the API, also httplib's own refusals (404, 413, 400), as {"fout": ...}.
std::string reason_for(int status) {
    switch (status) {
        case 400: return "Het verzoek is onleesbaar.";
        case 404: return "Onbekende route.";
        case 405: return "Deze methode hoort niet bij deze route.";
        case 408: return "Het verzoek kwam niet op tijd binnen.";
        case 413: return "Het verzoek is te groot (hoogstens 256 kB, als JSON).";
        case 414: return "Het adres is te lang.";
        case 500: return "Interne fout van de server.";
        case 503: return "De database is nu niet bereikbaar; probeer het later opnieuw.";
        default: return "Het verzoek is geweigerd.";
    }
}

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

// When this thread began the request it is answering now.
thread_local std::chrono::steady_clock::time_point request_began{};

// One JSON line per request on standard error, for journald or any log collector. The
// pupils are minors: not their address either.
void log_request(const httplib::Request& req, const httplib::Response& res) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const double took = request_began == std::chrono::steady_clock::time_point{}
                            ? 0.0
                            : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                        request_began)
                                  .count();
    request_began = {};
    const nlohmann::ordered_json line{{"tijd", std::string(stamp) + "." + std::to_string(1000 + ms).substr(1) + "Z"},
                              {"methode", req.method.size() > 16 ? req.method.substr(0, 16) : req.method},
                              {"pad", logged_path(req.path)},
                              {"status", res.status},
                              {"ms", std::round(took * 10) / 10},
                              {"bytes", res.body.size()}};
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // One write per line: lines from many threads never interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void add_routes(httplib::Server& http, class_service& service, storage& store) {
    // For a load balancer or a monitor: 200 only while the database answers.
    http.Get("/api/v1/gezond", [&store](const httplib::Request&, httplib::Response& res) {
        store.check();
        send(res, {200, R"({"gezond":true,"database":"bereikbaar"})", 0});
    });
    http.Get(std::string(class_path) + "/toplijst", [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.list(req.matches[1].str(), req.remote_addr));
    });
    http.Post(std::string(class_path) + "/spellen", [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.start_game(req.matches[1].str(), req.remote_addr));
    });
    http.Post(std::string(class_path) + R"(/spellen/([^/]{1,64}))",
              [&service](const httplib::Request& req, httplib::Response& res) {
                  send(res, service.hand_in(req.matches[1].str(), req.matches[2].str(), req.body, req.remote_addr));
              });
    http.Post(std::string(class_path) + "/afleidingen", [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.hand_in_derivation(req.matches[1].str(), req.body, req.remote_addr));
    });
    http.Post(std::string(class_path) + "/oefeningen", [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.hand_in_practice(req.matches[1].str(), req.body, req.remote_addr));
    });
}

}  // namespace

int serve(storage& store, const serve_options& options) {
    // The signals are taken by one thread of our own; every other thread, httplib's pool too, leaves them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    class_service service(store);
    httplib::Server http;
    http.set_payload_max_length(max_body_bytes);
    // A connection holds a worker while it is open: enough of them that a few slow or idle
    // clients (a byte a second) leave the class's hand-ins room, and a short keep-alive.
    http.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    http.set_keep_alive_timeout(2);
    http.set_read_timeout(10, 0);
    http.set_write_timeout(10, 0);
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    add_routes(http, service, store);
    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        request_began = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger(log_request);
    const auto teacher = add_teacher_routes(http, store, {options.trusted_proxy});
    const expiry_sweeper sweeper(store);
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        int status = 500;
        try {
            std::rethrow_exception(error);
        } catch (const storage_unavailable&) {
            status = 503;
        } catch (...) {}
        // A database away for a restart is usually back within seconds.
        send(res, {status, error_body(reason_for(status)), status == 503 ? 5 : 0});
    });
    using handled = httplib::Server::HandlerResponse;
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return handled::Unhandled;
            // Outside the API (the site's own missing files) a plain text answer is enough. A
            // request line too long to read has no path: it is answered as the API answers.
            if (!req.path.empty() && !req.path.starts_with("/api/"))
                res.set_content(reason_for(res.status), "text/plain; charset=utf-8");
            else
                send(res, {res.status, error_body(reason_for(res.status)), 0});
            return handled::Handled;
        }));
    http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Lists change with every game, and the teacher's pages are private: never from a cache.
        const bool ours = req.path.starts_with("/api/") || req.path == "/leraar" || req.path.starts_with("/leraar/");
        if (!ours) return;
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", content_security_policy);
        res.set_header("X-Frame-Options", "DENY");
        // Not no-referrer: browsers then send "Origin: null" with the forms, which the origin check refuses.
        res.set_header("Referrer-Policy", "same-origin");
    });
    // The web version's own file types, which the library's table may not know: a wasm served
    // under another type cannot be compiled while it downloads.
    http.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    http.set_file_extension_and_mimetype_mapping("webmanifest", "application/manifest+json");
    http.set_file_extension_and_mimetype_mapping("woff2", "font/woff2");
    if (!options.site.empty() && !http.set_mount_point("/", options.site)) {
        std::fprintf(stderr, "klasserver: de map '%s' voor --site bestaat niet\n", options.site.c_str());
        return 1;
    }

    // httplib listens with a backlog of 5: thirty pupils handing in at the bell overflow it, and
    // the kernel then drops connections it already answered. The socket is listened on again
    // with a full backlog once bound.
    int listening = -1;
    // SO_REUSEADDR only: httplib's default SO_REUSEPORT would let a second server share a port
    // that is taken, each silently getting part of the requests.
    http.set_socket_options([&listening](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });

    int port = options.port;
    const bool bound =
        port == 0 ? (port = http.bind_to_any_port(options.host)) > 0 : http.bind_to_port(options.host, port);
    if (!bound) {
        std::fprintf(stderr, "klasserver: kan niet luisteren op %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    if (listening < 0 || ::listen(listening, SOMAXCONN) != 0) {
        std::fprintf(stderr, "klasserver: kan niet luisteren op %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    std::fprintf(stderr, "klasserver: luistert op http://%s%s%s:%d/\n", ipv6 ? "[" : "", options.host.c_str(),
                 ipv6 ? "]" : "", port);
    std::fflush(stderr);

    std::atomic<bool> signalled{false};
    std::thread stopper([&http, &signalled, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        signalled = true;
        http.stop();
    });
    const bool listened = http.listen_after_bind();
    // Ended without a signal: wake the stopper so that it can be joined.
    if (!signalled) kill(getpid(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}

}  // namespace server
