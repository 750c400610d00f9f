#include "rest/handler.hpp"

#include "db/async_request.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "error/error.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "rest/caller_limit.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"
#include "rest/response.hpp"
#include "rest/row_json.hpp"
#include "rest/sql.hpp"
#include "schema/cache.hpp"

namespace orv::rest {

namespace bhttp = http::bhttp;

namespace {

// RAISE SQLSTATE 'PGRST' with the error as JSON in the message
// ({code, message, details, hint}) and {status} in the detail: a procedure
// chooses the answer's status, as the dialect lets it. Anything unreadable
// is answered as the plain error it is.
std::optional<ApiError> chosen_by_procedure(const db::DbError& e) {
  if (e.sqlstate != "PGRST") return std::nullopt;
  auto body = nlohmann::json::parse(std::string(e.what()), nullptr, false);
  auto detail = nlohmann::json::parse(e.detail, nullptr, false);
  if (!body.is_object() || !detail.is_object()) return std::nullopt;
  auto status = detail.find("status");
  if (status == detail.end() || !status->is_number_integer()) return std::nullopt;
  int code = status->get<int>();
  if (code < 100 || code > 599) return std::nullopt;
  auto text = [&](const char* key) {
    auto it = body.find(key);
    return it == body.end() || it->is_null() ? nlohmann::json() : nlohmann::json(it->is_string() ? it->get<std::string>() : it->dump());
  };
  auto message = text("message");
  return ApiError::with_status(code, text("code").is_string() ? text("code").get<std::string>() : "PGRST",
                               message.is_string() ? message.get<std::string>() : "", text("details"), text("hint"));
}

ApiError from_db(const db::DbError& e, const Caller& caller) {
  if (auto chosen = chosen_by_procedure(e)) return *chosen;
  nlohmann::json details = e.detail.empty() ? nlohmann::json() : nlohmann::json(e.detail);
  nlohmann::json hint = e.hint.empty() ? nlohmann::json() : nlohmann::json(e.hint);
  return ApiError::from_database(e.sqlstate, caller.authenticated(), e.what(), details, hint);
}

// The error of an answer past the bound, as the database raises it for
// answers it builds itself.
ApiError answer_too_large(std::size_t bytes, std::size_t limit) {
  return ApiError("54000", "The answer is too large: " + std::to_string(bytes) + " bytes, more than the " +
                               std::to_string(limit) + " this service sends",
                  nullptr, "Ask for fewer rows (limit, a range) or fewer embedded rows");
}

Result result_of(const Statement& st, const PGresult* r) {
  Result result;
  if (st.rows) {
    // Plain columns: their JSON is a little longer than their text.
    if (st.max_answer > 0) {
      std::size_t bytes = 0;
      const int rows = PQntuples(r), cols = PQnfields(r);
      for (int i = 0; i < rows && bytes <= st.max_answer; ++i)
        for (int j = 0; j < cols; ++j) bytes += static_cast<std::size_t>(PQgetlength(r, i, j)) + 4;
      if (bytes > st.max_answer) throw answer_too_large(bytes, st.max_answer);
    }
    result.body = rows_json(r);
    result.rows = PQntuples(r);
  } else {
    result.body = db::cell_or(r, 0, 0);
    result.rows = std::stoll(db::cell_or(r, 0, 1, "0"));
    if (auto t = db::cell(r, 0, 2)) result.total = std::stoll(*t);
    if (PQnfields(r) > 3)
      if (auto n = db::cell(r, 0, 3)) result.inserted = std::stoll(*n);
  }
  return result;
}

// What a request asks the database, worked out before any connection is
// taken.
struct Prepared {
  ApiRequest request;
  CallKind kind = CallKind::rows;
  Statement st;
};

Prepared prepare(App& app, http::Request& req, const std::string& path, const std::string& query) {
  const auto& exposed = app.cache->schemas();
  auto snap = app.cache->get(request_schema(req, exposed));
  if (!snap) snap = app.cache->get();
  ApiRequest request = parse_request(
      req, path, query,
      [&](const std::string& name) {
        std::vector<std::string> names;
        auto range = snap->functions.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
          for (auto& a : it->second.args) names.push_back(a.name);
        return names;
      },
      exposed);
  request.aggregates = app.settings.rest_aggregates;
  Plan plan = rest::plan(*snap, request);
  plan.max_answer = app.settings.rest_max_answer;
  Statement st = build(plan);
  st.max_answer = plan.max_answer;
  return Prepared{std::move(request), plan.kind, std::move(st)};
}

// The network thread's own connection, when it is a lane.
std::shared_ptr<db::Pipe> lane_pipe(App& app, const boost::asio::any_io_executor& ex) {
  if (app.settings.rest_pipe_depth == 0 || !http::on_lane()) return nullptr;
  thread_local std::shared_ptr<db::Pipe> pipe;
  if (!pipe) pipe = std::make_shared<db::Pipe>(*app.pool, ex, app.settings.rest_pipe_depth);
  return pipe;
}

// Whether a write is bounded by Prefer: max-affected.
bool bounded(const ApiRequest& request) {
  return request.prefs.max_affected && (request.action == Action::update || request.action == Action::remove);
}

// Whether the statement stays open after it ran (see execute()).
bool keeps_open(const ApiRequest& request) {
  return request.mutation && (request.singular || request.prefs.rollback || bounded(request));
}

// Runs the statement as the caller. A write asked for as one object, or
// with Prefer: tx=rollback, stays open until its row count is known, so it
// can be rolled back.
Result execute(App& app, const Caller& caller, const ApiRequest& request, CallKind kind, const Statement& st,
               const std::string& peer) {
  const auto& max_affected = request.prefs.max_affected;
  const bool is_bounded = bounded(request);
  bool keep_open = keeps_open(request);
  Result result;
  try {
    auto lease = app.pool->acquire_for_request();
    auto r = lease->run_request(caller.role, caller.claims_text, st.sql, st.params, keep_open,
                                app.settings.rest_statement_timeout, peer);
    result = result_of(st, r.get());
    if (!answers_singular(request, kind, result.rows)) {
      if (keep_open) lease->rollback();
      throw not_one_row(result.rows);
    }
    // The rows a write touched are known only once it ran: over the bound,
    // it is undone before anyone else sees it.
    if (is_bounded && keep_open && result.rows > *max_affected) {
      lease->rollback();
      throw ApiError("PGRST124", "Query result exceeds max-affected preference constraint",
                     "The query affects " + std::to_string(result.rows) + " rows");
    }
    if (keep_open) {
      if (request.prefs.rollback) lease->rollback();
      else lease->commit();
    }
  } catch (const db::DbError& e) {
    throw from_db(e, caller);
  }
  return result;
}

}  // namespace

// request -> plan -> query -> (caller's place, database) -> response
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer) {
  Caller caller = http::caller_of(app, req);
  auto [request, kind, st] = prepare(app, req, path, query);

  // The caller's place is taken before a connection: a caller over its
  // limit waits (or is refused) without holding one.
  std::optional<CallerLimit::Slot> slot;
  if (app.rest_limit) {
    try {
      slot.emplace(app.rest_limit->enter(http::caller_key(caller, peer)));
    } catch (const ApiError& e) {
      auto res = http::error_response(e);
      res.set(bhttp::field::retry_after, "1");
      return res;
    }
  }
  return respond(request, kind, execute(app, caller, request, kind, st, peer));
}

boost::asio::awaitable<std::optional<http::Response>> try_handle_async(App& app, http::Request& req,
                                                                      const std::string& peer,
                                                                      boost::asio::any_io_executor workers) {
  std::optional<http::Response> none;
  // Large bodies are written by libpq as the server takes them, which
  // would hold the network thread; they take the worker path.
  if (req.body().size() > kAsyncBodyLimit) co_return none;
  auto target = std::string_view(req.target());
  if (target.substr(0, 9) != "/rest/v1/") co_return none;
  if (req.method() != bhttp::verb::get && req.method() != bhttp::verb::head &&
      req.method() != bhttp::verb::post && req.method() != bhttp::verb::patch &&
      req.method() != bhttp::verb::delete_)
    co_return none;
  std::string path, query;
  http::split_target(target, path, query);

  std::optional<Prepared> ready;
  Caller caller;
  try {
    http::check_names(path, query);
    bool would_wait = false;
    caller = http::caller_of(app, req, &would_wait);
    if (would_wait) co_return none;
    ready = prepare(app, req, path.substr(9), query);
  } catch (const ApiError& e) {
    co_return http::error_response(e);
  }
  // A write that stays open until its row count is known is finished with
  // more round trips; the worker path does that.
  if (keeps_open(ready->request)) co_return none;
  auto slot = app.rest_limit ? app.rest_limit->try_enter(http::caller_key(caller, peer))
                             : std::optional<CallerLimit::Slot>(CallerLimit::Slot{});
  if (!slot) co_return none;
  auto pipe = lane_pipe(app, co_await boost::asio::this_coro::executor);
  std::optional<db::Lease> lease;
  if (!pipe || !pipe->can_take()) {
    pipe.reset();
    auto own = app.pool->try_acquire_for_request();
    if (!own) co_return none;
    lease.emplace(std::move(*own));
  }

  try {
    db::Result r;
    if (pipe)
      r = co_await pipe->run(caller.role, caller.claims_text, ready->st.sql, ready->st.params,
                             app.settings.rest_statement_timeout, peer);
    else
      r = co_await db::run_request_async(**lease, caller.role, caller.claims_text, ready->st.sql, ready->st.params,
                                         app.settings.rest_statement_timeout, peer);
    // The result stands on its own: the connection and the caller's place
    // are free before the answer is written.
    lease.reset();
    slot.reset();
    auto answer = [&]() -> http::Response {
      Result result = result_of(ready->st, r.get());
      r.reset();
      if (!answers_singular(ready->request, ready->kind, result.rows)) throw not_one_row(result.rows);
      return respond(ready->request, ready->kind, std::move(result));
    };
    // A network thread also serves realtime's sockets and the other
    // requests; writing a large answer would hold them for milliseconds, so
    // that is done on a worker.
    const auto* res = r.get();
    bool large = static_cast<long long>(PQntuples(res)) * PQnfields(res) > kLargeAnswerCells ||
                 (PQntuples(res) > 0 && PQnfields(res) > 0 && PQgetlength(res, 0, 0) > kLargeAnswerBytes);
    if (!large) co_return answer();
    co_return co_await boost::asio::co_spawn(
        workers, [&]() -> boost::asio::awaitable<http::Response> { co_return answer(); },
        boost::asio::use_awaitable);
  } catch (const db::DbError& e) {
    co_return http::error_response(from_db(e, caller));
  } catch (const ApiError& e) {
    co_return http::error_response(e);
  }
}

}  // namespace orv::rest
