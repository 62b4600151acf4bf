// SPDX-License-Identifier: GPL-3.0-or-later
// parabolaris-http.so: the class mode's HTTP calls on Boost.Beast, over TLS through
// OpenSSL for https, loaded by parabolaris only when it plays for a class
// (net/http_call.cpp). OpenSSL and the shared C++ runtime the module is built on are then
// mapped only by the programs that need them. Only C types cross: the program may carry a
// C++ runtime of its own.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// The class server's answers are a few kilobytes; anything far beyond is not one.
constexpr std::size_t reply_limit = 4 << 20;

// "http://host:port" or "https://[::1]:port", as klas_address makes it.
struct target {
    bool tls = false;
    std::string host_port;  // as written, for the Host header
    std::string host;       // without the brackets of an IPv6 address
    std::string port;
};

bool parse_server(std::string_view server, target& out) {
    if (server.starts_with("https://")) {
        out.tls = true;
        server.remove_prefix(8);
    } else if (server.starts_with("http://")) {
        server.remove_prefix(7);
    } else {
        return false;
    }
    out.host_port = std::string(server);
    std::string_view port;
    if (server.starts_with('[')) {
        const std::size_t close = server.find(']');
        if (close == std::string_view::npos) return false;
        out.host = std::string(server.substr(1, close - 1));
        if (close + 1 < server.size()) {
            if (server[close + 1] != ':') return false;
            port = server.substr(close + 2);
        }
    } else {
        const std::size_t colon = server.find(':');
        out.host = std::string(server.substr(0, colon));
        if (colon != std::string_view::npos) port = server.substr(colon + 1);
    }
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    return !out.host.empty();
}

// Starts one asynchronous operation and runs it to its end; the stream's expiry bounds it.
template <typename Start>
beast::error_code run(asio::io_context& io, Start start) {
    beast::error_code result = asio::error::would_block;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run();
    return result;
}

std::string failure(const char* step, const beast::error_code& ec) { return std::string(step) + ": " + ec.message(); }

// The request and its answer on an open stream (TCP or TLS); the status, 0 without an answer.
template <typename Stream>
int exchange(asio::io_context& io, Stream& stream, const target& to, const char* method, const char* path,
             const char* body, std::size_t body_length, int answer_seconds, std::string& text) {
    const bool get = std::strcmp(method, "GET") == 0;
    http::request<http::string_body> request{get ? http::verb::get : http::verb::post, path, 11};
    request.set(http::field::host, to.host_port);
    request.set(http::field::user_agent, "parabolaris");
    request.keep_alive(false);
    if (!get) {
        request.set(http::field::content_type, "application/json");
        request.body().assign(body, body_length);
    }
    request.prepare_payload();

    // One deadline for the whole request and one for the whole answer, however slowly the
    // bytes come.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(answer_seconds));
    if (const beast::error_code ec = run(io, [&](auto handler) { http::async_write(stream, request, handler); })) {
        text = failure("send", ec);
        return 0;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(reply_limit);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(answer_seconds));
    if (const beast::error_code ec =
            run(io, [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); })) {
        text = failure("answer", ec);
        return 0;
    }
    // The parser's own limit misses a stated length when body bytes came with the header.
    if (parser.content_length() && *parser.content_length() > reply_limit) {
        text = "answer: " + std::to_string(*parser.content_length()) + " bytes, more than a class server sends";
        return 0;
    }
    if (const beast::error_code ec = run(io, [&](auto handler) { http::async_read(stream, buffer, parser, handler); })) {
        text = failure("answer", ec);
        return 0;
    }
    text = std::move(parser.get().body());
    return static_cast<int>(parser.get().result_int());
}

int call(const char* server, const char* method, const char* path, const char* body, std::size_t body_length,
         int connect_seconds, int answer_seconds, std::string& text) {
    target to;
    if (!parse_server(server, to)) {
        text = std::string("not a server address: ") + server;
        return 0;
    }
    asio::io_context io;
    beast::error_code ec;
    // Name look-up as the system does it (a class server is mostly an address or a local name).
    tcp::resolver resolver(io);
    const tcp::resolver::results_type endpoints = resolver.resolve(to.host, to.port, ec);
    if (ec) {
        text = failure("resolve", ec);
        return 0;
    }
    if (!to.tls) {
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(connect_seconds));
        if ((ec = run(io, [&](auto handler) { stream.async_connect(endpoints, handler); }))) {
            text = failure("connect", ec);
            return 0;
        }
        return exchange(io, stream, to, method, path, body, body_length, answer_seconds, text);
    }

    // The system's certificate authorities, and the certificate must name the host.
    ssl::context context(ssl::context::tls_client);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context.set_default_verify_paths();
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    stream.set_verify_callback(ssl::host_name_verification(to.host));
    // A name (not an address) is sent for servers that hold certificates for several.
    asio::ip::make_address(to.host, ec);
    if (ec && !SSL_set_tlsext_host_name(stream.native_handle(), to.host.c_str())) {
        text = "TLS: the server name was refused";
        return 0;
    }
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(connect_seconds));
    if ((ec = run(io, [&](auto handler) { beast::get_lowest_layer(stream).async_connect(endpoints, handler); }))) {
        text = failure("connect", ec);
        return 0;
    }
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(answer_seconds));
    if ((ec = run(io, [&](auto handler) { stream.async_handshake(ssl::stream_base::client, handler); }))) {
        text = failure("TLS", ec);
        return 0;
    }
    return exchange(io, stream, to, method, path, body, body_length, answer_seconds, text);
}

}  // namespace

extern "C" {

// One request; the answer's status (0: no answer) and a malloc'd copy of its body, or of
// the reason there was no answer.
__attribute__((visibility("default"))) int parabolaris_http_call(const char* server, const char* method,
                                                                 const char* path, const char* body,
                                                                 std::size_t body_length, int connect_seconds,
                                                                 int answer_seconds, char** reply,
                                                                 std::size_t* reply_length) {
    std::string text;
    int status = 0;
    try {
        status = call(server, method, path, body, body_length, connect_seconds, answer_seconds, text);
    } catch (const std::exception& e) {
        status = 0;
        text = e.what();
    } catch (...) {
        status = 0;
        text = "unknown failure";
    }
    *reply_length = text.size();
    *reply = static_cast<char*>(std::malloc(text.size() + 1));
    if (*reply == nullptr) {
        *reply_length = 0;
        return 0;
    }
    std::memcpy(*reply, text.c_str(), text.size() + 1);
    return status;
}

__attribute__((visibility("default"))) void parabolaris_http_free(char* reply) { std::free(reply); }

}  // extern "C"
