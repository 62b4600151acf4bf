// SPDX-License-Identifier: GPL-3.0-or-later
// The bare reference for the hand-in throughput row: a server on klasserver's own HTTP
// adapter, with its limits and worker pool, that takes every POST under /api/v1/klassen/ and
// does one durable insert of its body into the database, nothing else (no checks, no replay,
// no list).
//
//   bench_hand_in_reference --database URL serve --listen 127.0.0.1:0 --site IGNORED
//
// The arguments are klasserver's, so that the bench starts both alike. SQLite: a connection
// per worker, WAL, synchronous=FULL, the busy timeout; PostgreSQL: a connection per worker,
// each insert its own transaction.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <stdexcept>
#include <string>

#include "server/http/server.hpp"

namespace {

class inserter {
public:
    virtual ~inserter() = default;
    virtual void insert(const std::string& body) = 0;
};

class sqlite_inserter final : public inserter {
public:
    explicit sqlite_inserter(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        sqlite3_busy_timeout(db_, 10'000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE IF NOT EXISTS reference_hand_ins (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
        if (sqlite3_prepare_v2(db_, "INSERT INTO reference_hand_ins (body) VALUES (?)", -1, &insert_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~sqlite_inserter() override {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    void insert(const std::string& body) override {
        sqlite3_bind_text(insert_, 1, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        const int done = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (done != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

class pg_inserter final : public inserter {
public:
    explicit pg_inserter(const std::string& url) : conn_(url) {
        pqxx::nontransaction(conn_).exec0(
            "CREATE TABLE IF NOT EXISTS reference_hand_ins (id BIGSERIAL PRIMARY KEY, body TEXT NOT NULL)");
    }
    void insert(const std::string& body) override {
        pqxx::nontransaction tx(conn_);
        tx.exec_params0("INSERT INTO reference_hand_ins (body) VALUES ($1)", body);
    }

private:
    pqxx::connection conn_;
};

std::unique_ptr<inserter> open_inserter(const std::string& url) {
    if (url.starts_with("sqlite:")) return std::make_unique<sqlite_inserter>(url.substr(7));
    return std::make_unique<pg_inserter>(url);
}

}  // namespace

int main(int argc, char** argv) {
    std::string url, listen = "127.0.0.1:0";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--database") url = argv[i + 1];
        if (std::string(argv[i]) == "--listen") listen = argv[i + 1];
    }
    if (url.empty()) {
        std::fprintf(stderr, "usage: bench_hand_in_reference --database URL serve --listen HOST:PORT\n");
        return 2;
    }
    // The table is made once, before the workers race to make it.
    open_inserter(url);
    server::http::hooks hooks;
    hooks.handle = [&url](server::http::request& req, server::http::response& res) {
        thread_local std::unique_ptr<inserter> db;
        if (req.method != "POST" || !req.path.starts_with("/api/v1/klassen/")) {
            res.status = 404;
            return;
        }
        try {
            if (!db) db = open_inserter(url);
            db->insert(req.body);
            res.set_content(R"({"opgeslagen":true})", "application/json; charset=utf-8");
        } catch (const std::exception&) {
            db.reset();
            res.status = 503;
            res.set_content(R"({"fout":"database"})", "application/json; charset=utf-8");
        }
    };
    hooks.refusal = [](int status, const server::http::request*, server::http::refusal_cause) {
        server::http::response res;
        res.status = status;
        return res;
    };
    hooks.finish = [](const server::http::request*, server::http::response&) {};
    hooks.log = [](const server::http::request*, const server::http::response&, double) {};
    // klasserver's own limits and worker count.
    server::http::server http(server::http::limits{}, "", hooks);
    const std::string host = listen.substr(0, listen.rfind(':'));
    if (!http.listen(host, 0)) return 1;
    std::fprintf(stderr, "bench_hand_in_reference: luistert op http://%s:%d/\n", host.c_str(), http.port());
    std::fflush(stderr);
    http.run();
    return 0;
}
