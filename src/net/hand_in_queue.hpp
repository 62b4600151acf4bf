// SPDX-License-Identifier: GPL-3.0-or-later
// Games and practice runs that could not be handed in yet, kept on disk until the class server takes them:
// one JSON object a line in wachtrij.jsonl. A game is written here before its hand-in is
// tried, so a crash at any moment leaves it queued; a second hand-in of a game the server
// already took is answered 409 and counts as done. Games the server refuses for good go
// to geweigerd.jsonl beside it, so nothing typed is lost.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct queued_game {
    std::string server;  // "http://host:port"
    std::string code;
    std::string ticket;  // for practice, an id of this queue's own
    std::string body;    // the hand-in as hand_in_body (or practice_body) made it
    bool practice = false;  // a practice run, handed in without a ticket
    bool operator==(const queued_game&) const = default;
};

class hand_in_queue {
public:
    explicit hand_in_queue(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // $XDG_STATE_HOME/parabolaris, or ~/.local/state/parabolaris; nullopt without either.
    static std::optional<std::filesystem::path> default_folder();
    const std::filesystem::path& folder() const { return folder_; }

    // On disk when it returns true; false with a Dutch reason.
    bool add(const queued_game& game, std::string& dutch_reason);
    void remove(const std::string& ticket);
    // Out of the queue into geweigerd.jsonl, with the server's reason.
    void set_aside(const queued_game& game, const std::string& reason);
    std::vector<queued_game> games() const;

    // Runs `pass` holding the hand-in lock, unless another program holds it (then false):
    // two programs never hand in the same queue at once.
    template <class F>
    bool exclusively(F&& pass) {
        const int fd = hand_in_lock();
        if (fd < 0) return false;
        pass();
        unlock(fd);
        return true;
    }

private:
    int hand_in_lock() const;  // a descriptor, or -1 when busy or there is no queue
    static void unlock(int fd);
    bool rewrite(const std::vector<std::string>& lines, std::string& dutch_reason) const;
    std::vector<std::string> lines() const;

    std::filesystem::path folder_;
};

// Hands in every queued game with a server of its own; the entered and the already taken
// leave the queue, the refused go aside, the rest (server not reached, busy) stay.
// Returns how many left the queue as entered. A game taken that waits for the teacher (not
// followed live) adds to `waiting` the box that says so, as paragraphs for show_list_message.
int hand_in_queued(hand_in_queue& queue, std::vector<std::vector<std::string>>* waiting = nullptr);

// A refusal that a later try cannot change: every 4xx but 408 (timed out), 409 (taken
// before, which takes the game out) and 429 (too many at once). Such a game is set aside.
bool refused_for_good(int status);
