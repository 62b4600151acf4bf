// SPDX-License-Identifier: GPL-3.0-or-later
// One object per connection on a strand: a stream whose deadline bounds the whole header,
// then the whole body (not each read), a buffer, and a parser with its limits set before it
// reads. The route runs on the worker pool; its answer is posted back to the strand.
#include "server/http/server.hpp"

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/http/event_stream.hpp"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Methods a request may have; any other is refused as unreadable.
bool known_method(std::string_view method) {
    for (const std::string_view m : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE"})
        if (method == m) return true;
    return false;
}

// Behind the trusted proxy the client is the last address it forwarded; anything there that is
// no address counts as the proxy itself.
std::string forwarded_peer(const std::string& chain) {
    const std::size_t comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    const std::size_t start = last.find_first_not_of(" \t");
    const std::size_t end = last.find_last_not_of(" \t");
    if (start == std::string::npos) return {};
    last = last.substr(start, end - start + 1);
    boost::system::error_code error;
    const auto address = asio::ip::make_address(last, error);
    return error ? std::string() : address.to_string();
}

using beast_request = bhttp::request<bhttp::string_body>;

// What was read, as our request; behind the trusted proxy its forwarded address is the peer.
request to_ours(beast_request& head, const std::string& peer, const std::string& trusted_proxy) {
    request req;
    req.method.assign(head.method_string().data(), head.method_string().size());
    req.target.assign(head.target().data(), head.target().size());
    const std::size_t question = req.target.find('?');
    req.path = decode_url(std::string_view(req.target).substr(0, question), false);
    if (question != std::string::npos) req.query = parse_query(std::string_view(req.target).substr(question + 1));
    for (const auto& field : head) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    req.body = std::move(head.body());
    req.peer = peer;
    if (!trusted_proxy.empty() && peer == trusted_proxy) {
        req.via_trusted_proxy = true;
        const std::string forwarded =
            req.has_header("X-Forwarded-For") ? forwarded_peer(req.header_value("X-Forwarded-For")) : std::string();
        if (!forwarded.empty()) req.peer = forwarded;
    }
    return req;
}

// The refusal a reading error earns, given the bytes seen so far; 0: none, the connection
// just ends (gone, timed out, stopped).
int status_for(beast::error_code ec, std::string_view seen, const limits& l) {
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
        // A request line longer than any address we take, or header fields too large.
        const std::size_t line_end = seen.find("\r\n");
        return line_end == std::string_view::npos || line_end > l.uri_bytes ? 414 : 431;
    }
    if (ec == bhttp::error::body_limit) return 413;
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
        ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category())
        return 0;
    return 400;
}

// The checks of a header read whole: 0 when it may go on.
int status_for_header(const beast_request& head, const limits& l) {
    if (!known_method(std::string_view(head.method_string().data(), head.method_string().size()))) return 400;
    if (head.target().size() > l.uri_bytes) return 414;
    return 0;
}

}  // namespace

std::variant<request, int> parse_request(std::string_view bytes, const limits& l, const std::string& peer,
                                         const std::string& trusted_proxy) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(l.header_bytes));
    parser.body_limit(static_cast<std::uint64_t>(l.body_bytes));
    parser.eager(true);
    beast::error_code ec;
    std::size_t at = 0;
    bool header_checked = false;
    while (!parser.is_done()) {
        const std::size_t used = parser.put(asio::buffer(bytes.data() + at, bytes.size() - at), ec);
        at += used;
        // Nothing taken and nothing said: the rest cannot be read (never so on a socket, which brings more).
        if (!ec && used == 0 && !parser.is_done()) ec = bhttp::error::need_more;
        if (parser.is_header_done() && !header_checked) {
            header_checked = true;
            if (const int status = status_for_header(parser.get(), l)) return status;
        }
        if (ec == bhttp::error::need_more) {
            if (at < bytes.size() && used > 0) {
                ec = {};
                continue;
            }
            // Ended before a whole header: nothing the parser can finish.
            if (!parser.is_header_done()) return 400;
            ec = {};
            parser.put_eof(ec);
            if (!ec && !parser.is_done()) ec = bhttp::error::partial_message;
        }
        if (ec) {
            const int status = status_for(ec, bytes.substr(0, std::min(bytes.size(), l.header_bytes + 1)), l);
            return status ? status : 400;
        }
    }
    return to_ours(parser.get(), peer, trusted_proxy);
}

class session;

struct server::impl {
    impl(const limits& l, std::string proxy, hooks h)
        : lim(l), trusted_proxy(std::move(proxy)), hook(std::move(h)), pool(l.workers ? l.workers : 1) {}

    limits lim;
    std::string trusted_proxy;
    hooks hook;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> waiting{0};  // requests given to the pool, not yet answered

    mutable std::mutex mutex;  // guards the four below; before the context, which may end sessions as it goes
    std::size_t open = 0;
    std::size_t refusing = 0;
    std::unordered_map<std::string, std::size_t> per_address;
    std::unordered_map<session*, std::weak_ptr<session>> sessions;

    asio::io_context ioc;
    asio::thread_pool pool;
    std::optional<tcp::acceptor> acceptor;
    int port = 0;

    void accept();
    void accepted(tcp::socket socket);
    void log(const request* req, const response& res, double ms) {
        if (hook.log) hook.log(req, res, ms);
    }
};

// A connection: reads requests one after another, hands each to the pool, writes its answer.
class session : public std::enable_shared_from_this<session> {
public:
    session(server::impl& s, tcp::socket socket, std::string peer, bool counted)
        : s_(s), stream_(std::move(socket)), peer_(std::move(peer)), counted_(counted) {}

    ~session() {
        if (stream_answer_) stream_answer_->finish();
        const std::lock_guard lock(s_.mutex);
        s_.sessions.erase(this);
        if (!counted_) {
            --s_.refusing;
            return;
        }
        --s_.open;
        if (const auto found = s_.per_address.find(peer_); found != s_.per_address.end() && --found->second == 0)
            s_.per_address.erase(found);
    }

    void start() {
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    // Over a cap: a quick 503 with the reason, and the connection closed.
    void start_refused() {
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->began_ = std::chrono::steady_clock::now();
            self->refuse(503, refusal_cause::too_many_connections);
        });
    }

    // The server stops: a connection between requests (or one that has sent nothing) ends now,
    // a stream ends, a request under way is finished.
    void stop() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == phase::idle || self->phase_ == phase::streaming ||
                (self->phase_ == phase::header && self->buffer_.size() == 0))
                self->stream_.close();
        });
    }

private:
    enum class phase { idle, header, body, working, writing, streaming, closing };

    // The next request: a kept-open connection first waits for its first byte (the idle
    // limit), then the whole header must come within the header's deadline.
    void wait_for_request() {
        if (s_.stopping) return linger();
        if (buffer_.size() > 0) return read_header();
        phase_ = phase::idle;
        stream_.expires_after(s_.lim.idle_time);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->stream_.close();
            self->buffer_.commit(n);
            self->read_header();
        });
    }

    void read_header() {
        phase_ = phase::header;
        began_ = std::chrono::steady_clock::now();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(s_.lim.header_bytes));
        parser_->body_limit(static_cast<std::uint64_t>(s_.lim.body_bytes));
        start_deadline(s_.lim.header_time);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->end_deadline();
                                     self->on_header(ec);
                                 });
    }

    void on_header(beast::error_code ec) {
        if (ec) return read_failed(ec);
        const auto& head = parser_->get();
        if (const int status = status_for_header(head, s_.lim)) return refuse(status);
        if (parser_->is_done()) return dispatch();
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
            phase_ = phase::writing;
            stream_.expires_after(s_.lim.write_time);
            static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(go_on),
                                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                                         if (e) return self->stream_.close();
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        phase_ = phase::body;
        start_deadline(s_.lim.body_time);
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->end_deadline();
            if (ec) return self->read_failed(ec);
            self->dispatch();
        });
    }

    // A deadline for a whole read, however many reads it takes. When it passes, the read is
    // cancelled and the client told so (408), where a stream's own timeout would only close.
    void start_deadline(std::chrono::milliseconds limit) {
        stream_.expires_never();
        timed_out_ = false;
        if (!deadline_) deadline_.emplace(stream_.get_executor());
        deadline_->expires_after(limit);
        deadline_->async_wait([self = shared_from_this(), generation = ++deadline_generation_](beast::error_code ec) {
            if (ec || generation != self->deadline_generation_) return;
            self->timed_out_ = true;
            beast::error_code ignored;
            self->stream_.socket().cancel(ignored);
        });
    }

    void end_deadline() {
        ++deadline_generation_;
        if (deadline_) deadline_->cancel();
    }

    void read_failed(beast::error_code ec) {
        // A connection that never sent a byte is just closed (a browser opens some ahead).
        if (timed_out_) {
            if (s_.stopping || (phase_ == phase::header && buffer_.size() == 0)) return stream_.close();
            return refuse(408);
        }
        const auto bytes = buffer_.data();
        const int status = status_for(ec, std::string_view(static_cast<const char*>(bytes.data()), bytes.size()), s_.lim);
        if (status == 0) return stream_.close();
        refuse(status);
    }

    request ours() { return to_ours(parser_->get(), peer_, s_.trusted_proxy); }

    void dispatch() {
        phase_ = phase::working;
        stream_.expires_never();
        keep_alive_ = parser_->get().keep_alive();
        head_only_ = parser_->get().method() == bhttp::verb::head;
        auto req = std::make_shared<request>(ours());
        parser_.reset();
        if (s_.waiting.fetch_add(1) >= s_.lim.max_waiting) {
            --s_.waiting;
            request_ = std::move(req);
            return refuse(503, refusal_cause::too_busy);
        }
        asio::post(s_.pool, [self = shared_from_this(), req, work = asio::make_work_guard(s_.ioc)]() mutable {
            response res;
            try {
                self->s_.hook.handle(*req, res);
            } catch (...) {
                res = self->s_.hook.refusal(500, req.get(), refusal_cause::request);
            }
            --self->s_.waiting;
            asio::post(self->stream_.get_executor(), [self, req, res = std::move(res)]() mutable {
                self->request_ = std::move(req);
                self->answer(std::move(res));
            });
        });
    }

    // The adapter's own refusal; the connection closes after it.
    void refuse(int status, refusal_cause cause = refusal_cause::request) {
        keep_alive_ = false;
        // A HEAD whose request line was read gets no body, also when its header was not.
        if (parser_ && parser_->get().method() == bhttp::verb::head) head_only_ = true;
        const request* req = request_.get();
        if (!req && parser_ && parser_->is_header_done()) {
            request_ = std::make_shared<request>(ours());
            req = request_.get();
        }
        response res = s_.hook.refusal(status, req, cause);
        res.close = true;
        answer(std::move(res));
    }

    void answer(response res) {
        const request* req = request_.get();
        if (s_.hook.finish) s_.hook.finish(req, res);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began_).count();
        // A HEAD is told the length of the body a GET would get, and the log counts what is sent.
        if (res.stream) {
            res.content_type = "text/event-stream; charset=utf-8";
            res.set_header("Cache-Control", "no-store");
            // A HEAD gets the stream's header alone: the stream ends at once, so that nothing
            // stays registered for a reader that never reads.
            if (head_only_) {
                res.stream->finish();
                res.stream.reset();
            }
        }
        const std::size_t length = res.body.size();
        if (head_only_) res.body.clear();
        s_.log(req, res, ms);
        if (res.stream) return start_stream(std::move(res));

        out_.emplace();
        out_->version(11);
        out_->result(static_cast<unsigned>(res.status));
        for (auto& [name, value] : res.headers) out_->set(name, value);
        if (!res.content_type.empty()) out_->set(bhttp::field::content_type, res.content_type);
        keep_alive_ = keep_alive_ && !res.close && !s_.stopping;
        out_->keep_alive(keep_alive_);
        if (head_only_) {
            out_->content_length(length);
        } else {
            out_->body() = std::move(res.body);
            out_->prepare_payload();
        }
        head_only_ = false;
        phase_ = phase::writing;
        stream_.expires_after(s_.lim.write_time);
        bhttp::async_write(stream_, *out_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->out_.reset();
            self->request_.reset();
            if (ec) return self->stream_.close();
            if (!self->keep_alive_) return self->linger();
            self->wait_for_request();
        });
    }

    // Our side closed first; what the client still sends is read and dropped for a moment, so
    // that the answer is not lost to a reset.
    void linger() {
        phase_ = phase::closing;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(2s);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > 1024 * 1024) return self->stream_.close();
            self->drain();
        });
    }

    // An event stream: the header, then whatever the stream holds, written as it comes. A
    // read stays pending to notice the client leaving; nothing it sends is taken.
    void start_stream(response res) {
        phase_ = phase::streaming;
        stream_answer_ = res.stream;
        auto head = std::make_shared<bhttp::response<bhttp::empty_body>>();
        head->version(11);
        head->result(static_cast<unsigned>(res.status));
        for (auto& [name, value] : res.headers) head->set(name, value);
        head->set(bhttp::field::content_type, res.content_type);
        // Its end is the connection's end.
        head->set(bhttp::field::connection, "close");
        auto serializer = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*head);
        stream_.expires_never();
        watch_reader();
        stream_.expires_after(s_.lim.write_time);
        bhttp::async_write_header(stream_, *serializer,
                                  [self = shared_from_this(), head, serializer](beast::error_code ec, std::size_t) {
                                      if (ec) return self->end_stream();
                                      self->keep_stream_alive();
                                      std::weak_ptr<session> weak = self;
                                      self->stream_answer_->attach([weak] {
                                          if (const auto alive = weak.lock())
                                              asio::post(alive->stream_.get_executor(), [alive] { alive->pump(); });
                                      });
                                  });
    }

    void watch_reader() {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->end_stream();
            self->watch_reader();
        });
    }

    void keep_stream_alive() {
        if (!keep_alive_timer_) keep_alive_timer_.emplace(stream_.get_executor());
        keep_alive_timer_->expires_after(s_.lim.stream_keep_alive);
        keep_alive_timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->phase_ != phase::streaming) return;
            self->stream_answer_->comment("");
            self->keep_stream_alive();
        });
    }

    void pump() {
        if (phase_ != phase::streaming) return;
        // Closed (a reader too slow, say): the connection ends now, even in the middle of a write.
        if (!stream_answer_->is_open()) return end_stream();
        if (stream_writing_) return;
        stream_out_ = stream_answer_->take();
        if (stream_out_.empty()) return;
        stream_writing_ = true;
        stream_.expires_after(s_.lim.write_time);
        asio::async_write(stream_, asio::buffer(stream_out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->stream_writing_ = false;
            if (ec) return self->end_stream();
            self->pump();
        });
    }

    void end_stream() {
        if (phase_ != phase::streaming) return;
        phase_ = phase::closing;
        if (keep_alive_timer_) keep_alive_timer_->cancel();
        stream_answer_->finish();
        stream_.close();
    }

    server::impl& s_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::optional<bhttp::response<bhttp::string_body>> out_;
    std::shared_ptr<request> request_;  // the request being answered
    std::shared_ptr<event_stream> stream_answer_;
    std::optional<asio::steady_timer> keep_alive_timer_;
    std::string stream_out_;
    bool stream_writing_ = false;
    std::string peer_;
    bool counted_;
    phase phase_ = phase::header;
    bool keep_alive_ = false;
    bool head_only_ = false;
    std::chrono::steady_clock::time_point began_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
    std::optional<asio::steady_timer> deadline_;
    unsigned deadline_generation_ = 0;
    bool timed_out_ = false;
};

void server::impl::accept() {
    acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            auto wait = std::make_shared<asio::steady_timer>(ioc, 100ms);
            wait->async_wait([this, wait](beast::error_code) {
                if (!stopping) accept();
            });
            return;
        }
        accepted(std::move(socket));
        accept();
    });
}

void server::impl::accepted(tcp::socket socket) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    // An IPv4 client of a dual-stack socket is written as IPv4, as --trusted-proxy names it.
    auto address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    std::string peer = address.to_string();
    const bool from_proxy = !trusted_proxy.empty() && peer == trusted_proxy;
    std::unique_lock lock(mutex);
    const bool over = open >= lim.max_connections || (!from_proxy && per_address[peer] >= lim.max_per_address);
    if (per_address[peer] == 0) per_address.erase(peer);
    if (over) {
        // Answered 503 while few are being refused; beyond that closed at once.
        if (refusing >= 64) return;
        ++refusing;
        auto s = std::make_shared<session>(*this, std::move(socket), std::move(peer), false);
        sessions.emplace(s.get(), s);
        lock.unlock();
        s->start_refused();
        return;
    }
    ++open;
    ++per_address[peer];
    auto s = std::make_shared<session>(*this, std::move(socket), std::move(peer), true);
    sessions.emplace(s.get(), s);
    lock.unlock();
    s->start();
}

server::server(const limits& limits, std::string trusted_proxy, hooks hooks)
    : impl_(std::make_unique<impl>(limits, std::move(trusted_proxy), std::move(hooks))) {
    // Every connection is a descriptor: as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) getrlimit(RLIMIT_NOFILE, &files);
    }
    // Beyond what the descriptors allow, a connection would wait unaccepted: over the cap it is
    // answered instead. Some descriptors stay for the database, the site's files and the log.
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 128)
        impl_->lim.max_connections = std::min<std::size_t>(impl_->lim.max_connections, files.rlim_cur - 128);
}

server::~server() {
    impl_->pool.join();
}

bool server::listen(const std::string& host, int port) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) return false;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor& a = impl_->acceptor.emplace(impl_->ioc);
    a.open(endpoint.protocol(), ec);
    if (ec) return false;
    // SO_REUSEADDR only: never SO_REUSEPORT, which would let a second server share a port
    // that is taken, each silently getting part of the requests.
    a.set_option(asio::socket_base::reuse_address(true), ec);
    a.bind(endpoint, ec);
    if (ec) return false;
    // A full backlog: thirty pupils handing in at the bell.
    a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    impl_->port = a.local_endpoint(ec).port();
    return !ec;
}

int server::port() const { return impl_->port; }

std::size_t server::open_connections() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

void server::run() {
    impl_->accept();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned io_threads = std::min(4u, cores);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < io_threads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : threads) t.join();
    impl_->pool.join();
}

void server::stop() {
    asio::post(impl_->ioc, [this] {
        if (impl_->stopping.exchange(true)) return;
        beast::error_code ignored;
        if (impl_->acceptor) impl_->acceptor->close(ignored);
        std::vector<std::shared_ptr<session>> alive;
        {
            const std::lock_guard lock(impl_->mutex);
            for (auto& [raw, weak] : impl_->sessions)
                if (auto s = weak.lock()) alive.push_back(std::move(s));
        }
        for (auto& s : alive) s->stop();
    });
}

}  // namespace server::http
