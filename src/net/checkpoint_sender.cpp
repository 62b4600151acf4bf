// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/checkpoint_sender.hpp"

#include "game/checkpoint_body.hpp"
#include "net/http_call.hpp"

namespace {

// Older than this when its turn comes, a checkpoint is dropped (its stretch would look too long).
constexpr auto stale_after = std::chrono::milliseconds(1000);
// A checkpoint is worth little once late: short waits, so the next is not held up.
constexpr int connect_seconds = 1;
constexpr int answer_seconds = 1;

}  // namespace

checkpoint_sender::checkpoint_sender(std::string server, std::string path)
    : server_(std::move(server)), path_(std::move(path)), thread_([this] { run(); }) {}

checkpoint_sender::~checkpoint_sender() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void checkpoint_sender::queue(const record_digester& digest) {
    std::string body = checkpoint_body(digest, running_score_game());
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({std::move(body), std::chrono::steady_clock::now()});
    }
    wake_.notify_one();
}

void checkpoint_sender::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void checkpoint_sender::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        pending next = std::move(queue_.front());
        queue_.pop_front();
        if (std::chrono::steady_clock::now() - next.made > stale_after) {
            if (queue_.empty()) idle_.notify_all();
            continue;
        }
        busy_ = true;
        lock.unlock();
        http_call(server_, "POST", path_, next.body, connect_seconds, answer_seconds);
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}
