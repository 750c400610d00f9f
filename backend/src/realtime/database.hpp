#pragma once
// The realtime service's side of PostgreSQL: one thread listens for row
// changes and messages of other processes (LISTEN/NOTIFY), one thread runs
// the service's own queries (identities at join, publishing to other
// processes). Each thread owns its connections; libpq never runs on the
// websocket threads.

#include "realtime/access.hpp"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orv::realtime {

inline constexpr const char* kChangeChannel = "orv_changes";
inline constexpr const char* kMessageChannel = "orv_realtime";

// One libpq connection, reconnected on demand.
class PgConn {
public:
  explicit PgConn(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  // Connected (reconnecting when needed); null when the database is away.
  PGconn* get();
  void drop();

  using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
  // Runs a parametrised statement (text parameters, nullopt = NULL).
  Result exec(const char* sql, const std::vector<std::optional<std::string>>& params = {});
  static bool ok(const Result& r);

private:
  std::string conninfo_;
  PGconn* conn_ = nullptr;
};

// Identities by user id and table classes, kept for a few seconds so a row
// change is decided without a query per subscriber.
class Caches {
public:
  std::optional<Identity> identity(const std::string& uid, bool fresh_only) const;
  // Identities are stored with the generation read before they were loaded:
  // one loaded before the last expiry may predate the change that caused it
  // and is dropped rather than overwrite what the reload found.
  std::uint64_t generation() const;
  void put(const Identity& who, std::uint64_t generation);
  // Marks every cached identity out of date (kept as the last known one
  // while the database is away) and starts a new generation.
  void expire_identities();

  struct Tables {
    std::unordered_map<std::string, TableRule> rules;  // registered tables
    std::vector<std::string> public_tables;
    bool has_identity = false;
    bool has_can_read = false;
  };
  std::shared_ptr<const Tables> tables(bool fresh_only) const;
  void put(std::shared_ptr<const Tables> t);

private:
  using clock = std::chrono::steady_clock;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::pair<Identity, clock::time_point>> identities_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const Tables> tables_;
  clock::time_point tables_at_{};
};

// Queries over one connection, sharing the caches.
class Queries {
public:
  Queries(PgConn& conn, Caches& caches) : conn_(conn), caches_(caches) {}
  // Fills role, owner and branch of each identity (stale cache entries are
  // reloaded); identities without a user id are returned as given. With
  // `stale` given, entries past their time are used as they are and their
  // ids listed there for a reload off the hot path.
  void resolve(std::vector<Identity*> who, std::vector<std::string>* stale = nullptr);
  // The registry; with `allow_stale` an old copy is returned when there is one.
  std::shared_ptr<const Caches::Tables> tables(bool allow_stale = false);
  // orv.can_read for each user id; false when the function is absent.
  std::unordered_map<std::string, bool> can_read(const std::string& table,
                                                 const std::string& row_json,
                                                 const std::vector<std::string>& uids);
  std::optional<std::string> spilled(long long id);
  // Whether the auth session `session_id` is still open (not signed out or revoked).
  bool session_open(const std::string& session_id);
  void publish(const std::vector<std::string>& messages);
  void clean_spill();

private:
  std::unordered_map<std::string, Identity> load_identities(const std::vector<std::string>& uids,
                                                            bool has_identity);
  PgConn& conn_;
  Caches& caches_;
};

class Database {
public:
  // Called on the listener thread for each notification.
  using OnNotify = std::function<void(const std::string& channel, const std::string& payload,
                                      Queries& q)>;
  using OnTick = std::function<void(Queries& q)>;

  Database(std::string conninfo, OnNotify on_notify, OnTick every_second);
  ~Database();
  void start();
  void stop();

  // Runs `task` on the worker thread.
  void post(std::function<void(Queries&)> task);
  // Queues a message for the other processes; sent in batches.
  void publish(std::string message);
  Caches& caches() { return caches_; }

private:
  void listen_loop();
  void work_loop();

  std::string conninfo_;
  OnNotify on_notify_;
  OnTick on_tick_;
  Caches caches_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(Queries&)>> tasks_;
  std::vector<std::string> outbox_;
  std::thread listener_, worker_;
  int wake_fd_ = -1;
};

bool looks_like_uuid(const std::string& s);

}  // namespace orv::realtime
