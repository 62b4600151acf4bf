// SPDX-License-Identifier: GPL-3.0-or-later
// The real klasserver for a test: its commands run to the end, or `serve` started on a
// free loopback port with the test's own SQLite file, stopped with SIGTERM or SIGKILL.
#pragma once
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test {

struct command_output {
    int exit_code = -1;  // -1: did not exit normally
    std::string out, err;
};

// Runs the program with these arguments, standard input empty, in this folder (empty: the
// test's), and waits for it.
command_output run_klasserver(const std::vector<std::string>& args, const std::filesystem::path& folder = {});

class klasserver_process {
public:
    // A fresh folder with the database file klas.db and the clock's offset file.
    klasserver_process();
    ~klasserver_process();
    klasserver_process(const klasserver_process&) = delete;
    klasserver_process& operator=(const klasserver_process&) = delete;

    std::string database_url() const { return "sqlite:" + (dir_ / "klas.db").string(); }
    const std::filesystem::path& dir() const { return dir_; }

    // `klasserver --database ... nieuwe-klas NAME`; fails the test unless it printed the two lines.
    struct made_class {
        std::string code, key;
    };
    made_class make_class(const std::string& name);

    // Starts `serve` on 127.0.0.1 (or ::1 with --listen [::1]:0 among the extra arguments) and
    // waits until it announces its port.
    void start(const std::vector<std::string>& extra_args = {});
    // SIGTERM and wait; the exit code.
    int stop();
    // SIGKILL and wait.
    void kill_hard();
    // What serve wrote on standard error.
    std::string log() const;
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::unique_ptr<httplib::Client> client() const;

    // Moves the server's clock on (whole seconds, from its real clock).
    void set_clock_offset(long long seconds);

private:
    std::filesystem::path dir_;
    int pid_ = -1;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
};

}  // namespace test
