#include "rest/response.hpp"

#include "error/error.hpp"

namespace orv::rest {

namespace bhttp = http::bhttp;

bool answers_singular(const ApiRequest& req, CallKind kind, long long rows) {
  return !req.singular || rows == 1 || kind == CallKind::scalar || kind == CallKind::none;
}

ApiError not_one_row(long long rows) {
  return ApiError("PGRST116", "JSON object requested, multiple (or no) rows returned",
                  "The result contains " + std::to_string(rows) + " rows");
}

http::Response respond(const ApiRequest& req, CallKind kind, Result result) {
  bool is_call = req.action == Action::call;
  // A table write without representation answers with no body.
  bool bodiless_write = req.mutation && !is_call && !req.representation;
  unsigned status = 200;
  if (req.action == Action::insert) status = 201;
  else if (bodiless_write) status = 204;
  if (is_call && kind == CallKind::none) status = 204;

  std::string body = std::move(result.body);
  if (req.singular || kind == CallKind::row) {
    if (result.rows == 1 && body.size() >= 2) body = body.substr(1, body.size() - 2);
    else if (kind == CallKind::row) body = "null";
  }
  if (status == 204 || bodiless_write) body.clear();

  auto res = http::json_response(status, std::move(body));
  if (status == 204) res.erase(bhttp::field::content_type);
  if (!req.mutation || is_call) {
    long long offset = req.range_start;
    std::string total = result.total ? std::to_string(*result.total) : "*";
    res.set(bhttp::field::content_range,
            result.rows > 0 ? std::to_string(offset) + "-" + std::to_string(offset + result.rows - 1) + "/" + total
                            : "*/" + total);
  } else {
    res.set(bhttp::field::content_range, "*/" + std::to_string(result.rows));
  }
  return res;
}

}  // namespace orv::rest
