#include "rest/handler.hpp"

#include "error/error.hpp"
#include "http/router.hpp"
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

ApiError from_db(const db::DbError& e, const Caller& caller) {
  nlohmann::json details = e.detail.empty() ? nlohmann::json() : nlohmann::json(e.detail);
  nlohmann::json hint = e.hint.empty() ? nlohmann::json() : nlohmann::json(e.hint);
  return ApiError::from_database(e.sqlstate, caller.authenticated(), e.what(), details, hint);
}

// Runs the statement as the caller. A write asked for as one object, or
// with Prefer: tx=rollback, stays open until its row count is known, so it
// can be rolled back.
Result execute(App& app, const Caller& caller, const ApiRequest& request, const Plan& plan, const Statement& st,
               const std::string& peer) {
  const auto& max_affected = request.prefs.max_affected;
  bool bounded = max_affected && (request.action == Action::update || request.action == Action::remove);
  bool keep_open = request.mutation && (request.singular || request.prefs.rollback || bounded);
  Result result;
  try {
    auto lease = app.pool->acquire_for_request();
    auto r = lease->run_request(caller.role, caller.claims_text, st.sql, st.params, keep_open,
                                app.settings.rest_statement_timeout, peer);
    if (st.rows) {
      result.body = rows_json(r.get());
      result.rows = PQntuples(r.get());
    } else {
      result.body = db::cell_or(r.get(), 0, 0);
      result.rows = std::stoll(db::cell_or(r.get(), 0, 1, "0"));
      if (auto t = db::cell(r.get(), 0, 2)) result.total = std::stoll(*t);
    }
    if (!answers_singular(request, plan.kind, result.rows)) {
      if (keep_open) lease->rollback();
      throw not_one_row(result.rows);
    }
    // The rows a write touched are known only once it ran: over the bound,
    // it is undone before anyone else sees it.
    if (bounded && keep_open && result.rows > *max_affected) {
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
  Statement st = build(plan);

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
  return respond(request, plan.kind, execute(app, caller, request, plan, st, peer));
}

}  // namespace orv::rest
