// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP over a raw loopback socket, for what a well-behaved client never sends: bytes one at a
// time, a header never finished, a connection from another loopback address.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace test {

class raw_connection {
public:
    // From the given loopback address (such as 127.0.0.2, a proxy in the tests); empty: the default.
    explicit raw_connection(int port, const std::string& from = "") : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        if (!from.empty()) {
            sockaddr_in self{};
            self.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &self.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~raw_connection() { close(fd_); }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    bool connected() const { return connected_; }
    bool send_text(const std::string& text) {
        return connected_ && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Everything the server sends until it closes (or 20 s pass): empty when it closed at once.
    std::string answer() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // What arrives within this many milliseconds (appended to `got`); false once the server closed.
    bool read_for(int ms, std::string& got) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

private:
    int fd_;
    bool connected_ = false;
};

inline int status_of(const std::string& raw_answer) {
    return raw_answer.starts_with("HTTP/1.1 ") ? std::atoi(raw_answer.c_str() + 9) : 0;
}

}  // namespace test
