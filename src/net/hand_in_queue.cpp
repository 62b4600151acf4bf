// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/hand_in_queue.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "net/klas_client.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Each line holds one JSON object. The second file takes the games that were refused for good,
// with the reason added.
constexpr const char* queue_name = "wachtrij.jsonl";
constexpr const char* aside_name = "geweigerd.jsonl";

// Reads what line_of wrote. The last argument of parse turns exceptions off, so broken text gives
// a value that is not an object and ends in nullopt, like a missing field or one of the wrong
// type.
std::optional<queued_game> parse_line(const std::string& line) {
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    queued_game g;
    // The pointers lead into g, so one check serves all three text fields.
    for (const auto& [field, target] : {std::pair{"server", &g.server}, {"klas", &g.code}, {"ticket", &g.ticket}}) {
        const auto it = j.find(field);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        *target = it->get<std::string>();
    }
    const auto body = j.find("inzending");
    if (body == j.end() || !body->is_object()) return std::nullopt;
    // The body is kept as a nested object and turned back into text here. Spacing and key order
    // can differ from what was added; the content does not.
    g.body = body->dump();
    const auto kind = j.find("soort");
    // Only practice runs carry this field; a line without it is a score game.
    g.practice = kind != j.end() && *kind == "oefening";
    return g;
}

// The body must itself be valid JSON, as parse throws here otherwise, and an object, or parse_line
// will not accept the line again.
std::string line_of(const queued_game& g) {
    json line = {{"server", g.server}, {"klas", g.code}, {"ticket", g.ticket}, {"inzending", json::parse(g.body)}};
    if (g.practice) line["soort"] = "oefening";
    // dump without indentation gives a single line, and line breaks inside strings are escaped.
    // The format of one game per line depends on this.
    return line.dump();
}

// write may take fewer bytes than offered: if 10 of 25 go out, the next call starts at byte 10
// with 15 to go. An interrupted call is simply repeated.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The rename in rewrite changes the folder, which needs an fsync of its own to outlast a power
// cut. The queue is already in place by then, so a failure here is not reported.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The queue's own lock: held for each read-change-write of the file, briefly.
class file_lock {
public:
    // The lock is on a separate file because rewrite replaces the queue file: a lock on that would
    // stay with the old file while others open the new one. LOCK_EX waits for its turn.
    explicit file_lock(const fs::path& folder) {
        fd_ = ::open((folder / "wachtrij.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~file_lock() {
        // Closing the descriptor also gives up the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// Without an absolute path in either variable there is no folder, and the caller has to do without
// a queue.
std::optional<fs::path> hand_in_queue::default_folder() {
    // A relative XDG_STATE_HOME is to be ignored, as for the other XDG folders.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return fs::path(state) / "parabolaris";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".local" / "state" / "parabolaris";
    return std::nullopt;
}

// A file that does not exist reads as an empty queue. No lock is taken here: those who write the
// lines back must hold it, while a plain reader sees either the old file or the new one, since
// rename swaps them whole.
std::vector<std::string> hand_in_queue::lines() const {
    std::vector<std::string> out;
    std::ifstream in(folder_ / queue_name);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The new content is written and synced beside the queue, then renamed over it, so a failure on
// the way leaves the old queue as it was. The temporary name is fixed, so the caller must hold the
// file_lock.
bool hand_in_queue::rewrite(const std::vector<std::string>& lines, std::string& dutch_reason) const {
    const fs::path target = folder_ / queue_name;
    const fs::path temporary = folder_ / "wachtrij.nieuw";
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    // close comes first in the expression, so that the descriptor is closed even when writing has
    // failed.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        dutch_reason = "De wachtrij " + target.string() + " kan niet worden geschreven (" + std::strerror(error) + ").";
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder_);
    return true;
}

bool hand_in_queue::add(const queued_game& game, std::string& dutch_reason) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // The names and scores of minors: for this user only.
    fs::permissions(folder_, fs::perms::owner_all, ec);
    // The lock file lives in the folder, so the folder has to be made first. Errors in making it
    // are not looked at here; they come out as the reason when rewrite cannot open its file.
    const file_lock held(folder_);
    std::vector<std::string> all = lines();
    all.push_back(line_of(game));
    return rewrite(all, dutch_reason);
}

// Drops every line with this ticket and keeps the rest, unreadable lines included. When the ticket
// is not found the file is not touched. If the rewrite fails, the game stays and comes up again at
// the next hand-in.
void hand_in_queue::remove(const std::string& ticket) {
    const file_lock held(folder_);
    std::vector<std::string> kept;
    bool found = false;
    for (const std::string& line : lines()) {
        const auto g = parse_line(line);
        if (g && g->ticket == ticket) found = true;
        else kept.push_back(line);
    }
    std::string ignored;
    if (found) rewrite(kept, ignored);
}

// Appends first and removes afterwards: a stop in between leaves the game in both files, not in
// neither. The inner block gives up the lock before remove takes it; a second flock through
// another open would wait for the first, even in the same process.
void hand_in_queue::set_aside(const queued_game& game, const std::string& reason) {
    {
        const file_lock held(folder_);
        json line = json::parse(line_of(game));
        line["fout"] = reason;
        std::ofstream out(folder_ / aside_name, std::ios::app);
        out << line.dump() << "\n";
        // The flush brings out write errors before the stream is tested.
        out.flush();
        if (!out) return;  // kept in the queue rather than lost
    }
    remove(game.ticket);
}

std::vector<queued_game> hand_in_queue::games() const {
    std::vector<queued_game> out;
    // A line that is not a game (edited by hand) stays in the file, untouched.
    for (const std::string& line : lines())
        if (auto g = parse_line(line)) out.push_back(std::move(*g));
    return out;
}

// Returns a descriptor that must go to unlock, or -1 when there is no queue or the lock is not to
// be had. It is a different lock from file_lock, so a game can still be added during a slow
// hand-in. LOCK_NB gives up at once when another holds it.
int hand_in_queue::hand_in_lock() const {
    std::error_code ec;
    if (!fs::exists(folder_ / queue_name, ec)) return -1;
    const int fd = ::open((folder_ / "inleveren.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void hand_in_queue::unlock(int fd) { ::close(fd); }

// A 404 is final, while a 503 leaves the game in the queue for another try. Of the 4xx codes, 408
// and 429 are temporary, and 409 is dealt with by hand_in_queued itself.
bool refused_for_good(int status) { return status >= 400 && status < 500 && status != 408 && status != 409 && status != 429; }

namespace {

// "Het bewaarde spel van NAAM (SCORE punten) is ingeleverd.", from the hand-in as kept.
std::string handed_in(const queued_game& game) {
    // A body that cannot be read, or lacks a name or a whole-number score, leads to the general
    // sentence instead of an exception.
    const json body = json::parse(game.body, nullptr, false);
    const auto name = body.is_object() ? body.find("naam") : body.end();
    const auto score = body.is_object() ? body.find("score") : body.end();
    if (name == body.end() || !name->is_string() || score == body.end() || !score->is_number_integer())
        return "Een bewaard spel is ingeleverd.";
    return "Het bewaarde spel van " + name->get<std::string>() + " (" + std::to_string(score->get<long long>()) +
           " punten) is ingeleverd.";
}

}  // namespace

int hand_in_queued(hand_in_queue& queue, std::vector<std::vector<std::string>>* waiting) {
    int entered = 0;
    queue.exclusively([&] {
        // games() returns a copy, so the loop is not disturbed when remove and set_aside rewrite
        // the file under it.
        for (const queued_game& game : queue.games()) {
            klas_list answer;
            const klas_client client(game.server, game.code);
            const server_answer a =
                game.practice ? client.hand_in_practice(game.body) : client.hand_in(game.ticket, game.body, answer);
            // Accepted practice runs leave the queue too but are not counted: the result is the
            // number of score games entered.
            if (a.ok() && !game.practice) ++entered;
            if (a.ok() && waiting && !answer.waiting.empty()) waiting->push_back({handed_in(game), answer.waiting});
            // 409: taken before, by a hand-in whose answer never came back.
            if (a.ok() || a.status == 409) queue.remove(game.ticket);
            else if (refused_for_good(a.status)) queue.set_aside(game, a.reason);
        }
    });
    return entered;
}
