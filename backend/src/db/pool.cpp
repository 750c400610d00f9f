#include "db/pool.hpp"

#include <chrono>

namespace orv::db {

namespace {

// The time-out every connection keeps for auth, storage and the service's
// own work.
const char* kSessionTimeout = "30s";

// Session-level, so a connection that serves the same caller again needs no
// second statement; the pool resets it before anything else uses it. The
// request's time-out is part of it: set with the caller, not by a statement
// of its own in every request.
const char* kContextSql =
    "select set_config('role', $1, false), set_config('request.jwt.claims', $2, false), "
    "set_config('request.peer', $3, false), set_config('statement_timeout', $4, false)";

void prepare_fixed(PGconn* conn) {
  Result p(PQprepare(conn, "orv_ctx", kContextSql, 4, nullptr));
  check(conn, p.get());
}

std::string field(const PGresult* r, int code) {
  const char* v = r ? PQresultErrorField(r, code) : nullptr;
  return v ? v : "";
}

}  // namespace

std::optional<std::string> cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::nullopt;
  return std::string(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

std::string cell_or(const PGresult* r, int row, int col, std::string fallback) {
  if (row >= PQntuples(r) || PQgetisnull(r, row, col)) return fallback;
  return std::string(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

void check(PGconn* conn, const PGresult* r) {
  auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE ||
      st == PGRES_PIPELINE_SYNC)
    return;
  std::string state = field(r, PG_DIAG_SQLSTATE);
  std::string msg = field(r, PG_DIAG_MESSAGE_PRIMARY);
  if (msg.empty()) msg = PQerrorMessage(conn);
  if (state.empty()) state = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
  throw DbError(state, msg, field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
}

Connection::Connection(std::string conninfo) : conninfo_(std::move(conninfo)) { connect(); }

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

void Connection::connect() {
  if (conn_) PQfinish(conn_);
  prepared_.clear();
  in_flight_ = 0;
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn_);
    throw DbError("08006", "could not connect to the database: " + msg);
  }
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  Result r(PQexec(conn_, (std::string("set statement_timeout = '") + kSessionTimeout +
                            "'; set idle_in_transaction_session_timeout = '60s'").c_str()));
  check(conn_, r.get());
  prepare_fixed(conn_);
  ctx_known_ = true;
  ctx_timeout_ = kSessionTimeout;
  ctx_role_.clear();
  ctx_claims_.clear();
  ctx_peer_.clear();
}

void Connection::as_owner() {
  if (ctx_known_ && ctx_role_.empty() && ctx_timeout_ == kSessionTimeout) return;
  Result r(PQexec(conn_, (std::string("set role none; select set_config('request.jwt.claims', '', false), "
                                      "set_config('request.peer', '', false), set_config('statement_timeout', '") +
                          kSessionTimeout + "', false)").c_str()));
  check(conn_, r.get());
  ctx_known_ = true;
  ctx_timeout_ = kSessionTimeout;
  ctx_role_.clear();
  ctx_claims_.clear();
  ctx_peer_.clear();
}

bool Connection::healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

void Connection::reset() { connect(); }

void Connection::forget_prepared() {
  if (prepared_.empty()) return;
  prepared_.clear();
  Result r(PQexec(conn_, "deallocate all"));
  prepare_fixed(conn_);
}

Result Connection::exec(const std::string& sql, const Params& params) {
  if (params.empty()) {
    Result r(PQexec(conn_, sql.c_str()));
    check(conn_, r.get());
    return r;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0));
  check(conn_, r.get());
  return r;
}

std::string Connection::statement_name(const std::string& sql, bool& needs_prepare) {
  needs_prepare = false;
  auto it = prepared_.find(sql);
  if (it != prepared_.end()) return it->second.ready ? it->second.name : std::string();
  // A bounded cache: the statements depend on the request's shape, not its
  // values, so a working set of a few hundred covers the page's queries.
  if (prepared_.size() >= 512) {
    if (in_flight_ > 0) return {};
    forget_prepared();
  }
  needs_prepare = true;
  auto [ins, _] = prepared_.emplace(sql, Statement{"orv_s" + std::to_string(next_name_++), false});
  return ins->second.name;
}

Connection::Pending Connection::send_request(const std::string& role, const std::string& claims,
                                              const std::string& sql, const Params& params, bool keep_open,
                                              std::chrono::milliseconds statement_timeout,
                                              const std::string& peer) {
  Pending p;
  p.sql = sql;
  p.keep_open = keep_open;
  p.name = statement_name(sql, p.needs_prepare);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (auto& v : params) values.push_back(v ? v->c_str() : nullptr);
  p.role = role;
  p.claims = claims;
  p.peer = peer;
  p.timeout = statement_timeout.count() > 0 ? std::to_string(statement_timeout.count()) + "ms" : kSessionTimeout;
  const char* ctx[4] = {p.role.c_str(), p.claims.c_str(), p.peer.c_str(), p.timeout.c_str()};

  // Behind a request in flight the context is always set: the one before
  // may fail, and its failure undoes whatever context it set.
  p.set_ctx = in_flight_ > 0 || !(ctx_known_ && ctx_role_ == role && ctx_claims_ == claims &&
                                  ctx_peer_ == peer && ctx_timeout_ == p.timeout);
  if (PQenterPipelineMode(conn_) != 1) {
    if (p.needs_prepare) prepared_.erase(sql);
    throw DbError("08006", PQerrorMessage(conn_));
  }
  bool ok = true;
  if (keep_open) ok = ok && PQsendQueryParams(conn_, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0), ++p.sent;
  // Statements of one pipeline share a transaction until the sync: a failed
  // statement undoes the context set before it, and it is set again.
  if (p.set_ctx) {
    ok = ok && PQsendQueryPrepared(conn_, "orv_ctx", 4, ctx, nullptr, nullptr, 0);
    ++p.sent;
  }
  if (p.needs_prepare) {
    ok = ok && PQsendPrepare(conn_, p.name.c_str(), sql.c_str(), static_cast<int>(values.size()), nullptr);
    p.prepare_at = p.sent++;
  }
  if (p.name.empty())
    ok = ok && PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
  else
    ok = ok && PQsendQueryPrepared(conn_, p.name.c_str(), static_cast<int>(values.size()), values.data(),
                                   nullptr, nullptr, 0);
  ++p.sent;
  ok = ok && PQpipelineSync(conn_);
  if (!ok) {
    std::string msg = PQerrorMessage(conn_);
    if (in_flight_ > 0) {
      // Requests before this one are still being answered on this
      // connection; they fail with it, and whoever holds it resets it.
      broken();
    } else {
      prepared_.erase(sql);
      reset();
    }
    throw DbError("08006", msg);
  }
  ++in_flight_;
  return p;
}

bool Connection::read_request(Pending& p, bool block) {
  // Each step asks libpq for its next result only when that will not wait
  // for the server, unless waiting is allowed.
  auto next = [&](PGresult*& out) {
    if (!block && PQisBusy(conn_)) return false;
    out = PQgetResult(conn_);
    return true;
  };
  while (p.index < p.sent) {
    if (!p.in_command) {
      PGresult* raw = nullptr;
      if (!next(raw)) return false;
      Result r(raw);
      p.in_command = true;
      if (r) {
        auto st = PQresultStatus(r.get());
        if (p.index == p.prepare_at && st == PGRES_COMMAND_OK) p.prepared = true;
        if (st == PGRES_FATAL_ERROR && !p.failure) p.failure = std::move(r);
        else if (p.index == p.sent - 1) p.main = std::move(r);
      }
    }
    // The command's end marker (and anything after its first result).
    for (;;) {
      PGresult* extra = nullptr;
      if (!next(extra)) return false;
      if (!extra) break;
      PQclear(extra);
    }
    p.in_command = false;
    ++p.index;
  }
  // The synchronisation point.
  for (;;) {
    PGresult* raw = nullptr;
    if (!next(raw)) return false;
    Result r(raw);
    if (r && PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
  }
  if (--in_flight_ == 0) PQexitPipelineMode(conn_);
  return true;
}

Result Connection::finish_request(Pending& p) {
  if (p.failure) {
    // The failed transaction undid whatever the context statement set.
    ctx_known_ = false;
    settle_prepare(p);
    if (p.keep_open) rollback();
    check(conn_, p.failure.get());
  }
  settle_prepare(p);
  if (p.set_ctx) {
    ctx_known_ = true;
    ctx_role_ = p.role;
    ctx_claims_ = p.claims;
    ctx_peer_ = p.peer;
    ctx_timeout_ = p.timeout;
  }
  if (!p.main) throw DbError("XX000", "the statement returned no result");
  return std::move(p.main);
}

void Connection::settle_prepare(const Pending& p) {
  if (!p.needs_prepare) return;
  // A statement whose prepare failed, or never ran because something before
  // it in the request failed, is prepared again by the next request.
  auto it = prepared_.find(p.sql);
  if (it == prepared_.end() || it->second.name != p.name) return;
  if (p.prepared) it->second.ready = true;
  else prepared_.erase(it);
}

void Connection::broken() {
  // Whatever was in flight is lost with the connection; the pool reconnects
  // it before anyone uses it again.
  ctx_known_ = false;
  in_flight_ = 0;
  prepared_.clear();
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
}

Result Connection::run_request(const std::string& role, const std::string& claims,
                               const std::string& sql, const Params& params, bool keep_open,
                               std::chrono::milliseconds statement_timeout, const std::string& peer) {
  auto p = send_request(role, claims, sql, params, keep_open, statement_timeout, peer);
  read_request(p, true);
  return finish_request(p);
}

void Connection::commit() {
  Result r(PQexec(conn_, "commit"));
  check(conn_, r.get());
}

void Connection::rollback() {
  Result r(PQexec(conn_, "rollback"));
  ctx_known_ = false;
}

Lease::~Lease() {
  if (conn_) pool_->release(conn_);
}

Pool::Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)) {
  for (std::size_t i = 0; i < size; ++i) {
    all_.push_back(std::make_unique<Connection>(conninfo_));
    idle_.push_back(all_.back().get());
  }
}

Lease Pool::acquire() {
  auto lease = acquire_for_request();
  try {
    lease->as_owner();
  } catch (...) {
    lease->reset();
    lease->as_owner();
  }
  return lease;
}

Lease Pool::acquire_for_request() {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, std::chrono::seconds(15), [&] { return !idle_.empty(); }))
    throw DbError("08000", "no database connection available");
  return take(lk);
}

std::optional<Lease> Pool::try_acquire() {
  auto lease = try_acquire_for_request();
  if (!lease) return lease;
  try {
    (*lease)->as_owner();
  } catch (...) {
    (*lease)->reset();
    (*lease)->as_owner();
  }
  return lease;
}

std::optional<Lease> Pool::try_acquire_for_request() {
  std::unique_lock lk(mu_);
  if (idle_.empty()) return std::nullopt;
  return take(lk);
}

Lease Pool::take(std::unique_lock<std::mutex>& lk) {
  Connection* c = idle_.back();
  idle_.pop_back();
  auto gen = generation_.load();
  bool stale = seen_generation_[c] != gen;
  seen_generation_[c] = gen;
  lk.unlock();
  try {
    if (!c->healthy()) c->reset();
    else if (stale) c->forget_prepared();
  } catch (...) {
    release(c);
    throw;
  }
  return Lease(this, c);
}

void Pool::release(Connection* c) {
  // A connection never goes back with a transaction left open by a
  // handler that failed half-way: that transaction would carry its caller.
  try {
    switch (PQtransactionStatus(c->raw())) {
      case PQTRANS_IDLE:
        break;
      case PQTRANS_INTRANS:
      case PQTRANS_INERROR:
        c->rollback();
        break;
      default:
        c->reset();
    }
  } catch (...) {
  }
  {
    std::lock_guard lk(mu_);
    idle_.push_back(c);
  }
  cv_.notify_one();
}

}  // namespace orv::db
