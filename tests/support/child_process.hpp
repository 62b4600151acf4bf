// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a piece of a test in a forked child, for failures that must not touch the
// test process: dropped privileges (root ignores permission bits) or a file size limit.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Another account on the machine, by number: it needs no entry in the user database.
struct account {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // supplementary groups, such as a class group
};

// A class for the tests that need several accounts: two pupils in one class group, a teacher.
inline constexpr gid_t class_group = 64200;
inline const account pupil_a{64101, 64101, {class_group}};
inline const account pupil_b{64102, 64102, {class_group}};
inline const account teacher{64100, 64100, {class_group}};

// Why a test that needs several accounts cannot run here; empty when it can.
inline std::string why_accounts_unavailable() {
    return geteuid() == 0 ? std::string() : "needs root to act as the class's pupils and teacher (uid " +
                                                std::to_string(geteuid()) + ")";
}

struct child_outcome {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string report;  // what the body handed back
};

struct child_options {
    bool unprivileged = false;  // as root: run as the user nobody
    std::optional<account> as = std::nullopt;  // as root: run as this account
    long max_file_bytes = -1;   // a file size limit; writes beyond it fail with EFBIG
};

// The user the child runs as when unprivileged is asked for.
inline uid_t unprivileged_uid() {
    if (geteuid() != 0) return geteuid();
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

inline gid_t unprivileged_gid() {
    if (geteuid() != 0) return getegid();
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

// Gives a path to the unprivileged user (a no-op when the tests do not run as root).
inline void hand_to_unprivileged(const std::filesystem::path& path) {
    if (geteuid() == 0 && chown(path.c_str(), unprivileged_uid(), unprivileged_gid()) != 0)
        throw std::runtime_error("chown failed: " + path.string());
}

// Forks; the child sets itself up, runs body (which returns an exit code and may
// fill the report) and ends with that code. A set-up failure ends it with 250.
inline child_outcome run_in_child(const child_options& options, const std::function<int(std::string&)>& body) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(channel[0]);
        std::string report;
        int code = 250;
        bool ready = true;
        if (options.unprivileged && geteuid() == 0) {
            ready = setgroups(0, nullptr) == 0 && setgid(unprivileged_gid()) == 0 && setuid(unprivileged_uid()) == 0 &&
                    geteuid() != 0;
            if (!ready) report = "could not drop root privileges";
        }
        if (options.as && geteuid() == 0) {
            const account& a = *options.as;
            ready = setgroups(a.groups.size(), a.groups.data()) == 0 && setgid(a.gid) == 0 && setuid(a.uid) == 0 &&
                    geteuid() == a.uid;
            if (!ready) report = "could not become uid " + std::to_string(a.uid);
        }
        if (ready && options.max_file_bytes >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.max_file_bytes), static_cast<rlim_t>(options.max_file_bytes)};
            ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
            if (!ready) report = "could not limit the file size";
        }
        if (ready) code = body(report);
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = write(channel[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(code);
    }
    close(channel[1]);
    child_outcome outcome;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Another program that takes hold of something (a lock, a file) and keeps it until it is
// killed. body runs in a forked child and calls hold(true) once it has hold, or
// hold(false) when it could not take it; hold never returns. The constructor returns
// once the child has answered.
class holding_child {
public:
    using hold_fn = std::function<void(bool held)>;

    explicit holding_child(const std::function<void(const hold_fn&)>& body) {
        int channel[2];
        if (pipe(channel) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(channel[0]);
            body([&](bool held) {
                const char answer = held ? 'y' : 'n';
                if (write(channel[1], &answer, 1) != 1) _exit(1);
                for (;;) pause();
            });
            _exit(0);
        }
        close(channel[1]);
        char answer = 0;
        if (pid_ > 0 && read(channel[0], &answer, 1) == 1) holding_ = answer == 'y';
        close(channel[0]);
    }
    holding_child(const holding_child&) = delete;
    holding_child& operator=(const holding_child&) = delete;
    ~holding_child() { kill_now(); }

    bool holding() const { return holding_; }
    // Kills the child with SIGKILL, so that it has no chance to let go itself.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace test
