// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's page under /leraar: sign-in with class code and key into a session kept in
// the database, the class's results, the certificates, the downloads and the management.
// No script at all; forms post to the same origin with a token of the session.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/storage.hpp"

namespace server {

// Sign-in: a session lasts this long (the limit on wrong keys is in class_service.hpp).
inline constexpr millis session_life_ms = 8LL * 3600 * 1000;
inline constexpr int max_keep_days = 3650;

namespace http {
class router;
}

// The routes use what the answer holds: keep it while the server serves. Behind the trusted
// proxy, its forwarded address and protocol count (the request says which it was).
[[nodiscard]] std::shared_ptr<void> add_teacher_routes(http::router& http, storage& store);

// The strict policy every teacher and API answer carries.
inline constexpr const char* content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

// Removes what has been kept past its class's setting: now, then every hour until destroyed.
class expiry_sweeper {
public:
    explicit expiry_sweeper(storage& store);
    ~expiry_sweeper();
    expiry_sweeper(const expiry_sweeper&) = delete;
    expiry_sweeper& operator=(const expiry_sweeper&) = delete;

private:
    storage& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace server
