// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer over the class server's whole request path: bytes read as a connection reads them
// (the HTTP adapter's parser, its limits and checks), routed, and answered by the service and
// the teacher's pages on a real SQLite store in a temporary folder. So that the fuzzer gets past
// the checks, these stand-ins in the input become real values:
//   @K a class code   @T a ticket of that class   @B a hand-in body of a game played on that ticket
//   @C a teacher's session cookie (leraar_sessie=...)   @X that session's form token
//   @N the length of what follows the header's blank line (for a Content-Length)
// Any sanitizer report, uncaught exception or answer without a status fails it.
//   fuzz_server [libFuzzer options] [CORPUS...]   (seeds: tests/fuzz/server_corpus/)
//   FUZZ_SERVER_SHOW=1: each answer's status and first bytes on standard error, to see how far the seeds get.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "server/class_service.hpp"
#include "server/http/server.hpp"
#include "server/http_server.hpp"
#include "server/played_game.hpp"
#include "server/storage.hpp"

namespace {

struct world {
    std::filesystem::path dir;
    std::unique_ptr<server::storage> store;
    std::unique_ptr<server::front_end> front;
    server::http::hooks hooks;
    server::http::limits limits;
    std::string code, ticket, body, cookie, token;
};

world* the_world = nullptr;

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "fuzz_server: %s\n", why.c_str());
    std::exit(1);
}

server::http::response ask(const std::string& bytes, const std::string& peer = "127.0.0.1") {
    world& w = *the_world;
    auto parsed = server::http::parse_request(bytes, w.limits, peer);
    server::http::response res;
    if (const int* status = std::get_if<int>(&parsed)) {
        res = w.hooks.refusal(*status, nullptr, server::http::refusal_cause::request);
        w.hooks.finish(nullptr, res);
        return res;
    }
    auto& req = std::get<server::http::request>(parsed);
    w.hooks.handle(req, res);
    w.hooks.finish(&req, res);
    return res;
}

void build_world() {
    auto* w = new world;
    the_world = w;
    char folder[] = "/tmp/fuzz-server-XXXXXX";
    if (!mkdtemp(folder)) give_up("no temporary folder");
    w->dir = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(the_world->dir, ignored);
    });
    const std::string clock = (w->dir / "klok").string();
    std::ofstream(clock) << 0;
    setenv("KLASSERVER_TEST_CLOCK_FILE", clock.c_str(), 1);
    w->store = server::open_storage("sqlite:" + (w->dir / "klas.db").string());
    server::class_service service(*w->store);
    const auto made = service.create_class("Fuzzklas");
    w->code = made.code;
    w->front = std::make_unique<server::front_end>(*w->store, "");
    w->hooks = w->front->hooks();
    // The log line of each answer is not wanted here.
    w->hooks.log = nullptr;
    w->limits.body_bytes = server::max_body_bytes;

    const auto started = service.start_game(w->code, "127.0.0.1");
    const auto ticket = nlohmann::json::parse(started.body, nullptr, false);
    if (started.status != 201 || !ticket.is_object()) give_up("no ticket: " + started.body);
    w->ticket = ticket.at("ticket").get<std::string>();
    test::game_plan plan;
    plan.name = "Fuzz";
    plan.think_ms = 400;
    const test::played_game game = test::play_recorded_game(plan, ticket.at("zaad").get<std::uint32_t>());
    if (game.score < 0) give_up("the pupil did not finish the game");
    w->body = test::hand_in_body(game);
    // The game's time passes on the server's clock: an hour on from the ticket.
    std::ofstream(clock) << 3600;

    const std::string form = "klascode=" + w->code + "&sleutel=" + made.key;
    const auto signed_in = ask("POST /leraar/inloggen HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(form.size()) + "\r\n\r\n" + form);
    const std::string set = signed_in.header_value("Set-Cookie");
    w->cookie = set.substr(0, set.find(';'));
    const auto page = ask("GET /leraar HTTP/1.1\r\nHost: x\r\nCookie: " + w->cookie + "\r\n\r\n");
    const std::string marker = "name=\"csrf\" value=\"";
    const std::size_t at = page.body.find(marker);
    if (w->cookie.empty() || at == std::string::npos) give_up("the teacher could not sign in");
    w->token = page.body.substr(at + marker.size(), 32);
}

std::string with_stand_ins(std::string text) {
    const world& w = *the_world;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@' && i + 1 < text.size()) {
            const char c = text[i + 1];
            const std::string* value = c == 'K'   ? &w.code
                                       : c == 'T' ? &w.ticket
                                       : c == 'B' ? &w.body
                                       : c == 'C' ? &w.cookie
                                       : c == 'X' ? &w.token
                                                  : nullptr;
            if (value) {
                out += *value;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    if (const std::size_t n = out.find("@N"); n != std::string::npos) {
        const std::size_t blank = out.find("\r\n\r\n", n);
        if (blank != std::string::npos) out.replace(n, 2, std::to_string(out.size() - blank - 4));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    build_world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return -1;
    const std::string bytes = with_stand_ins(std::string(reinterpret_cast<const char*>(data), size));
    // Wrong class codes count per address: each input from an address of its own, so that the
    // guessing limit does not close every later input's way to the service.
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::string peer = "10." + std::to_string(hash >> 16 & 255) + "." + std::to_string(hash >> 8 & 255) + "." +
                             std::to_string(hash & 255);
    const server::http::response res = ask(bytes, peer);
    if (res.status < 100 || res.status > 599) __builtin_trap();
    static const bool show = std::getenv("FUZZ_SERVER_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%d %.100s\n", res.status, res.body.c_str());
    return 0;
}
