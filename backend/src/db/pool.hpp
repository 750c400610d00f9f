#pragma once
// libpq connections: a fixed pool, prepared statements cached per
// connection, and the request transaction (role, claims, one statement)
// sent as one pipelined round trip.

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::db {

using Params = std::vector<std::optional<std::string>>;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A failure reported by PostgreSQL (or by the connection).
struct DbError : std::runtime_error {
  std::string sqlstate, detail, hint;
  DbError(std::string state, const std::string& message, std::string d = {}, std::string h = {})
      : std::runtime_error(message), sqlstate(std::move(state)), detail(std::move(d)),
        hint(std::move(h)) {}
};

// Text of a cell, or nothing when it is SQL null.
std::optional<std::string> cell(const PGresult* r, int row, int col);
std::string cell_or(const PGresult* r, int row, int col, std::string fallback = {});

class Connection {
public:
  explicit Connection(std::string conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement (simple protocol when there are no parameters, so a
  // whole migration file may be sent at once).
  Result exec(const std::string& sql, const Params& params = {});

  // The request transaction: switches to `role`, sets the request claims
  // and the client's network address (`request.peer`, which SQL reads for
  // per-address limits) and runs `sql`. With `keep_open` the transaction
  // stays open for the caller to finish with commit() or rollback();
  // otherwise it commits. A positive `statement_timeout` bounds `sql`; it is
  // kept with the caller's context on the connection (set in the same round
  // trip when it changes) and the session's own comes back before the
  // connection does other work.
  Result run_request(const std::string& role, const std::string& claims, const std::string& sql,
                     const Params& params, bool keep_open,
                     std::chrono::milliseconds statement_timeout = {}, const std::string& peer = {});
  void commit();
  void rollback();

  // run_request() in three steps, for callers that wait for the server
  // themselves (on the socket, PQsocket()) instead of blocking a thread:
  // send_request() writes the whole pipeline; read_request() takes what has
  // arrived (after PQconsumeInput) and answers true once all of it has, or
  // with `block` waits for it; finish_request() gives the statement's result
  // or throws its failure. Nothing else may use the connection in between,
  // except further send_request() calls: requests sent behind one still in
  // flight are pipelined (each one sets its caller again, since the one
  // before may fail and take its context with it), and their answers are
  // read in the order they were sent.
  struct Pending {
    std::string sql, name, role, claims, peer, timeout;
    int sent = 0, index = 0, prepare_at = -1;
    bool set_ctx = false, needs_prepare = false, keep_open = false, in_command = false, prepared = false;
    Result main, failure;
  };
  Pending send_request(const std::string& role, const std::string& claims, const std::string& sql,
                       const Params& params, bool keep_open, std::chrono::milliseconds statement_timeout,
                       const std::string& peer);
  bool read_request(Pending& p, bool block);
  Result finish_request(Pending& p);
  // The connection failed in the middle of a request.
  void broken();

  // Back to the service's own login role with no request claims.
  void as_owner();
  void forget_prepared();
  bool healthy() const;
  void reset();
  PGconn* raw() { return conn_; }

private:
  void connect();
  // The prepared statement to run `sql` with: "" for the unnamed one, when
  // the named one is still being prepared by a request in flight or the
  // cache is full and cannot be emptied now.
  std::string statement_name(const std::string& sql, bool& needs_prepare);
  // Marks the request's statement ready, or forgets it when its prepare
  // did not succeed.
  void settle_prepare(const Pending& p);

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  struct Statement {
    std::string name;
    bool ready = false;  // its prepare has been answered
  };
  std::unordered_map<std::string, Statement> prepared_;
  int in_flight_ = 0;  // requests sent and not yet read to their end
  // The caller the session is currently switched to ("" = the owner);
  // unknown after a failure or rollback.
  bool ctx_known_ = true;
  std::string ctx_role_, ctx_claims_, ctx_peer_, ctx_timeout_;
  unsigned long next_name_ = 0;
};

// One transaction on a connection: begun on construction, rolled back on
// leaving the scope unless commit() was called, so an exception thrown
// anywhere inside never leaves a half-done write or an open transaction on a
// pooled connection.
class Transaction {
public:
  explicit Transaction(Connection& c) : c_(c) { c_.exec("begin"); }
  ~Transaction() {
    if (!done_) c_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    c_.exec("commit");
    done_ = true;
  }

private:
  Connection& c_;
  bool done_ = false;
};

class Pool;

class Lease {
public:
  Lease(Pool* pool, Connection* c) : pool_(pool), conn_(c) {}
  Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(o.conn_) { o.conn_ = nullptr; }
  ~Lease();
  Connection* operator->() { return conn_; }
  Connection& operator*() { return *conn_; }

private:
  Pool* pool_;
  Connection* conn_;
};

class Pool {
public:
  Pool(std::string conninfo, std::size_t size);
  // A connection as the service's own role (auth, storage, functions).
  Lease acquire();
  // A connection for run_request(), which sets the caller itself.
  Lease acquire_for_request();
  // acquire() if a connection is idle now; never waits.
  std::optional<Lease> try_acquire();
  // One for run_request() if one is idle now; never waits.
  std::optional<Lease> try_acquire_for_request();
  void release(Connection* c);
  // Prepared statements may name columns that changed; drop them all.
  void schema_changed() { generation_++; }
  // Counts schema changes, for connections kept out of the pool.
  unsigned long generation() const { return generation_.load(); }
  const std::string& conninfo() const { return conninfo_; }

private:
  Lease take(std::unique_lock<std::mutex>& lk);

  std::string conninfo_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
  std::unordered_map<Connection*, unsigned long> seen_generation_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<unsigned long> generation_{0};
};

// Throws DbError for a failed result.
void check(PGconn* conn, const PGresult* r);

}  // namespace orv::db
