// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's checkpoints of one class game: queued by the game at each clock reading and
// sent by a thread of their own, so the key loop never waits on the network. A checkpoint
// that could not leave within a second is dropped, never sent late: a late one would look to
// the server like time the record left out. A lost one only leaves the game not followed live.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "game/record_digest.hpp"

class checkpoint_sender {
public:
    // POSTs to server + path, the game's checkpoint route.
    checkpoint_sender(std::string server, std::string path);
    ~checkpoint_sender();
    checkpoint_sender(const checkpoint_sender&) = delete;
    checkpoint_sender& operator=(const checkpoint_sender&) = delete;

    // From the game's thread, right after a clock reading; returns at once.
    void queue(const record_digester& digest);
    // Waits until what is queued has been sent or dropped (a second or two at most), before
    // the hand-in: its last checkpoint must be in first.
    void drain();

private:
    struct pending {
        std::string body;
        std::chrono::steady_clock::time_point made;
    };
    void run();

    std::string server_, path_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<pending> queue_;
    bool busy_ = false, stopping_ = false;
    std::thread thread_;
};
