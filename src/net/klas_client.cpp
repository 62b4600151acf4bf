// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_client.hpp"

#include <nlohmann/json.hpp>

#include "net/http_call.hpp"
#include "net/percent_encoding.hpp"
#include "net/record_json.hpp"

namespace {

using json = nlohmann::json;

// A pupil waits on these: a server that is off answers at once, one out of reach within seconds.
constexpr int connect_seconds = 3;
// Counts for each stage apart: the module restarts it for the TLS handshake, the sending and the
// answer. After the name look-up a call can so take 3 + 15 + 15 = 33 seconds over http, and 48
// over https.
constexpr int answer_seconds = 15;

// The body is certain to be a JSON object only when answer.ok(), so callers test that before they
// look for fields.
struct reply {
    server_answer answer;
    json body;
};

reply call(const std::string& server, const std::string& method, const std::string& path, const std::string& body) {
    reply out;
    const http_reply r = http_call(server, method, path, body, connect_seconds, answer_seconds);
    // The English cause in r.body is dropped here; the pupil gets the Dutch line.
    if (r.status == 0) {
        out.answer.reason = "De klasserver " + server + " is niet bereikbaar.";
        return out;
    }
    out.answer.status = r.status;
    // With false as its last argument parse does not throw on bad JSON but gives a discarded
    // value, for which is_object() is false.
    out.body = json::parse(r.body, nullptr, false);
    if (out.answer.ok()) {
        // A 200 with an unreadable body becomes status 0, so callers handle it as a server not
        // reached and not as a success.
        if (!out.body.is_object()) out.answer = {0, "De klasserver gaf een onleesbaar antwoord."};
        return out;
    }
    const auto fout = out.body.is_object() ? out.body.find("fout") : out.body.end();
    // The server's own text if it sent one, else a line with the status, so a refusal has a reason
    // even when its body is no JSON.
    out.answer.reason = fout != out.body.end() && fout->is_string()
                            ? fout->get<std::string>()
                            : "De klasserver antwoordt met fout " + std::to_string(r.status) + ".";
    return out;
}

// The list of an answer: "klas", "toplijst" and, after a hand-in, "plaats".
server_answer read_list(const reply& r, klas_list& answer, bool with_place) {
    if (!r.answer.ok()) return r.answer;
    // Built apart and moved to the caller only when every check has passed: after a failed call
    // the caller still has its earlier list, which klas_store relies on to show one.
    klas_list out;
    std::string reason;
    const auto klas = r.body.find("klas");
    const auto list = r.body.find("toplijst");
    if (klas == r.body.end() || !klas->is_string() || list == r.body.end() ||
        !list_from_json(list->dump(), out.list, reason))
        return {0, "De klasserver gaf een onleesbare toplijst."};
    out.klas = klas->get<std::string>();
    if (with_place) {
        const auto place = r.body.find("plaats");
        if (place == r.body.end() || !place->is_number_unsigned() || place->get<unsigned>() > 10)
            return {0, "De klasserver gaf een onleesbare plaats."};
        out.place = static_cast<int>(place->get<unsigned>());
        const auto waiting = r.body.find("melding");
        // The text counts only when "wacht" is true; otherwise waiting stays empty and no box is
        // shown for it.
        if (r.body.value("wacht", false) && waiting != r.body.end() && waiting->is_string())
            out.waiting = waiting->get<std::string>().substr(0, 300);
    }
    answer = std::move(out);
    return r.answer;
}

}  // namespace

server_answer klas_client::start_game(klas_ticket& ticket) const {
    const reply r = call(server_, "POST", "/api/v1/klassen/" + code_ + "/spellen", "{}");
    if (!r.answer.ok()) return r.answer;
    const auto id = r.body.find("ticket");
    const auto seed = r.body.find("zaad");
    // The seed is compared as 64 bits before it is narrowed: 4294967296 is refused here, where a
    // plain cast would make it 0. The caller's ticket stays as it was on any failure.
    if (id == r.body.end() || !id->is_string() || id->get<std::string>().empty() || seed == r.body.end() ||
        !seed->is_number_unsigned() || seed->get<std::uint64_t>() > 0xFFFFFFFFu)
        return {0, "De klasserver gaf een onleesbaar ticket."};
    ticket = {id->get<std::string>(), static_cast<std::uint32_t>(seed->get<std::uint64_t>())};
    return r.answer;
}

server_answer klas_client::hand_in(const std::string& ticket, const std::string& body, klas_list& answer) const {
    // The ticket is text from the server used as one path segment, hence the encoding. A 409
    // returns without touching `answer`.
    return read_list(call(server_, "POST", "/api/v1/klassen/" + code_ + "/spellen/" + percent_encoded(ticket), body),
                     answer, true);
}

std::string klas_client::checkpoint_path(const std::string& ticket) const {
    // The hand-in's path with "/controle" behind it, so both name the same ticket.
    return "/api/v1/klassen/" + code_ + "/spellen/" + percent_encoded(ticket) + "/controle";
}

server_answer klas_client::fetch_list(klas_list& answer) const {
    return read_list(call(server_, "GET", "/api/v1/klassen/" + code_ + "/toplijst", {}), answer, false);
}

server_answer klas_client::hand_in_derivation(const std::string& body) const {
    // Only the status and reason go on, yet a 2xx must still carry a JSON object, or call() turns
    // it into status 0.
    return call(server_, "POST", "/api/v1/klassen/" + code_ + "/afleidingen", body).answer;
}

server_answer klas_client::hand_in_practice(const std::string& body) const {
    return call(server_, "POST", "/api/v1/klassen/" + code_ + "/oefeningen", body).answer;
}

std::string hand_in_body(const std::string& name, int score, const std::string& record_json, game_outcome outcome) {
    // The record is parsed so that it nests as JSON and not as a quoted string; record_json must
    // be valid, since parse throws here.
    json body = {{"naam", name_to_json(name)}, {"score", score}, {"opname", json::parse(record_json)}};
    // A body without "afloop" stands for a finished game.
    if (outcome != game_outcome::finished) body["afloop"] = outcome_name(outcome);
    return body.dump();
}

std::string practice_body(const std::string& name, const char* kind, const std::string& record_json) {
    return json{{"naam", name_to_json(name)}, {"soort", kind}, {"opname", json::parse(record_json)}}.dump();
}
