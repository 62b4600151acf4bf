// SPDX-License-Identifier: GPL-3.0-or-later
// The class client's HTTP module against servers started here: over TLS (openssl s_server
// with certificates made for the test) only a certificate from a trusted authority that
// names the server is accepted; a server that is closed, or takes the connection and never
// answers, gives no answer (status 0) within the time-outs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "net/http_call.hpp"

namespace {

namespace fs = std::filesystem;

int shell(const std::string& command) { return std::system(command.c_str()); }

// A certificate authority and three server certificates, made once for the suite.
class https_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("http-call-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string f = folder.string();
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " 2>/dev/null";
        ASSERT_EQ(shell("cd " + f + " && openssl req -x509 " + key +
                        " -keyout ca.key -out ca.pem -days 2 -subj /CN=Testklas-CA"
                        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
                        quiet),
                  0);
        // signed NAME NAMES: a certificate of the authority for the subject alternative names NAMES.
        const auto signed_by_ca = [&](const std::string& name, const std::string& names) {
            return shell("cd " + f + " && openssl req " + key + " -keyout " + name + ".key -out " + name +
                         ".csr -subj /CN=server" + quiet + " && printf 'subjectAltName=" + names + "' > " + name +
                         ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
                         name + ".pem -days 2 -extfile " + name + ".ext" + quiet);
        };
        ASSERT_EQ(signed_by_ca("right", "DNS:localhost,IP:127.0.0.1"), 0);
        ASSERT_EQ(signed_by_ca("elsewhere", "DNS:elders.example"), 0);
        ASSERT_EQ(shell("cd " + f + " && openssl req -x509 " + key +
                        " -keyout self.key -out self.pem -days 2 -subj /CN=127.0.0.1"
                        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1" +
                        quiet),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    void TearDown() override {
        stop_server();
        ::unsetenv("SSL_CERT_FILE");
    }

    void stop_server() {
        if (server_pid > 0) {
            ::kill(server_pid, SIGKILL);
            ::waitpid(server_pid, nullptr, 0);
        }
        server_pid = -1;
    }

    // openssl s_server with the certificate NAME on a free loopback port, answering every
    // request with a status page; its port.
    int serve(const std::string& name) {
        int out[2];
        if (::pipe(out) != 0) return 0;
        server_pid = ::fork();
        if (server_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            // Its complaints about the refused handshakes are no part of the test's output.
            if (const int nothing = ::open("/dev/null", O_WRONLY); nothing >= 0) ::dup2(nothing, 2);
            const std::string cert = (folder / (name + ".pem")).string();
            const std::string key = (folder / (name + ".key")).string();
            ::execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
                     key.c_str(), "-www", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // It says "ACCEPT 127.0.0.1:PORT" once it listens.
        FILE* said = ::fdopen(out[0], "r");
        char line[256];
        int port = 0;
        while (port == 0 && std::fgets(line, sizeof line, said) != nullptr) {
            const std::string text = line;
            if (text.starts_with("ACCEPT")) port = std::atoi(text.substr(text.rfind(':') + 1).c_str());
        }
        std::fclose(said);
        return port;
    }

    static fs::path folder;
    pid_t server_pid = -1;
};

fs::path https_test::folder;

struct tls_case {
    const char* why;
    const char* certificate;
    const char* host;       // as the address names the server
    bool trust_test_authority;
    int status;             // 200: answered; 0: refused by the client
};

TEST_F(https_test, only_a_trusted_certificate_naming_the_server_is_accepted) {
    const tls_case cases[] = {
        {"the authority is trusted and the certificate names the address", "right", "127.0.0.1", true, 200},
        {"the authority is trusted and the certificate names the host", "right", "localhost", true, 200},
        {"the system's authorities do not know the test's", "right", "127.0.0.1", false, 0},
        {"the certificate names another host", "elsewhere", "127.0.0.1", true, 0},
        {"the certificate signed itself", "self", "127.0.0.1", true, 0},
    };
    for (const tls_case& c : cases) {
        SCOPED_TRACE(c.why);
        const int port = serve(c.certificate);
        ASSERT_GT(port, 0);
        if (c.trust_test_authority) ::setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
        else ::unsetenv("SSL_CERT_FILE");
        const http_reply reply =
            http_call("https://" + std::string(c.host) + ":" + std::to_string(port), "GET", "/", "", 2, 2);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            EXPECT_NE(reply.body.find("<HTML>"), std::string::npos) << reply.body;
        }
        stop_server();
    }
}

// A listening socket on a free loopback port that never accepts: the kernel completes the
// connection, nobody answers.
int silent_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

TEST(http_call_test, no_answer_gives_status_0) {
    int port = 0;
    const int fd = silent_listener(port);
    ASSERT_GE(fd, 0);
    for (const char* scheme : {"http://", "https://"}) {
        SCOPED_TRACE(scheme);
        const http_reply silent =
            http_call(scheme + std::string("127.0.0.1:") + std::to_string(port), "POST", "/x", "{}", 1, 1);
        EXPECT_EQ(silent.status, 0);
        EXPECT_FALSE(silent.body.empty());  // the reason, for the log
    }
    ::close(fd);
    // The port is closed now: refused at once.
    EXPECT_EQ(http_call("http://127.0.0.1:" + std::to_string(port), "GET", "/", "", 1, 1).status, 0);
}

// A server that answers once with HEAD and then BODY_BYTES bytes of body; the reply the client made of it.
http_reply answered_with(const std::string& head, std::size_t body_bytes) {
    int port = 0;
    const int fd = silent_listener(port);
    if (fd < 0) return {-1, "no listener"};
    std::thread server([fd, &head, body_bytes] {
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0) return;
        char request[4096];
        (void)::recv(peer, request, sizeof request, 0);
        std::string answer = head + std::string(body_bytes, 'x');
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(peer);
    });
    http_reply reply = http_call("http://127.0.0.1:" + std::to_string(port), "GET", "/", "", 2, 2);
    server.join();
    ::close(fd);
    return reply;
}

TEST(http_call_test, an_answer_beyond_any_of_the_class_servers_is_refused) {
    const http_reply small = answered_with("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 1000);
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body, std::string(1000, 'x'));
    const http_reply huge = answered_with("HTTP/1.1 200 OK\r\nContent-Length: 8000000\r\n\r\n", 8000000);
    EXPECT_EQ(huge.status, 0) << huge.body.size();
    // Without a length, read until the server closes: the bound holds as well.
    const http_reply endless = answered_with("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 8000000);
    EXPECT_EQ(endless.status, 0) << endless.body.size();
}

}  // namespace
