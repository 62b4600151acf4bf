// SPDX-License-Identifier: GPL-3.0-or-later
// The class server under a class's and a school board's load, on SQLite and on PostgreSQL,
// with one and with two instances on one database. Every figure stands beside a reference
// from the same run: plain static-file requests to the same server at the same concurrency,
// fresh connections beside a kept-open one, the class without slow connections beside it.
// Each run also checks that no hand-in was lost or kept twice. The hand-in throughput row
// stands beside a bare server of our own (bench_hand_in_reference) that does one durable
// insert of the same body per request into the same database at the same concurrency.
//
//   bench_server BUILD_DIR [--short] [--hand-ins]     (--hand-ins: only the throughput row)
//
// The games are played once on the scripted machine with one seed; the bench writes the
// tickets for that seed into the database itself, so every hand-in is a real one that the
// server replays in full.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/record_json.hpp"
#include "server/clock.hpp"
#include "server/game_check.hpp"
#include "server/high_scores.hpp"
#include "server/played_game.hpp"
#include "server/raw_connection.hpp"
#include "server/secrets.hpp"
#include "server/storage.hpp"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
// This one value goes to the scripted player, to check_game and into every ticket that add_ticket
// writes. The three have to agree, because the server replays a hand-in under the seed of its
// ticket.
constexpr std::uint32_t seed = 20261224;

// Fractional milliseconds on the steady clock, so a change of the system's time in the middle of a
// run cannot bend a latency or make it negative.
double ms_since(steady::time_point t) { return std::chrono::duration<double, std::milli>(steady::now() - t).count(); }

// Takes the value at the nearest rank, without interpolating. With 30 latencies p = 0.99 gives
// 0.99 * 29 + 0.5 = 29.21, so index 29, the slowest one; p = 0.5 gives index 15. The vector comes
// by value because it is sorted here, and the caller's copy keeps its order. An empty one gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// One game played in advance, in the two shapes the bench needs: body is the request text that is
// posted as it stands, while record and checkpoints feed the direct replay and the witnessed rows.
struct recorded {
    std::string name;  // UTF-8
    int score;
    std::string body;
    game_record record;
    // Parallel to record.clock: class_at_the_bell takes the time of checkpoint k from
    // record.clock[k].
    std::vector<test::game_checkpoint> checkpoints;
};

// Thirty pupils of different speed, all with the one seed.
std::vector<recorded> record_games(int count) {
    std::vector<recorded> games;
    // Gives up after three attempts per wanted game, so the result can be shorter than count; the
    // constructor of bench checks for that. The attempt number i also rises on a skipped game, so
    // the next try has another thinking time, while the name follows the number of games kept and
    // stays consecutive.
    for (int i = 0; static_cast<int>(games.size()) < count && i < count * 3; ++i) {
        test::game_plan plan;
        plan.name = "Kind " + std::to_string(games.size() + 1);
        // From 300 ms for the first attempt in steps of 41 ms: the thirtieth, i = 29, thinks 300 +
        // 1189 = 1489 ms.
        plan.think_ms = 300 + 41 * static_cast<std::uint64_t>(i);
        test::played_game g = test::play_recorded_game(plan, seed);
        if (g.score < 0) continue;
        games.push_back({g.name, g.score, test::hand_in_body(g), g.record, g.checkpoints});
    }
    return games;
}

// Owns one child process that serves HTTP, either klasserver or the reference program, since both
// take the same arguments and announce their port in the same words. The constructor returns only
// once the port is known; the destructor ends the child and waits for it, so the scope of the
// object is the life of the server.
class server_process {
public:
    server_process(const std::string& program, const std::string& url, const fs::path& site, const fs::path& log) {
        // The log is emptied first: the constructor finds the port by reading this file, and an
        // announcement left by an earlier server would be taken for the new one.
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err, 2);
            // Standard error goes to the log, where the announcement is looked for; input and
            // output go to the null device, so nothing the server prints there lands between the
            // rows of figures.
            const int null_fd = ::open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            // Every client of the bench comes from loopback, where a school's come from many
            // addresses: the cap per address would turn away the thousand boards.
            execl(program.c_str(), program.c_str(), "--database", url.c_str(), "serve", "--listen", "127.0.0.1:0",
                  "--site", site.c_str(), "--max-per-address", "100000", nullptr);
            // Reached only when execl failed. _exit leaves out the exit handlers and stdio buffers
            // the child inherited from the bench; the parent notices the failure by the
            // announcement that does not come.
            _exit(127);
        }
        ::close(err);
        static const std::regex announced("luistert op http://127\\.0\\.0\\.1:([0-9]+)/");
        // Port 0 stands for not announced yet. 1500 rounds with 20 ms of sleep give the server
        // about 30 s to start.
        for (int i = 0; i < 1500 && port_ == 0; ++i) {
            std::ifstream in(log);
            const std::string said((std::istreambuf_iterator<char>(in)), {});
            std::smatch m;
            if (std::regex_search(said, m, announced)) port_ = std::stoi(m[1]);
            else usleep(20'000);
        }
        if (port_ == 0) throw std::runtime_error("klasserver did not start; see " + log.string());
    }
    // The test on pid_ matters after kill_hard: kill with -1 would signal every process this user
    // may signal. Waiting for the child means that it has let go of the database and the port
    // before the caller goes on.
    ~server_process() {
        if (pid_ < 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // SIGKILL leaves the server no chance to finish requests or close its connections. The child
    // is reaped here, and pid_ = -1 tells the destructor that nothing is left to stop. port()
    // keeps its value, so clients can go on trying the dead port.
    void kill_hard() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Two copies would both signal and reap the same process, and the second might hit a number
    // that has been given out again.
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The outcome of one row. Latencies are in ms, with those of the reference under ref_; lost and
// doubled come from comparing the database with the answers, refused from the answers alone.
struct figures {
    double per_second = 0, p50 = 0, p99 = 0, ref_p50 = 0, ref_p99 = 0;
    long lost = 0, doubled = 0, refused = 0;
};

// Requests at once from this many threads; the latency of each, in ms.
std::vector<double> all_at_once(const std::vector<int>& ports, std::size_t count,
                                const std::function<httplib::Result(httplib::Client&, std::size_t)>& request,
                                std::atomic<long>& failed, double& wall_ms) {
    // Sized beforehand so that each thread writes its own element and the vector needs no lock.
    std::vector<double> took(count);
    // One place more than there are threads, for the calling thread: it is released together with
    // them and can take the starting time at that moment.
    std::barrier ready(static_cast<std::ptrdiff_t>(count) + 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Requests are dealt over the instances by index: with two ports the even ones go to
            // the first. The client connects at its first request, so making the connection is
            // part of the latency measured below.
            httplib::Client c("127.0.0.1", ports[i % ports.size()]);
            c.set_read_timeout(60, 0);
            ready.arrive_and_wait();
            const auto t = steady::now();
            const auto r = request(c, i);
            took[i] = ms_since(t);
            // No answer at all counts as a failure just like a redirect or an error status.
            if (!r || r->status >= 300) ++failed;
        });
    ready.arrive_and_wait();
    const auto start = steady::now();
    for (auto& t : threads) t.join();
    wall_ms = ms_since(start);
    return took;
}

// Connections that send a request's header a byte every 100 ms and never finish it, as a
// pupil's script or a broken network would: open while they live.
class slow_connections {
public:
    // Returns when all connections stand and have had half a second of bytes. The sending thread
    // starts after fds_ is filled and the vector does not change afterwards, so both threads can
    // use it without a lock.
    slow_connections(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ::close(fd);
                throw std::runtime_error("a slow connection was refused");
            }
            fds_.push_back(fd);
        }
        // The header has no empty line at its end, so the request is never complete. With its
        // padding it is over 1000 bytes long, which at ten bytes a second lasts more than 100 s.
        trickle_ = std::thread([this] {
            const std::string header = "POST /api/v1/klassen/ABCDEFGH/spellen HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langzaam: " +
                                       std::string(1000, 'a');
            for (std::size_t at = 0; !done_ && at < header.size(); ++at) {
                // The server may close such a connection while the trickle goes on. MSG_NOSIGNAL
                // turns the write to it into an error return that is ignored here; without it
                // SIGPIPE would end the whole bench.
                for (const int fd : fds_) ::send(fd, header.data() + at, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // Every one of them accepted and part-way through its header.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~slow_connections() {
        // The thread has to be gone before the descriptors are closed: a closed number can be
        // given to a new socket, and the trickled bytes would end up in somebody else's request.
        // The join waits at most about one 100 ms pause.
        done_ = true;
        trickle_.join();
        for (const int fd : fds_) ::close(fd);
    }
    slow_connections(const slow_connections&) = delete;
    slow_connections& operator=(const slow_connections&) = delete;

private:
    std::vector<int> fds_;
    std::atomic<bool> done_{false};
    std::thread trickle_;
};

// What one row runs on: url decides which database is used, instances how many server processes
// share it, and engine is only the label that is printed.
struct setup {
    std::string engine;
    std::string url;
    int instances;
};

// Holds what the rows share: a temporary folder, thirty recorded games and, once asked for, a
// PostgreSQL cluster. A load method opens the database itself, writes classes and tickets into it,
// starts servers on it, sends the load and then reads the database back, so its verdict does not
// rest on what the servers say.
class bench {
public:
    bench(fs::path build, bool short_run) : build_(std::move(build)), short_(short_run) {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/klasserver-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        // The cluster's server runs as another user (as root: postgres) and must reach its folder.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(dir_ / "site");
        std::ofstream(dir_ / "site" / "index.html") << "<!doctype html><title>Parabolaris</title>\n";
        games_ = record_games(30);
        // Thirty is a precondition of the methods below: they take pupils numbered 0 to 29 and use
        // that number as an index into games_.
        if (games_.size() < 30) throw std::runtime_error("the scripted pupil finished too few games");
    }
    ~bench() {
        // The cluster lives inside dir_, so it is stopped before the folder is removed. The
        // removal uses the form with an error code, since a destructor must not throw.
        if (!cluster_.empty()) run_script("stop", cluster_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string postgres_url() {
        // The cluster is started at the first call and reused by later ones, so all PostgreSQL
        // rows share one database; they stay apart because each makes classes of its own. cluster_
        // is filled in before the start, so the destructor also runs the stop script after a start
        // that failed.
        if (cluster_.empty()) {
            cluster_ = (dir_ / "pg").string();
            if (run_script("start", cluster_) != 0) throw std::runtime_error("no PostgreSQL cluster");
        }
        // A host that begins with a slash is a folder to libpq: the connection goes through the
        // Unix socket there, not over TCP.
        return "postgresql:///postgres?host=" + cluster_ + "&user=postgres";
    }

    void replay_figures() {
        // The replay on this thread's CPU clock, against one static file fetched from a server.
        std::vector<double> cpu;
        const int runs = short_ ? 10 : 50;
        for (int i = 0; i < runs; ++i) {
            // More runs than games go round again: run 30 replays game 0, so 50 runs take the
            // first twenty games twice.
            const recorded& g = games_[static_cast<std::size_t>(i) % games_.size()];
            std::string cp437, why;
            name_from_json(g.name, cp437, why);
            timespec a{}, b{};
            // CPU time of this thread only, so time in which other processes hold the processor is
            // not charged to the replay.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            const server::millis now = server::clock_now();
            const auto verdict = server::check_game(g.record, {cp437, g.score, seed, now - 3'600'000, now + 3'600'000});
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            // A refused game ends the bench, since a check that stops early would give a
            // flattering time.
            if (!verdict.accepted) throw std::runtime_error("a recorded game was refused: " + verdict.reason);
            // The nanosecond difference may be negative; the seconds make up for it. From 1.999 s
            // to 2.003 s gives 1000 - 996 = 4 ms.
            cpu.push_back(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
        }
        const server_process server(program(), "sqlite:" + (dir_ / "replay.db").string(), dir_ / "site",
                                    dir_ / "replay.log");
        httplib::Client c("127.0.0.1", server.port());
        std::vector<double> file;
        for (int i = 0; i < runs; ++i) {
            const auto t = steady::now();
            const auto r = c.Get("/index.html");
            file.push_back(ms_since(t));
            if (!r || r->status != 200) throw std::runtime_error("the static file was not served");
        }
        std::printf("== replay check of one whole game (target: under 10 ms of CPU)\n");
        std::printf("  replay CPU p50 %.2f ms, p99 %.2f ms   | reference: one static-file request p50 %.2f ms, p99 %.2f ms\n",
                    percentile(cpu, 0.5), percentile(cpu, 0.99), percentile(file, 0.5), percentile(file, 0.99));
    }

    // slow: connections that trickle header bytes all the while, to the first instance.
    // One connection making 100 kept-open requests, against 100 requests each on a fresh
    // connection: without TCP_NODELAY every kept-open request after the first would wait for
    // the peer's delayed ACK (some 40 ms).
    void kept_open_figures() {
        const server_process server(program(), "sqlite:" + (dir_ / "kept-open.db").string(), dir_ / "site",
                                    dir_ / "kept-open.log");
        // The bench opens the same database file as the running server, so the class it makes here
        // is there for the server to list.
        auto store = server::open_storage("sqlite:" + (dir_ / "kept-open.db").string());
        const std::string path = "/api/v1/klassen/" + make_class(*store) + "/toplijst";
        const int requests = 100;
        // Makes the same hundred requests in both ways and returns the time for all of them. The
        // client is built before t is taken but connects during Get, so a fresh connection's
        // handshake counts in its latency.
        const auto run = [&](bool kept_open, std::vector<double>& took) {
            std::optional<httplib::Client> one;
            if (kept_open) {
                one.emplace("127.0.0.1", server.port());
                one->set_keep_alive(true);
            }
            const auto start_time = steady::now();
            for (int i = 0; i < requests; ++i) {
                std::optional<httplib::Client> fresh;
                if (!kept_open) fresh.emplace("127.0.0.1", server.port());
                httplib::Client& c = kept_open ? *one : *fresh;
                const auto t = steady::now();
                const auto r = c.Get(path);
                took.push_back(ms_since(t));
                if (!r || r->status != 200) throw std::runtime_error("a list request failed");
            }
            return ms_since(start_time);
        };
        std::vector<double> kept, fresh;
        // Declarators are evaluated from left to right, so the kept-open run is over before the
        // fresh one begins and the two do not disturb each other.
        const double kept_ms = run(true, kept), fresh_ms = run(false, fresh);
        std::printf("== one connection, 100 kept-open GETs of a class list (target: not slower than fresh connections)\n");
        std::printf("  kept open  %7.1f ms in all, p50 %5.2f ms, p99 %5.2f ms   | reference: 100 fresh connections %7.1f ms "
                    "in all, p50 %5.2f ms, p99 %5.2f ms\n",
                    kept_ms, percentile(kept, 0.5), percentile(kept, 0.99), fresh_ms, percentile(fresh, 0.5),
                    percentile(fresh, 0.99));
        // With output going to a file or a pipe stdout is buffered in blocks; flushing after a row
        // shows it at once and keeps it if a later step takes long.
        std::fflush(stdout);
    }

    // witnessed: each game's checkpoints are in the database before its hand-in, stamped as
    // the game went, so the hand-in checks every one of them.
    figures class_at_the_bell(const setup& s, int slow = 0, bool witnessed = false) {
        // The class, its tickets and any checkpoints are written before the servers start, so the
        // preparation is no part of the timings.
        auto store = server::open_storage(s.url);
        const std::string code = make_class(*store);
        std::vector<std::string> tickets;
        // tickets[i] belongs to games_[i] from here on; the posting below relies on the two having
        // the same order.
        for (std::size_t i = 0; i < games_.size(); ++i) {
            tickets.push_back(add_ticket(*store, code));
            if (!witnessed) continue;
            // Read back from the database, because add_ticket chooses the time of issue itself and
            // returns only the ticket.
            const auto issued = store->find_ticket(tickets.back())->issued;
            const recorded& g = games_[i];
            for (std::size_t k = 0; k < g.checkpoints.size(); ++k) {
                const auto& c = g.checkpoints[k];
                // Stamps a checkpoint by its distance from the first clock reading, times ten to
                // get milliseconds: a reading 250 above the first lies 2500 ms after the issue,
                // and checkpoint 0 falls exactly on it.
                store->add_checkpoint({tickets.back(), code, static_cast<int>(k), static_cast<std::int64_t>(c.counts.keys),
                                       static_cast<std::int64_t>(c.counts.ready), static_cast<std::int64_t>(c.counts.clock),
                                       c.digest, issued + (g.record.clock[k] - g.record.clock.front()) * 10});
            }
        }
        const auto servers = start(s);
        const std::vector<int> ports = ports_of(servers);
        // Declared after servers and so destroyed before them: the slow connections stay open
        // through both the hand-ins and the reference, and are closed while the server still runs.
        std::optional<slow_connections> trickling;
        if (slow > 0) trickling.emplace(ports.front(), slow);
        figures f;
        std::atomic<long> failed{0};
        double wall = 0;
        const auto took = all_at_once(ports, games_.size(), [&](httplib::Client& c, std::size_t i) {
            return c.Post("/api/v1/klassen/" + code + "/spellen/" + tickets[i], games_[i].body, "application/json");
        }, failed, wall);
        std::atomic<long> ref_failed{0};
        double ref_wall = 0;
        // The reference comes after the hand-ins, not beside them, with as many threads on the
        // same ports and under the same slow connections.
        const auto ref = all_at_once(ports, games_.size(), [](httplib::Client& c, std::size_t) {
            return c.Get("/index.html");
        }, ref_failed, ref_wall);
        // Thirty hand-ins in 60 ms of wall time make 500 a second.
        f.per_second = static_cast<double>(games_.size()) / (wall / 1000);
        f.p50 = percentile(took, 0.5);
        f.p99 = percentile(took, 0.99);
        f.ref_p50 = percentile(ref, 0.5);
        f.ref_p99 = percentile(ref, 0.99);
        f.refused = failed;
        // Only hand-ins that were answered with success have to be in the database; the refused
        // ones are reported separately.
        check_kept(*store, {code}, static_cast<long>(games_.size()) - failed, f);
        // In a witnessed run the checkpoints were all in the database beforehand, so a result
        // without the mark means that they did not count, and it is entered as lost.
        if (witnessed)
            for (const auto& r : store->results(code)) f.lost += r.witnessed ? 0 : 1;
        // The list must be the one the game's rule gives for all of them.
        std::vector<server::list_entry> expected = server::default_list();
        for (const recorded& g : games_) server::enter_in_list(expected, {g.name, g.score});
        // Only the scores are compared. The hand-ins arrive at the same moment and in no fixed
        // order, so the order of equal scores is not settled in advance.
        std::vector<int> want, got;
        for (const auto& e : expected) want.push_back(e.score);
        for (const auto& e : store->class_list(code)) got.push_back(e.score);
        if (want != got) ++f.lost;
        return f;
    }

    // kill_one: the first instance gets SIGKILL halfway; what it did not answer goes to the other.
    figures board_over_a_minute(const setup& s, bool kill_one = false) {
        // The full load is 1000 * 30 = 30,000 hand-ins in 60 s, or 500 a second; the short one is
        // 600 in 2 s.
        const int classes = short_ ? 20 : 1000, pupils = 30;
        const double seconds = short_ ? 2 : 60;
        auto store = server::open_storage(s.url);
        std::vector<std::string> codes;
        // klass is an index into codes and pupil one into games_, so the same thirty bodies serve
        // every class, each time under a ticket of its own.
        struct job {
            std::size_t klass, pupil;
            std::string ticket;
        };
        std::vector<job> jobs;
        for (int k = 0; k < classes; ++k) {
            codes.push_back(make_class(*store));
            for (int p = 0; p < pupils; ++p)
                jobs.push_back({static_cast<std::size_t>(k), static_cast<std::size_t>(p), add_ticket(*store, codes.back())});
        }
        // The end of a lesson comes at a different moment in each class.
        std::shuffle(jobs.begin(), jobs.end(), std::mt19937(7));
        const auto servers = start(s);
        const std::vector<int> ports = ports_of(servers);
        // The time between two hand-ins over all classes together: 60,000 ms / 30,000 = 2 ms.
        const double interval_ms = seconds * 1000 / static_cast<double>(jobs.size());
        std::vector<double> took(jobs.size());
        // Hands out the work: next++ gives each index to exactly one thread, and a thread stops
        // when its number is past the end.
        std::atomic<std::size_t> next{0};
        std::atomic<long> failed{0};
        const auto start_time = steady::now();
        std::thread killer;
        if (kill_one)
            killer = std::thread([&] {
                // Half of the run in milliseconds: 60 s * 500 = 30,000 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 500)));
                servers.front()->kill_hard();
            });
        std::vector<std::thread> threads;
        for (int w = 0; w < 48; ++w)
            threads.emplace_back([&, w] {
                std::vector<httplib::Client> clients;
                for (int port : ports) clients.emplace_back("127.0.0.1", port);
                for (auto& c : clients) c.set_read_timeout(60, 0);
                for (std::size_t i; (i = next++) < jobs.size();) {
                    // The due time is counted from the common start, not from the previous
                    // hand-in: with 2 ms between them number 500 is due after 1 s. A time already
                    // past returns at once, so delays do not add up and a late thread catches up.
                    std::this_thread::sleep_until(start_time + std::chrono::microseconds(static_cast<long long>(
                                                                   interval_ms * 1000 * static_cast<double>(i))));
                    const job& j = jobs[i];
                    const auto t = steady::now();
                    // The first address shifts with both the job and the thread, which spreads the
                    // load over the instances; a retry moves on from there to the next one.
                    std::size_t at = (i + static_cast<std::size_t>(w)) % clients.size();
                    bool answered = false, tried = false;
                    // A hand-in that got no answer is sent again at the other instance: it is kept
                    // once, whether or not the first had kept it (then the answer is 409).
                    for (int attempt = 0; attempt < 20 && !answered; ++attempt, at = (at + 1) % clients.size()) {
                        const auto r = clients[at].Post("/api/v1/klassen/" + codes[j.klass] + "/spellen/" + j.ticket,
                                                        games_[j.pupil].body, "application/json");
                        // The continue still runs the loop's step, so the next attempt goes to the
                        // following instance.
                        if (!r) {
                            tried = true;
                            continue;
                        }
                        // A 409 is good only after an earlier attempt, which may have been kept
                        // without its answer coming through. On the very first attempt it means
                        // that the ticket was already used, and that is a failure.
                        answered = r->status == 200 || (r->status == 409 && tried);
                        // A 503 is worth another try, and so is silence; any other status is a
                        // verdict that sending again would not change.
                        if (!answered && r->status != 503) break;
                        tried = true;
                    }
                    // Includes all attempts, so the hand-ins that had to move to the other
                    // instance show up in the p99.
                    took[i] = ms_since(t);
                    if (!answered) ++failed;
                }
            });
        for (auto& t : threads) t.join();
        // The killer uses servers, and destroying a thread that is still joinable ends the
        // program, so it is joined before the method can return.
        if (killer.joinable()) killer.join();
        const double wall = ms_since(start_time);
        figures f;
        f.per_second = static_cast<double>(jobs.size()) / (wall / 1000);
        f.p50 = percentile(took, 0.5);
        f.p99 = percentile(took, 0.99);
        // The reference: static files at the same pace for a tenth of the time.
        std::vector<double> ref;
        // The last instance, because the first may have been killed by now.
        httplib::Client c("127.0.0.1", ports.back());
        for (std::size_t i = 0; i < std::min<std::size_t>(jobs.size() / 10, 3000); ++i) {
            const auto t = steady::now();
            c.Get("/index.html");
            ref.push_back(ms_since(t));
        }
        f.ref_p50 = percentile(ref, 0.5);
        f.ref_p99 = percentile(ref, 0.99);
        f.refused = failed;
        check_kept(*store, codes, static_cast<long>(jobs.size()) - failed, f);
        return f;
    }

    // Every pupil of many classes sends a checkpoint every 3 s, spread over two instances;
    // the reference is a static GET at the same pace from the same threads.
    figures checkpoints_over_time(const setup& s) {
        const int classes = short_ ? 20 : 1000, pupils = 30;
        const double seconds = short_ ? 6 : 30, every_s = 3;
        auto store = server::open_storage(s.url);
        std::vector<std::pair<std::string, std::string>> games;  // code, ticket
        for (int k = 0; k < classes; ++k) {
            const std::string code = make_class(*store);
            for (int p = 0; p < pupils; ++p) games.emplace_back(code, add_ticket(*store, code));
        }
        const auto servers = start(s);
        const std::vector<int> ports = ports_of(servers);
        // The full run has 30 / 3 = 10 rounds over 30,000 games, so 300,000 checkpoints; the short
        // run has 2 rounds over 600 games.
        const std::size_t rounds = static_cast<std::size_t>(seconds / every_s);
        const std::size_t total = games.size() * rounds;
        // One round of all games fills the 3 s: 3,000,000 / 30,000 = 100 microseconds between two
        // requests, or 5000 in the short run.
        const double interval_us = every_s * 1e6 / static_cast<double>(games.size());
        // Sends count requests on the fixed schedule from 64 threads and returns their latencies.
        // Checkpoints and reference both go through it, so they differ in nothing but the request
        // and the count.
        const auto paced = [&](const std::function<httplib::Result(httplib::Client&, std::size_t)>& request,
                               std::size_t count, std::atomic<long>& failed) {
            std::vector<double> took(count);
            std::atomic<std::size_t> next{0};
            const auto start_time = steady::now();
            std::vector<std::thread> threads;
            for (int w = 0; w < 64; ++w)
                threads.emplace_back([&, w] {
                    std::vector<httplib::Client> clients;
                    for (int port : ports) clients.emplace_back("127.0.0.1", port);
                    // Without it the client's header and body go in two writes and wait for a delayed ACK.
                    for (auto& c : clients) {
                        c.set_keep_alive(true);
                        c.set_tcp_nodelay(true);
                    }
                    for (std::size_t i; (i = next++) < count;) {
                        std::this_thread::sleep_until(start_time + std::chrono::microseconds(static_cast<long long>(
                                                                       interval_us * static_cast<double>(i))));
                        const auto t = steady::now();
                        const auto r = request(clients[(i + static_cast<std::size_t>(w)) % clients.size()], i);
                        took[i] = ms_since(t);
                        if (!r || r->status >= 300) ++failed;
                    }
                });
            for (auto& t : threads) t.join();
            return took;
        };
        std::atomic<long> failed{0}, ref_failed{0};
        const auto took = paced([&](httplib::Client& c, std::size_t i) {
            // Walks through all games before starting on the next number: request 30,005 is game 5
            // with k = 1. Two checkpoints of one game are therefore due 3 s apart, and their
            // numbers rise.
            const std::size_t game = i % games.size(), k = i / games.size();
            const std::string body = "{\"volgnummer\":" + std::to_string(k) + ",\"toetsen\":" + std::to_string(3 * k) +
                                     ",\"klaar\":0,\"klok\":" + std::to_string(k + 1) + ",\"digest\":\"" +
                                     std::string(64, 'a') + "\",\"voortgang\":{\"fase\":2,\"vergelijking\":1,"
                                     "\"punten\":" + std::to_string(k) + ",\"fouten\":0}}";
            return c.Post("/api/v1/klassen/" + games[game].first + "/spellen/" + games[game].second + "/controle", body,
                          "application/json");
        }, total, failed);
        const auto ref = paced([](httplib::Client& c, std::size_t) { return c.Get("/index.html"); },
                               std::min<std::size_t>(total, short_ ? total : 60'000), ref_failed);
        figures f;
        // The rate of the schedule, 300,000 / 30 = 10,000 a second, not one derived from the wall
        // time.
        f.per_second = static_cast<double>(total) / seconds;
        f.p50 = percentile(took, 0.5);
        f.p99 = percentile(took, 0.99);
        f.ref_p50 = percentile(ref, 0.5);
        f.ref_p99 = percentile(ref, 0.99);
        f.refused = failed + ref_failed;
        return f;
    }

    // Boards open on the second instance, one per class; a checkpoint with progress sent to the
    // first; the time until the board of its class has the event. The reference: one bare
    // NOTIFY on the same database, from sending to a listening connection having it.
    void live_board_figures(const setup& s) {
        const int boards = short_ ? 50 : 1000;
        auto store = server::open_storage(s.url);
        const auto servers = start(s);
        // The boards listen at the last instance while the checkpoints go to the first, so with
        // two instances an event has to cross from one process to the other.
        const int board_port = servers.back()->port();
        std::vector<std::string> codes, tickets, cookies;
        for (int b = 0; b < boards; ++b) {
            codes.push_back(make_class(*store));
            tickets.push_back(add_ticket(*store, codes.back()));
            // A teacher's session, straight in the database (the bench never types a key).
            const std::string id = server::new_key();
            // The database gets the digest of the session id, while the cookie carries the id
            // itself. The session lasts an hour from now.
            store->add_session({server::digest_hex(id), codes.back(), server::new_key(), server::clock_now() + 3'600'000});
            cookies.push_back("leraar_sessie=" + id);
        }
        std::vector<std::unique_ptr<test::raw_connection>> streams;
        for (int b = 0; b < boards; ++b) {
            streams.push_back(std::make_unique<test::raw_connection>(board_port));
            streams.back()->send_text("GET /leraar/live/stroom HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                                      cookies[static_cast<std::size_t>(b)] + "\r\n\r\n");
            std::string head;
            // Waits for the stream's first message before going on. A checkpoint sent to a board
            // that is not yet connected could pass it by, and its wait below would run out.
            while (head.find("verbonden") == std::string::npos && streams.back()->read_for(2000, head)) {}
        }
        httplib::Client c("127.0.0.1", servers.front()->port());
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        std::vector<double> took;
        const int sends = short_ ? 100 : 1000;
        for (int i = 0; i < sends; ++i) {
            // Boards take turns, and the sequence number goes up once per round: with 50 boards,
            // send 73 goes to board 23 with number 1.
            const std::size_t b = static_cast<std::size_t>(i % boards);
            const std::string body = "{\"volgnummer\":" + std::to_string(i / boards) + ",\"toetsen\":0,\"klaar\":0,\"klok\":" +
                                     std::to_string(i / boards + 1) + ",\"digest\":\"" + std::string(64, 'b') +
                                     "\",\"voortgang\":{\"fase\":2,\"vergelijking\":1,\"punten\":" + std::to_string(i) +
                                     ",\"fouten\":0}}";
            // The score is the number of the send, so an event left over from an earlier round
            // cannot match. The comma belongs to the marker: without it a search for 1 would also
            // be satisfied by 12.
            const std::string marker = "\"punten\":" + std::to_string(i) + ",";
            // The clock starts before the checkpoint is posted, so the figure covers the request
            // and its answer as well as the event's way to the board.
            const auto t = steady::now();
            const auto r = c.Post("/api/v1/klassen/" + codes[b] + "/spellen/" + tickets[b] + "/controle", body, "application/json");
            if (!r || r->status != 202) throw std::runtime_error("a checkpoint was refused");
            std::string got;
            while (got.find(marker) == std::string::npos && ms_since(t) < 5000) streams[b]->read_for(100, got);
            if (got.find(marker) == std::string::npos) throw std::runtime_error("an event never reached its board");
            took.push_back(ms_since(t));
        }
        // The bare notification.
        std::vector<double> bare;
        {
            pqxx::connection listening(s.url), sending(s.url);
            // Constructing it makes the connection listen on the channel. It is declared after the
            // connections and so goes before them, as it has to give up its registration on a
            // connection that still exists.
            struct receiver final : pqxx::notification_receiver {
                explicit receiver(pqxx::connection& c) : notification_receiver(c, "bench_bare") {}
                void operator()(const std::string&, int) override { ++got; }
                int got = 0;
            } r(listening);
            for (int i = 0; i < sends; ++i) {
                const auto t = steady::now();
                // Without a transaction the NOTIFY goes out at once; inside one PostgreSQL would
                // hold it back until the commit.
                pqxx::nontransaction tx(sending);
                tx.exec("NOTIFY bench_bare, 'x'");
                // Can be read after the sending, because got goes up only when this thread handles
                // notifications on the listening connection, in the wait that follows.
                const int before = r.got;
                while (r.got == before && ms_since(t) < 5000) listening.await_notification(0, 100'000);
                bare.push_back(ms_since(t));
            }
        }
        std::printf("  %-10s %d boards open: checkpoint to event p50 %6.2f ms, p99 %6.2f ms   | reference: one bare "
                    "NOTIFY p50 %6.2f ms, p99 %6.2f ms\n",
                    s.engine.c_str(), boards, percentile(took, 0.5), percentile(took, 0.99), percentile(bare, 0.5),
                    percentile(bare, 0.99));
        std::fflush(stdout);
    }

    // Hand-ins as fast as 64 clients send them, each on a fresh connection, to klasserver and
    // then to the reference on the same database, the same bodies and paths.
    struct throughput {
        // Figures of the server under test and of the reference side by side. lost and doubled
        // exist only for the first, as the reference writes to a table that check_kept does not
        // read.
        double per_second = 0, p50 = 0, p99 = 0, ref_per_second = 0, ref_p50 = 0, ref_p99 = 0;
        long lost = 0, doubled = 0, refused = 0, ref_refused = 0;
    };
    throughput hand_ins_flat_out(const std::string& url) {
        constexpr int clients = 64, pupils = 30;
        const int classes = short_ ? 20 : 200;
        auto store = server::open_storage(url);
        struct job {
            std::size_t klass, pupil;
            std::string ticket;
        };
        std::vector<std::string> codes;
        for (int k = 0; k < classes; ++k) codes.push_back(make_class(*store));
        // Full size from the start, so that the threads below fill in different elements and the
        // vector never moves while they do.
        std::vector<job> jobs(static_cast<std::size_t>(classes * pupils));
        {
            // The tickets from many threads at once: the engines commit them in groups.
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> threads;
            for (int w = 0; w < clients; ++w)
                threads.emplace_back([&] {
                    // The index settles class and pupil: job 65 is pupil 5 of class 2, so every
                    // class gets each of the thirty games once.
                    for (std::size_t i; (i = next++) < jobs.size();)
                        jobs[i] = {i / pupils, i % pupils, add_ticket(*store, codes[i / pupils])};
                });
            for (auto& t : threads) t.join();
        }
        // The fixed seed of the generator gives the same order in every run with the same library,
        // and the classes are mixed instead of being handed in one after the other.
        std::shuffle(jobs.begin(), jobs.end(), std::mt19937(11));
        // Has no schedule: a thread sends its next hand-in as soon as the last one is answered, so
        // at most 64 are under way and the rate is what the server can take.
        const auto flat_out = [&](int port, std::atomic<long>& failed, double& wall) {
            std::vector<double> took(jobs.size());
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> threads;
            const auto start_time = steady::now();
            for (int w = 0; w < clients; ++w)
                threads.emplace_back([&] {
                    httplib::Client c("127.0.0.1", port);
                    c.set_read_timeout(60, 0);
                    for (std::size_t i; (i = next++) < jobs.size();) {
                        const job& j = jobs[i];
                        const auto t = steady::now();
                        const auto r = c.Post("/api/v1/klassen/" + codes[j.klass] + "/spellen/" + j.ticket,
                                              games_[j.pupil].body, "application/json");
                        took[i] = ms_since(t);
                        // Stricter than the paced run: each job is sent once, and anything but a
                        // 200 counts as refused.
                        if (!r || r->status != 200) ++failed;
                    }
                });
            for (auto& t : threads) t.join();
            wall = ms_since(start_time);
            return took;
        };
        throughput f;
        std::atomic<long> failed{0}, ref_failed{0};
        double wall = 0, ref_wall = 0;
        std::vector<double> took, ref;
        {
            // The block ends this server, and its destructor waits for that, before the reference
            // starts, so the two do not compete for the database or the processor.
            const server_process ours(program(), url, dir_ / "site", dir_ / ("serve-" + std::to_string(++started_) + ".log"));
            took = flat_out(ours.port(), failed, wall);
        }
        {
            // Started with the same arguments; the reference reads --database and --listen and
            // passes over the rest.
            const server_process reference((build_ / "bench_hand_in_reference").string(), url, dir_ / "site",
                                           dir_ / ("reference-" + std::to_string(++started_) + ".log"));
            ref = flat_out(reference.port(), ref_failed, ref_wall);
        }
        const auto n = static_cast<double>(jobs.size());
        f.per_second = n / (wall / 1000);
        f.ref_per_second = n / (ref_wall / 1000);
        f.p50 = percentile(took, 0.5);
        f.p99 = percentile(took, 0.99);
        f.ref_p50 = percentile(ref, 0.5);
        f.ref_p99 = percentile(ref, 0.99);
        f.refused = failed;
        f.ref_refused = ref_failed;
        // Only a carrier for check_kept, which counts into a figures; lost and doubled are copied
        // out of it.
        figures kept;
        check_kept(*store, codes, static_cast<long>(jobs.size()) - failed, kept);
        f.lost = kept.lost;
        f.doubled = kept.doubled;
        return f;
    }

    bool short_run() const { return short_; }

private:
    std::string program() const { return (build_ / "klasserver").string(); }

    static int run_script(const std::string& action, const std::string& folder) {
        // Both paths stand between single quotes for the shell, so neither may contain one itself.
        // Standard output is thrown away, error messages stay visible, and 0 means that the script
        // succeeded.
        const std::string command =
            std::string("bash '") + KLASSERVER_POSTGRES_SCRIPT + "' " + action + " '" + folder + "' >/dev/null";
        return std::system(command.c_str());
    }

    std::vector<std::unique_ptr<server_process>> start(const setup& s) {
        std::vector<std::unique_ptr<server_process>> servers;
        // Each server gets a log with a number of its own. With a shared one, a server would wipe
        // the announcement of another or read that one's port as its own.
        for (int i = 0; i < s.instances; ++i)
            servers.push_back(std::make_unique<server_process>(
                program(), s.url, dir_ / "site", dir_ / ("serve-" + std::to_string(++started_) + ".log")));
        return servers;
    }
    static std::vector<int> ports_of(const std::vector<std::unique_ptr<server_process>>& servers) {
        // In the order of servers: front and back mean the same instance in both lists, which the
        // killed-instance run and its reference rely on.
        std::vector<int> ports;
        for (const auto& s : servers) ports.push_back(s->port());
        return ports;
    }

    static std::string make_class(server::storage& store) {
        // When create_class does not accept the code, a new one is drawn and tried, so the caller
        // always gets a class of its own.
        for (;;) {
            const std::string code = server::new_class_code();
            // The bench never signs in: no key is needed, only a row that no key matches.
            if (store.create_class({code, "Bench", "geen", 365, false}, server::default_list(), server::clock_now())) {
                // Games without checkpoints count at once, as they did before the checkpoints.
                store.set_allow_unwitnessed(code, true);
                return code;
            }
        }
    }
    // A ticket for the recorded seed, issued an hour ago: the games took that long.
    static std::string add_ticket(server::storage& store, const std::string& code) {
        const std::string ticket = server::new_ticket();
        // The issue time is 3,600,000 ms, one hour, before now; with a ticket issued just now the
        // long recorded games would have taken more time than had passed.
        store.add_ticket({ticket, code, seed, server::clock_now() - 3'600'000, false});
        return ticket;
    }

    // Every acknowledged hand-in kept once: as many results as 200s, and each ticket used.
    static void check_kept(server::storage& store, const std::vector<std::string>& codes, long acknowledged,
                           figures& f) {
        long kept = 0;
        for (const std::string& code : codes) {
            const auto results = store.results(code);
            kept += static_cast<long>(results.size());
            std::vector<std::string> tickets;
            for (const auto& r : results) tickets.push_back(r.ticket);
            std::sort(tickets.begin(), tickets.end());
            // unique moves the distinct tickets to the front and returns their end, so what is
            // left behind it is the number of repeats: A, A, B gives 1. It only compares
            // neighbours, hence the sort.
            f.doubled += static_cast<long>(tickets.end() - std::unique(tickets.begin(), tickets.end()));
        }
        // Catches what the tickets alone do not show: 600 acknowledged and 598 kept gives 2 lost,
        // while more results than acknowledgements count as doubled.
        if (kept < acknowledged) f.lost += acknowledged - kept;
        if (kept > acknowledged) f.doubled += kept - acknowledged;
    }

    fs::path build_, dir_;
    bool short_;
    // Empty until postgres_url is first called, which also tells the destructor whether there is
    // anything to stop.
    std::string cluster_;
    std::vector<recorded> games_;
    // Runs on over all rows, so log names are not reused within one bench.
    int started_ = 0;
};

void print_row(const setup& s, const figures& f) {
    std::printf("  %-10s %d instance%s %8.0f hand-ins/s  p50 %7.1f ms  p99 %7.1f ms   | reference: static file "
                "p50 %5.1f ms, p99 %5.1f ms   lost %ld, doubled %ld, refused %ld\n",
                s.engine.c_str(), s.instances, s.instances == 1 ? " " : "s", f.per_second, f.p50, f.p99, f.ref_p50,
                f.ref_p99, f.lost, f.doubled, f.refused);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_server BUILD_DIR [--short]\n");
        return 2;
    }
    // The options may come in any order after the build folder, and unknown ones are passed over.
    bool short_run = false, only_hand_ins = false;
    for (int i = 2; i < argc; ++i) {
        short_run |= std::string(argv[i]) == "--short";
        only_hand_ins |= std::string(argv[i]) == "--hand-ins";
    }
    try {
        // Made inside the try block, so a failed preparation also ends with a message and status
        // 1, and the cluster and the folder are cleared away before main returns.
        bench b(argv[1], short_run);
        if (!only_hand_ins) {
            b.replay_figures();
            b.kept_open_figures();
        }
        std::vector<setup> setups;
        int n = 0;
        // Each call names a new file, made unique by the process number and a counter, so every
        // SQLite measurement starts on an empty database. The files lie outside the folder that
        // bench removes, so their paths are collected in files.
        const auto sqlite_url = [&] { return "sqlite:/tmp/klasserver-bench-" + std::to_string(getpid()) + "-" +
                                             std::to_string(++n) + ".db"; };
        bool faults = false;
        std::vector<std::string> files;
        if (!only_hand_ins) {
            std::printf("== a class of 30 handing in at the same second (target: p99 under 100 ms)\n");
            for (const bool pg : {false, true})
                for (const int instances : {1, 2}) {
                    const setup s{pg ? "PostgreSQL" : "SQLite", pg ? b.postgres_url() : sqlite_url(), instances};
                    // Cuts off "sqlite:", seven characters, and leaves the path.
                    if (!pg) files.push_back(s.url.substr(7));
                    const figures f = b.class_at_the_bell(s);
                    print_row(s, f);
                    faults |= f.lost || f.doubled || f.refused;
                }
            std::printf("== a class of 30 handing in at once while 200 slow connections trickle header bytes "
                        "(target: p99 within 2x the same row without them)\n");
            for (const bool pg : {false, true}) {
                const setup s{pg ? "PostgreSQL" : "SQLite", pg ? b.postgres_url() : sqlite_url(), 1};
                if (!pg) files.push_back(s.url.substr(7));
                const figures with = b.class_at_the_bell(s, 200);
                // The comparison gets a new SQLite file, so it does not inherit the rows of the
                // run before it; on PostgreSQL it is the same cluster with another class.
                const setup again{s.engine, pg ? b.postgres_url() : sqlite_url(), 1};
                if (!pg) files.push_back(again.url.substr(7));
                const figures without = b.class_at_the_bell(again);
                std::printf("  %-10s with 200 slow: p50 %7.1f ms  p99 %7.1f ms   | reference: the same without them p50 %7.1f ms, "
                            "p99 %7.1f ms (%.2fx)   lost %ld, doubled %ld, refused %ld\n",
                            s.engine.c_str(), with.p50, with.p99, without.p50, without.p99,
                            without.p99 > 0 ? with.p99 / without.p99 : 0.0, with.lost + without.lost,
                            with.doubled + without.doubled, with.refused + without.refused);
                std::fflush(stdout);
                faults |= with.lost || with.doubled || with.refused || without.lost || without.doubled || without.refused;
            }
            std::printf("== %s classes of 30 handing in over %s\n", short_run ? "20" : "1000", short_run ? "2 s" : "a minute");
            for (const bool pg : {false, true})
                for (const int instances : {1, 2}) {
                    const setup s{pg ? "PostgreSQL" : "SQLite", pg ? b.postgres_url() : sqlite_url(), instances};
                    if (!pg) files.push_back(s.url.substr(7));
                    const figures f = b.board_over_a_minute(s);
                    print_row(s, f);
                    faults |= f.lost || f.doubled || f.refused;
                }
        }
        std::printf("== hand-ins as fast as 64 clients send them (target: 0.5x the reference on PostgreSQL, 0.8x on SQLite)\n");
        for (const bool pg : {false, true}) {
            const std::string url = pg ? b.postgres_url() : sqlite_url();
            if (!pg) files.push_back(url.substr(7));
            const auto f = b.hand_ins_flat_out(url);
            std::printf("  %-10s %8.0f hand-ins/s  p50 %6.1f ms  p99 %6.1f ms   | reference: one insert %8.0f/s  p50 %5.1f ms"
                        "  p99 %5.1f ms   ratio %.2fx   lost %ld, doubled %ld, refused %ld (reference %ld)\n",
                        pg ? "PostgreSQL" : "SQLite", f.per_second, f.p50, f.p99, f.ref_per_second, f.ref_p50, f.ref_p99,
                        f.per_second / f.ref_per_second, f.lost, f.doubled, f.refused, f.ref_refused);
            std::fflush(stdout);
            faults |= f.lost || f.doubled || f.refused;
        }
        if (!only_hand_ins) {
            // The same load with the first of two instances killed halfway.
            const setup s{"PostgreSQL", b.postgres_url(), 2};
            // Needs two instances: the hand-ins that the killed one leaves unanswered are sent
            // again to the one that remains.
            const figures f = b.board_over_a_minute(s, true);
            std::printf("  one of the two PostgreSQL instances killed halfway:\n");
            print_row(s, f);
            faults |= f.lost || f.doubled || f.refused;
        }
        if (!only_hand_ins) {
            std::printf("== checkpoints: %s classes of 30, one per pupil every 3 s, over two PostgreSQL instances\n",
                        short_run ? "20" : "1000");
            {
                const setup s{"PostgreSQL", b.postgres_url(), 2};
                const figures f = b.checkpoints_over_time(s);
                std::printf("  %-10s %8.0f checkpoints/s  p50 %7.2f ms  p99 %7.2f ms   | reference: static GET at the same "
                            "pace p50 %5.2f ms, p99 %5.2f ms   refused %ld\n",
                            s.engine.c_str(), f.per_second, f.p50, f.p99, f.ref_p50, f.ref_p99, f.refused);
                std::fflush(stdout);
                faults |= f.refused;
            }
            std::printf("== the live board: checkpoint on one PostgreSQL instance, board on the other\n");
            b.live_board_figures({"PostgreSQL", b.postgres_url(), 2});
            std::printf("== a class of 30 handing in at once, every game with its checkpoints (reference: the same without)\n");
            for (const bool pg : {false, true}) {
                const setup s{pg ? "PostgreSQL" : "SQLite", pg ? b.postgres_url() : sqlite_url(), 1};
                if (!pg) files.push_back(s.url.substr(7));
                // No slow connections, but with the checkpoints stored beforehand; the second run
                // has neither, so the difference is the cost of checking them.
                const figures with = b.class_at_the_bell(s, 0, true);
                const setup again{s.engine, pg ? b.postgres_url() : sqlite_url(), 1};
                if (!pg) files.push_back(again.url.substr(7));
                const figures without = b.class_at_the_bell(again);
                std::printf("  %-10s with checkpoints %6.0f/s p50 %7.1f ms p99 %7.1f ms   | reference: without %6.0f/s p50 "
                            "%7.1f ms p99 %7.1f ms   lost %ld, doubled %ld, refused %ld\n",
                            s.engine.c_str(), with.per_second, with.p50, with.p99, without.per_second, without.p50,
                            without.p99, with.lost + without.lost, with.doubled + without.doubled,
                            with.refused + without.refused);
                std::fflush(stdout);
                faults |= with.lost || with.doubled || with.refused || without.lost || without.doubled || without.refused;
            }
        }
        // In WAL mode SQLite keeps two more files beside the database, and they can outlive a
        // connection. The servers have all been stopped by now, and removing a file that is not
        // there does no harm.
        for (const std::string& f : files)
            for (const char* suffix : {"", "-wal", "-shm"}) std::remove((f + suffix).c_str());
        // A fault is only reported here: the exit status stays 0, while 1 stands for an exception
        // and 2 for wrong usage.
        if (faults) std::printf("  NOTE: a hand-in was lost, doubled or refused above\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
