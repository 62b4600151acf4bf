// SPDX-License-Identifier: GPL-3.0-or-later
// The teachers' live boards open in this instance, by class. An event reaches every
// instance on the database through storage::listen_live (PostgreSQL: LISTEN/NOTIFY; SQLite:
// this process); here it is read from the table once and sent on each board of its class.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http/event_stream.hpp"
#include "server/storage.hpp"

namespace server {

class live_hub {
public:
    // Takes the storage's one listener.
    explicit live_hub(storage& store);
    // Gives the listener back: no event reaches this hub once it returns.
    ~live_hub();
    live_hub(const live_hub&) = delete;
    live_hub& operator=(const live_hub&) = delete;

    // The board's stream gets the class's events from now on, until it closes.
    void add_board(const std::string& class_code, const std::shared_ptr<http::event_stream>& board);
    std::size_t boards() const;

private:
    void deliver(const std::string& class_code, std::int64_t id);

    storage& store_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::weak_ptr<http::event_stream>>> boards_;
};

// The board's name for a game: not its ticket, which would let anyone who sees the board hand it in.
std::string live_player(const std::string& ticket);

// The JSON the board is sent for a checkpoint's progress, or for a game handed in (or approved).
std::string progress_event(const std::string& player, const std::string& name, int stage, int equation, int points,
                           int faults);
std::string handed_in_event(const std::string& player, const std::string& name, int score, int place, bool waiting,
                            bool in_race, const std::vector<list_entry>& list);
// A game whose hand-in the server refused: it leaves the board, as its pupil's game is over.
std::string refused_event(const std::string& player);

// What erasing a pupil (their pupil_key) takes from the class's live events: every event of a
// game that showed their name, also those from before it was typed, and their places in the
// lists that other pupils' hand-ins carry (those events stay, with the list rewritten).
struct live_erasure {
    std::vector<std::int64_t> removed;
    std::vector<live_event> rewritten;
};
live_erasure erase_from_live_events(const std::vector<live_event>& events, const std::string& key);

// The board itself: a page for the projector, its script (the site's own file, under
// script-src 'self') and its style.
std::string live_board_page(const std::string& class_name);
extern const char* const live_board_script;
extern const char* const live_board_style;

}  // namespace server
