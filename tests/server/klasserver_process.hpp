// SPDX-License-Identifier: GPL-3.0-or-later
// The real klasserver for a test: its commands run to the end, or `serve` started on a
// free loopback port with the test's own database, stopped with SIGTERM or SIGKILL. The
// database is a SQLite file in the test's folder, or, when KLASSERVER_TEST_POSTGRES names
// the socket folder of a private cluster (postgres_cluster.sh), a fresh database there.
#pragma once
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test {

// The private cluster's socket folder, empty when the tests run on SQLite.
std::string postgres_cluster();
// SQL on a cluster's maintenance database, for the tests' own set-up.
void postgres_admin(const std::string& sql, const std::string& cluster);
// postgres_cluster.sh ACTION FOLDER (start, stop, restart, kill, resume); its exit code.
int postgres_cluster_script(const std::string& action, const std::string& folder);

// Waits, if need be, until the system clock's minute (the server's, at no offset) has this many
// seconds left: for limits counted per minute or quarter of an hour.
void wait_for_a_minute_with(int seconds_left);

struct command_output {
    int exit_code = -1;  // -1: did not exit normally
    std::string out, err;
};

// Runs the program with these arguments, standard input empty, in this folder (empty: the
// test's), and waits for it.
command_output run_klasserver(const std::vector<std::string>& args, const std::filesystem::path& folder = {});

class klasserver_process {
public:
    // A fresh folder with the clock's offset file, and a fresh database.
    klasserver_process() : klasserver_process(postgres_cluster()) {}
    // The same on the private cluster whose socket is in this folder (empty: on SQLite).
    explicit klasserver_process(const std::string& postgres_socket_folder);
    // Another instance on the same database and clock.
    struct beside {
        const klasserver_process& first;
    };
    explicit klasserver_process(beside same_database);
    ~klasserver_process();
    klasserver_process(const klasserver_process&) = delete;
    klasserver_process& operator=(const klasserver_process&) = delete;

    std::string database_url() const { return url_; }
    // Every byte the database keeps on disk, its log too.
    std::string stored_bytes() const;
    const std::filesystem::path& dir() const { return dir_; }

    // `klasserver --database ... nieuwe-klas NAME`; fails the test unless it printed the two lines.
    // Unless the class is to follow its games live, it takes games without checkpoints
    // (--zonder-live-controle), as the tests of everything else hand them in.
    struct made_class {
        std::string code, key;
    };
    made_class make_class(const std::string& name, bool followed_live = false);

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
    void set_clock_offset_ms(long long milliseconds);

private:
    std::filesystem::path dir_;
    std::string cluster_;
    std::string url_;
    std::string pg_database_;  // made by this process, dropped with it; empty for SQLite
    bool owns_dir_ = true;
    std::filesystem::path log_;
    int pid_ = -1;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
};

}  // namespace test
