/*
 * Runs the two threads that talk to PostgreSQL, with the queries and caches they use. The listener
 * hands notifications and a tick about once a second to the callbacks; the worker sends the
 * outbox, runs posted tasks and cleans the spill table. Each thread has its own connections, since
 * a libpq connection must not be used by two threads at once, while the Caches are shared under
 * their own lock. post and publish only queue work, so their callers do not wait for the database.
 */
#include "realtime/database.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cctype>

namespace orv::realtime {

namespace {

using clock = std::chrono::steady_clock;
// An entry past this age is kept, but is returned only to callers that accept a stale one.
constexpr auto kIdentityTtl = std::chrono::seconds(10);
constexpr auto kTablesTtl = std::chrono::seconds(10);
constexpr auto kSpillEvery = std::chrono::seconds(60);

// A text[] literal; every element quoted.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      // `a"b` becomes `{"a\"b"}`. Quoting also keeps commas, braces and the word NULL in an
      // element from being read as array syntax.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

std::string text(PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return {};
  return PQgetvalue(r, row, col);
}

}  // namespace

// Ids are checked before they go into a uuid[] parameter: a single malformed element would make
// the cast, and so the query for all the other ids, fail.
bool looks_like_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// ---- PgConn ---------------------------------------------------------------

PgConn::~PgConn() { drop(); }

void PgConn::drop() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

// Gives the open connection or tries to make a new one, null when that fails. A new connection is
// a new session, so a LISTEN made on the old one is gone. The pointer is good only until the next
// drop.
PGconn* PgConn::get() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return conn_;
  drop();
  // The address may be a URL or key=value pairs; either way a database that
  // does not answer must not hold a realtime thread for long.
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {conninfo_.c_str(), "3", "orvanta-realtime", nullptr};
  // The final 1 lets libpq expand `dbname` as a whole connection string.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // A failed attempt still returns an object that has to be released with PQfinish.
    drop();
    return nullptr;
  }
  return conn_;
}

PgConn::Result PgConn::exec(const char* sql, const std::vector<std::optional<std::string>>& params) {
  PGconn* c = get();
  if (!c) return Result(nullptr, &PQclear);
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers borrow from `params`, which outlives the call; an empty optional is sent as SQL
  // null.
  for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0),
           &PQclear);
  // A result does not depend on its connection, so `r` can still be read after the drop. The next
  // call reconnects.
  if (PQstatus(c) != CONNECTION_OK) drop();
  return r;
}

bool PgConn::ok(const Result& r) {
  if (!r) return false;
  auto s = PQresultStatus(r.get());
  return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

// ---- Caches ---------------------------------------------------------------

std::optional<Identity> Caches::identity(const std::string& uid, bool fresh_only) const {
  std::lock_guard lock(mu_);
  auto it = identities_.find(uid);
  if (it == identities_.end()) return std::nullopt;
  if (fresh_only && clock::now() - it->second.second > kIdentityTtl) return std::nullopt;
  return it->second.first;
}

std::uint64_t Caches::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

void Caches::put(const Identity& who, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  // Refuses what was read before an expiry. If a load starts at generation 4 and expire_identities
  // moves it to 5 meanwhile, put with 4 stores nothing.
  if (generation != generation_) return;
  identities_[who.user_id] = {who, clock::now()};
}

void Caches::expire_identities() {
  std::lock_guard lock(mu_);
  ++generation_;
  // Entries are aged rather than erased, so the last known identity stays available while the
  // database is away.
  for (auto& [_, entry] : identities_) entry.second = clock::time_point{};
}

std::shared_ptr<const Caches::Tables> Caches::tables(bool fresh_only) const {
  std::lock_guard lock(mu_);
  if (fresh_only && clock::now() - tables_at_ > kTablesTtl) return nullptr;
  return tables_;
}

void Caches::put(std::shared_ptr<const Tables> t) {
  std::lock_guard lock(mu_);
  tables_ = std::move(t);
  tables_at_ = clock::now();
}

// ---- Queries --------------------------------------------------------------

std::shared_ptr<const Caches::Tables> Queries::tables(bool allow_stale) {
  // With allow_stale a snapshot of any age will do, and only when there is none is one loaded
  // here. Snapshots are const and shared, so a reader can go on using one after it is replaced.
  if (auto t = caches_.tables(!allow_stale)) return t;
  auto t = std::make_shared<Caches::Tables>();
  // These lookups give null for a missing name instead of raising an error, so the probe also
  // works on a database without these objects.
  auto probe = conn_.exec(
      "select to_regprocedure('orv.identity(uuid)') is not null,"
      " to_regprocedure('orv.can_read(text,jsonb,uuid)') is not null,"
      " to_regclass('orv.table_registry') is not null");
  if (!PgConn::ok(probe)) {
    // Neither the old snapshot nor the empty one is stored as new, so a later call that needs
    // fresh tables asks again.
    auto old = caches_.tables(false);
    return old ? old : t;
  }
  t->has_identity = text(probe.get(), 0, 0) == "t";
  t->has_can_read = text(probe.get(), 0, 1) == "t";
  if (text(probe.get(), 0, 2) == "t") {
    auto r = conn_.exec(
        "select table_name::text, class::text, array_to_string(branch_columns, ','),"
        " coalesce(user_column, ''), owner_ops, branch_ops, user_ops, operator_ops"
        " from orv.table_registry");
    if (PgConn::ok(r)) {
      for (int i = 0; i < PQntuples(r.get()); ++i) {
        TableRule rule;
        rule.table_class = text(r.get(), i, 1);
        std::string cols = text(r.get(), i, 2);
        // Splits on commas. For "a,b", `at` goes 0, 2, npos and yields "a" and "b"; an empty
        // string yields no columns rather than one empty name.
        for (std::size_t at = 0; !cols.empty() && at != std::string::npos;) {
          auto comma = cols.find(',', at);
          rule.branch_columns.push_back(cols.substr(at, comma == std::string::npos ? comma : comma - at));
          at = comma == std::string::npos ? comma : comma + 1;
        }
        rule.user_column = text(r.get(), i, 3);
        rule.owner_ops = text(r.get(), i, 4);
        rule.branch_ops = text(r.get(), i, 5);
        rule.user_ops = text(r.get(), i, 6);
        rule.operator_ops = text(r.get(), i, 7);
        t->rules[text(r.get(), i, 0)] = std::move(rule);
      }
    }
  }
  auto r = conn_.exec(
      "select c.relname::text from pg_class c join pg_namespace n on n.oid = c.relnamespace"
      " where n.nspname = 'public' and c.relkind in ('r','p','v','m','f')");
  if (PgConn::ok(r))
    for (int i = 0; i < PQntuples(r.get()); ++i) t->public_tables.push_back(text(r.get(), i, 0));
  caches_.put(std::shared_ptr<const Caches::Tables>(t));
  return t;
}

// Fills in role, owner and branch for each user id and leaves the other fields, such as the
// session, alone. With `later`, an out-of-date cached identity is used at once and its id is
// reported for the caller to reload; without it, such ids are queried here. Ids that are not in
// the cache at all are queried in both cases.
void Queries::resolve(std::vector<Identity*> who, std::vector<std::string>* later) {
  std::vector<std::string> stale;
  for (auto* w : who) {
    if (w->user_id.empty() || !looks_like_uuid(w->user_id)) continue;
    if (auto c = caches_.identity(w->user_id, true)) {
      w->role = c->role;
      w->owner_id = c->owner_id;
      w->branch_id = c->branch_id;
    } else if (auto old = later ? caches_.identity(w->user_id, false) : std::nullopt) {
      w->role = old->role;
      w->owner_id = old->owner_id;
      w->branch_id = old->branch_id;
      later->push_back(w->user_id);
    } else {
      stale.push_back(w->user_id);
    }
  }
  if (stale.empty()) return;
  auto t = tables();
  std::unordered_map<std::string, Identity> loaded;
  // A branch may change hands while the query runs (the listener then
  // expires every identity): what was read may predate that change, so the
  // cache refuses it and it is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The generation has to be taken before the query; taken after, a change during the query
    // would go unnoticed and the old answer would be cached. If all three attempts are overtaken,
    // the last answer is still used for this call.
    auto generation = caches_.generation();
    loaded = load_identities(stale, t->has_identity);
    for (auto& [_, id] : loaded) caches_.put(id, generation);
    if (caches_.generation() == generation) break;
  }
  for (auto* w : who) {
    if (w->user_id.empty()) continue;
    std::optional<Identity> found;
    if (auto it = loaded.find(w->user_id); it != loaded.end()) found = it->second;
    else found = caches_.identity(w->user_id, false);  // database away: last known
    // A user neither loaded nor cached keeps the values the caller passed in.
    if (!found) continue;
    w->role = found->role;
    w->owner_id = found->owner_id;
    w->branch_id = found->branch_id;
  }
}

std::unordered_map<std::string, Identity> Queries::load_identities(
    const std::vector<std::string>& uids, bool has_identity) {
  // Both forms return the same five columns, so one loop reads either. The left join keeps a row
  // for a user without an identity, who is then cached with an empty role instead of being queried
  // each time.
  const char* sql =
      has_identity
          ? "select u::text, i.role::text, i.owner_id::text, i.branch_id::text, orv.is_operator(u)"
            " from unnest($1::uuid[]) u"
            " left join lateral (select * from orv.identity(u) limit 1) i on true"
          : "select u::text, null, null, null, orv.is_operator(u) from unnest($1::uuid[]) u";
  auto r = conn_.exec(sql, {array_literal(uids)});
  std::unordered_map<std::string, Identity> loaded;
  if (PgConn::ok(r)) {
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      Identity id;
      id.user_id = text(r.get(), i, 0);
      id.role = text(r.get(), i, 1);
      id.owner_id = lower(text(r.get(), i, 2));
      id.branch_id = lower(text(r.get(), i, 3));
      // The operator flag overrides whatever role the identity gave.
      if (text(r.get(), i, 4) == "t") id.role = "sysadmin";
      // Keyed by the server's text form of a uuid, which is lower-case; a user id must be
      // lower-case too for resolve to find it here.
      loaded[id.user_id] = id;
    }
  }
  return loaded;
}

std::unordered_map<std::string, bool> Queries::can_read(const std::string& table,
                                                        const std::string& row_json,
                                                        const std::vector<std::string>& uids) {
  std::unordered_map<std::string, bool> out;
  auto t = tables();
  std::vector<std::string> valid;
  for (auto& u : uids) {
    // Each id asked about starts as refused and stays so if it is malformed, if the function is
    // missing or if the query fails.
    out[u] = false;
    if (looks_like_uuid(u)) valid.push_back(u);
  }
  if (!t->has_can_read || valid.empty()) return out;
  auto r = conn_.exec(
      "select u::text, coalesce(orv.can_read($1, $2::jsonb, u), false)"
      " from unnest($3::uuid[]) u",
      {table, row_json, array_literal(valid)});
  if (PgConn::ok(r))
    for (int i = 0; i < PQntuples(r.get()); ++i)
      out[text(r.get(), i, 0)] = text(r.get(), i, 1) == "t";
  return out;
}

// Empty both when there is no such row and when the query failed.
std::optional<std::string> Queries::spilled(long long id) {
  auto r = conn_.exec("select payload from orv.realtime_spill where id = $1", {std::to_string(id)});
  if (!PgConn::ok(r) || PQntuples(r.get()) == 0) return std::nullopt;
  return text(r.get(), 0, 0);
}

bool Queries::session_open(const std::string& session_id) {
  if (!looks_like_uuid(session_id)) return false;
  auto r = conn_.exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null", {session_id});
  // A failed query counts as not open, the same as a revoked or unknown session.
  return PgConn::ok(r) && PQntuples(r.get()) == 1;
}

void Queries::publish(const std::vector<std::string>& messages) {
  // The worker calls this on each round, about once a second even when idle, so an empty batch
  // must not cost a round trip.
  if (messages.empty()) return;
  conn_.exec("select orv.realtime_publish($1::text[])", {array_literal(messages)});
}

void Queries::clean_spill() {
  conn_.exec("delete from orv.realtime_spill where created_at < now() - interval '10 minutes'");
}

// ---- Database -------------------------------------------------------------

Database::Database(std::string conninfo, OnNotify on_notify, OnTick every_second)
    : conninfo_(std::move(conninfo)),
      on_notify_(std::move(on_notify)),
      on_tick_(std::move(every_second)) {
  // Non-blocking, so the write in stop cannot hang. If creation fails the descriptor is negative,
  // which poll ignores, and the listener notices a stop when its one-second wait ends.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Database::~Database() {
  // The listener polls this descriptor, so it must be joined before the close.
  stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Database::start() {
  listener_ = std::thread([this] { listen_loop(); });
  worker_ = std::thread([this] { work_loop(); });
}

void Database::stop() {
  // Only the first call does the work, which lets the destructor follow an explicit stop.
  if (stopping_.exchange(true)) {
    return;
  }
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) {
    // Wakes the listener from poll, as notify_all wakes the worker. The counter is not read back,
    // so the descriptor stays readable.
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
  }
  cv_.notify_all();
  if (listener_.joinable()) listener_.join();
  if (worker_.joinable()) worker_.join();
}

void Database::post(std::function<void(Queries&)> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void Database::publish(std::string message) {
  {
    std::lock_guard lock(mu_);
    outbox_.push_back(std::move(message));
  }
  cv_.notify_one();
}

void Database::listen_loop() {
  // Callbacks run their queries on the second connection, leaving the first to notifications.
  PgConn listen(conninfo_), query(conninfo_);
  Queries q(query, caches_);
  bool listening = false, lost = false;
  auto last_tick = clock::now();
  while (!stopping_) {
    PGconn* c = listen.get();
    // LISTEN belongs to the session, so both channels are requested again after each reconnect. If
    // either fails the connection is dropped, so that it does not serve just one of them.
    if (c && !listening) {
      auto a = listen.exec("listen orv_changes");
      auto b = listen.exec("listen orv_realtime");
      listening = PgConn::ok(a) && PgConn::ok(b);
      if (!listening) listen.drop();
      else if (lost) spdlog::info("realtime: listening for database changes again");
      lost = false;
      continue;
    }
    if (!c && !lost) {
      // Changes committed meanwhile are not replayed; clients reconcile.
      spdlog::warn("realtime: database connection lost, retrying");
      lost = true;
    }
    // Without a connection the first descriptor is -1, which poll skips; the wait is then the
    // pause between connection attempts.
    pollfd fds[2] = {{c ? PQsocket(c) : -1, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, 1000);
    if (stopping_) break;
    if (c && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      if (!PQconsumeInput(c)) {
        // Clearing the flag along with the connection makes the next pass reconnect and listen
        // again.
        listen.drop();
        listening = false;
      } else {
        // One read can bring in several notifications, and poll does not signal those already
        // buffered, so the queue is drained until it is empty.
        while (PGnotify* n = PQnotifies(c)) {
          try {
            on_notify_(n->relname, n->extra, q);
          } catch (...) {
            // One bad notification must not stop the feed.
          }
          // libpq hands over ownership of the notification; catching exceptions above makes sure
          // this line is reached.
          PQfreemem(n);
        }
      }
    }
    // The poll timeout brings the loop here even when nothing arrives. A slow callback delays the
    // tick, and ticks missed meanwhile are not made up.
    if (clock::now() - last_tick >= std::chrono::seconds(1)) {
      last_tick = clock::now();
      try {
        on_tick_(q);
      } catch (...) {
      }
    }
  }
}

void Database::work_loop() {
  PgConn conn(conninfo_);
  Queries q(conn, caches_);
  auto last_clean = clock::now();
  for (;;) {
    std::deque<std::function<void(Queries&)>> tasks;
    std::vector<std::string> outbox;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(1),
                   [&] { return stopping_ || !tasks_.empty() || !outbox_.empty(); });
      // Taking both queues whole keeps the lock short: post and publish can add to them while the
      // queries below run.
      tasks.swap(tasks_);
      outbox.swap(outbox_);
    }
    try {
      // Messages go out before this round's tasks; what a task publishes waits for the next round.
      q.publish(outbox);
    } catch (...) {
    }
    for (auto& t : tasks) {
      // Caught per task, so that one failure does not cost the others their turn.
      try {
        t(q);
      } catch (...) {
      }
    }
    if (stopping_) {
      std::lock_guard lock(mu_);
      // A task may itself have posted or published more, so after a stop the loop ends only once
      // both queues are found empty under the lock.
      if (tasks_.empty() && outbox_.empty()) break;
    }
    if (clock::now() - last_clean > kSpillEvery) {
      last_clean = clock::now();
      q.clean_spill();
    }
  }
}

}  // namespace orv::realtime
