// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/klasserver_process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <pqxx/pqxx>
#include <random>
#include <regex>
#include <thread>

// Runs the server program as a child process and hands its output, exit code and port to the
// tests. One-shot commands go through run_klasserver, which collects both streams over pipes and
// then reaps the child; a long-lived serve goes through start, which logs to a file and polls that
// file for the announced port. Both launch through spawn. The class tracks one child in pid_,
// where -1 means none, so start comes before client, and stop or kill_hard before the next start.
// The database and clock file in dir_ survive such a restart, until the destructor removes the
// folder.
extern char** environ;

namespace test {
namespace {

// Forks and runs klasserver with standard output and error on the pipes given (-1: inherited).
int spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int out_fd, int err_fd,
          const std::filesystem::path& folder = {}) {
    std::vector<std::string> argv_text{KLASSERVER_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), env.begin(), env.end());
    // These arrays borrow the strings' own buffers, so both text vectors have to be complete
    // before an address is taken. Building them before fork also means the child allocates nothing
    // on its way to execve.
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    for (auto& e : env_text) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        if (out_fd >= 0) dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        // _exit leaves without running the parent's exit handlers or flushing its copied buffers.
        // The test sees 126 when the folder could not be entered and 127 when execve failed.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

int wait_exit(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

command_output run_klasserver(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const int pid = spawn(args, {}, out[1], err[1], folder);
    // The parent's write ends must be closed before reading: while one is open, read_all never
    // sees the end of the stream.
    close(out[1]);
    close(err[1]);
    command_output result;
    // Standard error is small; standard output is read first and never fills its pipe.
    result.out = read_all(out[0]);
    result.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    result.exit_code = wait_exit(pid);
    return result;
}

std::string postgres_cluster() {
    const char* dir = std::getenv("KLASSERVER_TEST_POSTGRES");
    return dir ? dir : "";
}

void postgres_admin(const std::string& sql, const std::string& cluster) {
    pqxx::connection c("postgresql:///postgres?host=" + cluster + "&user=postgres");
    pqxx::nontransaction tx(c);
    tx.exec0(sql);
}

klasserver_process::klasserver_process(const std::string& postgres_socket_folder) : cluster_(postgres_socket_folder) {
    std::string pattern = (std::filesystem::temp_directory_path() / "klasserver-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (cluster_.empty()) {
        url_ = "sqlite:" + (dir_ / "klas.db").string();
    } else {
        std::random_device random;
        pg_database_ = "klas_" + std::to_string(random()) + std::to_string(random());
        postgres_admin("CREATE DATABASE " + pg_database_, cluster_);
        url_ = "postgresql:///" + pg_database_ + "?host=" + cluster_ + "&user=postgres";
    }
    set_clock_offset(0);
}

klasserver_process::klasserver_process(beside same_database)
    : dir_(same_database.first.dir_),
      cluster_(same_database.first.cluster_),
      url_(same_database.first.url_),
      owns_dir_(false) {}

int postgres_cluster_script(const std::string& action, const std::string& folder) {
    const std::string command = std::string("bash '") + KLASSERVER_TEST_POSTGRES_SCRIPT + "' " + action + " '" + folder + "'";
    return std::system(command.c_str());
}

klasserver_process::~klasserver_process() {
    if (running()) kill_hard();
    if (!owns_dir_) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    if (!pg_database_.empty()) {
        try {
            postgres_admin("DROP DATABASE IF EXISTS " + pg_database_ + " WITH (FORCE)", cluster_);
        } catch (const std::exception&) {
            // A cluster stopped by the test is removed with the fixture.
        }
    }
}

std::string klasserver_process::stored_bytes() const {
    const std::filesystem::path where =
        pg_database_.empty() ? dir_ : std::filesystem::path(cluster_) / "data";
    // The cluster's other databases change under the walk (files renamed, removed): a walk that
    // broke off is done again.
    std::string stored;
    for (int attempt = 0; attempt < 20; ++attempt) {
        stored.clear();
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator file(where, error), end; !error && file != end;
             file.increment(error)) {
            std::error_code ignored;
            if (!file->is_regular_file(ignored)) continue;
            std::ifstream in(file->path(), std::ios::binary);
            stored.append(std::istreambuf_iterator<char>(in), {});
        }
        if (!error) break;
    }
    return stored;
}

klasserver_process::made_class klasserver_process::make_class(const std::string& name, bool followed_live) {
    std::vector<std::string> args{"--database", database_url(), "nieuwe-klas", name};
    if (!followed_live) args.push_back("--zonder-live-controle");
    const command_output made = run_klasserver(args);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    static const std::regex two_lines("klascode: ([23456789ABCDEFGHJKMNPQRSTUVWXYZ]{8})\nsleutel: ((?:[0-9a-f]{4}-){7}[0-9a-f]{4})\n");
    std::smatch parts;
    if (!std::regex_match(made.out, parts, two_lines)) {
        ADD_FAILURE() << "nieuwe-klas printed: " << made.out << made.err;
        return {};
    }
    return {parts[1], parts[2]};
}

void klasserver_process::start(const std::vector<std::string>& extra_args) {
    // Several instances share one folder: each start writes a log of its own.
    static std::atomic<int> starts{0};
    // Standard error goes to a file of the test's folder: read for the port, kept for a failure's story.
    const std::filesystem::path log = dir_ / ("serve-" + std::to_string(getpid()) + "-" + std::to_string(++starts) + ".log");
    log_ = log;
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ASSERT_GE(err, 0);
    std::vector<std::string> args{"--database", database_url(), "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = spawn(args, {"KLASSERVER_TEST_CLOCK_FILE=" + (dir_ / "klok").string()}, -1, err);
    close(err);
    static const std::regex announced("klasserver: luistert op http://(127\\.0\\.0\\.1|\\[::1\\]):([0-9]+)/\n");
    std::smatch port;
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        said.assign(std::istreambuf_iterator<char>(in), {});
        if (std::regex_search(said, port, announced)) break;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        usleep(20'000);
    }
    ASSERT_TRUE(std::regex_search(said, port, announced)) << "serve said: " << said;
    host_ = port[1] == "[::1]" ? "::1" : port[1].str();
    port_ = std::stoi(port[2]);
}

std::string klasserver_process::log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int klasserver_process::stop() {
    if (!running()) return -1;
    kill(pid_, SIGTERM);
    const int code = wait_exit(pid_);
    pid_ = -1;
    return code;
}

void klasserver_process::kill_hard() {
    if (!running()) return;
    kill(pid_, SIGKILL);
    wait_exit(pid_);
    pid_ = -1;
}

std::unique_ptr<httplib::Client> klasserver_process::client() const {
    auto c = std::make_unique<httplib::Client>(host_, port_);
    c->set_connection_timeout(10, 0);
    c->set_read_timeout(30, 0);
    return c;
}

void klasserver_process::set_clock_offset(long long seconds) { std::ofstream(dir_ / "klok") << seconds << '\n'; }

void klasserver_process::set_clock_offset_ms(long long milliseconds) {
    std::ofstream(dir_ / "klok") << std::fixed << std::setprecision(3) << static_cast<double>(milliseconds) / 1000 << '\n';
}

void wait_for_a_minute_with(int seconds_left) {
    const auto into_minute =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() %
        60'000;
    if (into_minute > 60'000 - seconds_left * 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(60'100 - into_minute));
}

}  // namespace test
