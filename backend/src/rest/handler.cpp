#include "rest/handler.hpp"
#include "util/json_input.hpp"

#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/caller_limit.hpp"
#include "rest/request.hpp"
#include "rest/sql.hpp"
#include "schema/cache.hpp"

#include <spdlog/spdlog.h>

namespace orv::rest {

using nlohmann::json;
namespace bhttp = http::bhttp;

namespace {

std::string header_all(const http::Request& req, std::string_view name) {
  std::string out;
  for (auto it = req.find(name); it != req.end() && it->name_string() == name; ++it) {
    if (!out.empty()) out += ",";
    out += std::string(it->value());
  }
  // Beast keeps same-named fields together but name_string compares case.
  if (out.empty())
    for (auto& f : req)
      if (boost::beast::iequals(f.name_string(), name)) out += (out.empty() ? "" : ",") + std::string(f.value());
  return out;
}

ApiError from_db(const db::DbError& e, const Caller& caller) {
  json details = e.detail.empty() ? json() : json(e.detail);
  json hint = e.hint.empty() ? json() : json(e.hint);
  return ApiError::from_database(e.sqlstate, caller.authenticated(), e.what(), details, hint);
}

json parse_body(const http::Request& req) {
  if (req.body().empty()) return json::object();
  auto body = orv::util::parse_json(req.body());
  if (body.is_discarded())
    throw ApiError("PGRST102", "Empty or invalid json");
  return body;
}

// "Range: 0-9" as limit and offset when the query string sets none.
void apply_range_header(const http::Request& req, Query& q) {
  auto range = req[bhttp::field::range];
  if (range.empty()) return;
  std::string r(range);
  if (auto eq = r.find('='); eq != std::string::npos) r = r.substr(eq + 1);
  auto dash = r.find('-');
  if (dash == std::string::npos) return;
  try {
    long long from = std::stoll(r.substr(0, dash));
    auto& scope = q.scopes[""];
    if (!scope.offset) scope.offset = from;
    if (dash + 1 < r.size() && !scope.limit) scope.limit = std::stoll(r.substr(dash + 1)) - from + 1;
  } catch (...) {
  }
}

}  // namespace

http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer) {
  Caller caller = http::caller_of(app, req);
  for (auto name : {"accept-profile", "content-profile"}) {
    auto v = req[name];
    if (!v.empty() && v != "public")
      throw ApiError("PGRST106", "The schema must be one of the following: public");
  }
  auto snap = app.cache->get();
  auto raw_params = http::parse_query(query);
  Preferences prefs = parse_prefer(header_all(req, "prefer"));
  bool singular = std::string(req[bhttp::field::accept]).find("application/vnd.pgrst.object+json") != std::string::npos;
  auto method = req.method();
  Builder builder(*snap);
  Statement st;
  bool mutation = false, representation = true, is_insert = false;
  Builder::CallKind kind = Builder::CallKind::rows;
  bool is_call = path.rfind("rpc/", 0) == 0;

  if (path.empty() || (path.find('/') != std::string::npos && !is_call))
    throw ApiError("PGRST125", "Invalid path specified in request URL");

  if (is_call) {
    std::string name = path.substr(4);
    json args = json::object();
    Query q;
    if (method == bhttp::verb::get || method == bhttp::verb::head) {
      std::vector<std::string> names;
      auto range = snap->functions.equal_range(name);
      for (auto it = range.first; it != range.second; ++it)
        for (auto& a : it->second.args) names.push_back(a.name);
      q = parse_query(raw_params, &names);
      for (auto& [k, v] : q.extra) args[k] = v;
    } else if (method == bhttp::verb::post) {
      q = parse_query(raw_params);
      args = parse_body(req);
      if (!args.is_object()) throw ApiError("PGRST102", "Procedure arguments must be a JSON object");
      mutation = true;
    } else {
      throw ApiError("PGRST101", "Only GET, HEAD and POST are allowed for procedures");
    }
    apply_range_header(req, q);
    st = builder.call(name, args, q, !prefs.count.empty(), kind);
  } else {
    Query q = parse_query(raw_params);
    switch (method) {
      case bhttp::verb::get:
      case bhttp::verb::head:
        apply_range_header(req, q);
        st = builder.read(path, q, !prefs.count.empty());
        break;
      case bhttp::verb::post:
      case bhttp::verb::put: {
        mutation = is_insert = true;
        representation = prefs.return_ == "representation";
        if (method == bhttp::verb::put && prefs.resolution.empty()) prefs.resolution = "merge-duplicates";
        st = builder.insert(path, q, prefs, parse_body(req), representation);
        break;
      }
      case bhttp::verb::patch:
        mutation = true;
        representation = prefs.return_ == "representation";
        st = builder.update(path, q, parse_body(req), representation);
        break;
      case bhttp::verb::delete_:
        mutation = true;
        representation = prefs.return_ == "representation";
        st = builder.remove(path, q, representation);
        break;
      default:
        throw ApiError("PGRST117", "Unsupported HTTP method");
    }
  }

  bool keep_open = mutation && (singular || prefs.rollback);
  std::string body;
  long long rows = 0;
  std::optional<long long> total;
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
  try {
    auto lease = app.pool->acquire_for_request();
    auto r = lease->run_request(caller.role, caller.claims_text, st.sql, st.params, keep_open,
                                app.settings.rest_statement_timeout);
    body = db::cell_or(r.get(), 0, 0);
    rows = std::stoll(db::cell_or(r.get(), 0, 1, "0"));
    if (auto t = db::cell(r.get(), 0, 2)) total = std::stoll(*t);
    if (singular && rows != 1 && kind != Builder::CallKind::scalar && kind != Builder::CallKind::none) {
      if (keep_open) lease->rollback();
      throw ApiError("PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + std::to_string(rows) + " rows");
    }
    if (keep_open) {
      if (prefs.rollback) lease->rollback();
      else lease->commit();
    }
  } catch (const db::DbError& e) {
    throw from_db(e, caller);
  }

  unsigned status = 200;
  if (is_insert) status = 201;
  else if (mutation && !is_call && !representation) status = 204;
  if (is_call && kind == Builder::CallKind::none) status = 204;

  if (singular || kind == Builder::CallKind::row) {
    if (rows == 1 && body.size() >= 2) body = body.substr(1, body.size() - 2);
    else if (kind == Builder::CallKind::row) body = "null";
  }
  if (status == 204 || (mutation && !is_call && !representation)) body.clear();

  auto res = http::json_response(status, std::move(body));
  if (status == 204) res.erase(bhttp::field::content_type);
  if (!mutation || is_call) {
    long long offset = 0;
    auto q = raw_params;
    for (auto& [k, v] : q)
      if (k == "offset") try { offset = std::stoll(v); } catch (...) {}
    std::string t = total ? std::to_string(*total) : "*";
    res.set(bhttp::field::content_range,
            rows > 0 ? std::to_string(offset) + "-" + std::to_string(offset + rows - 1) + "/" + t : "*/" + t);
  } else {
    res.set(bhttp::field::content_range, "*/" + std::to_string(rows));
  }
  return res;
}

}  // namespace orv::rest
