#include "rest/response.hpp"

#include <cctype>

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

namespace {

// One value as the dialect writes it: the field of the row's text form,
// so null is empty, booleans are t and f, and a value that is empty or holds
// a quote, a backslash, a parenthesis, a comma or white space is quoted,
// with quotes and backslashes doubled.
std::string csv_field(const nlohmann::ordered_json& v) {
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "t" : "f";
  std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  bool quote = text.empty();
  for (unsigned char c : text)
    if (c == '"' || c == '\\' || c == '(' || c == ')' || c == ',' || std::isspace(c)) quote = true;
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string csv_of(const std::string& json_text) {
  auto doc = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return json_text;
  if (!doc.is_array()) return csv_field(doc);
  std::string out;
  bool header = false;
  for (auto& row : doc) {
    if (!row.is_object()) {
      out += csv_field(row) + "\n";
      continue;
    }
    if (!header) {
      // The columns of the first row name every row's: all rows come from
      // one select list. The dialect writes the names as they are.
      std::size_t i = 0;
      for (auto& [k, v] : row.items()) out += (i++ ? "," : "") + k;
      out += "\n";
      header = true;
    }
    std::size_t i = 0;
    for (auto& [k, v] : row.items()) out += (i++ ? "," : "") + csv_field(v);
    out += "\n";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The row count is compared with the total without the offset, so the last page is partial too:
// offset 20 with 5 rows of 25 gives 206. An offset equal to the total is still accepted; only 26
// of 25 gives 416.
unsigned range_status(long long offset, long long rows, std::optional<long long> total) {
  if (!total) return 200;
  if (offset > *total) return 416;
  return rows < *total ? 206 : 200;
}

http::Response respond(const ApiRequest& req, CallKind kind, Result result) {
  bool is_call = req.action == Action::call;
  // A table write without representation answers with no body.
  bool bodiless_write = req.mutation && !is_call && !req.representation;
  unsigned status = 200;
  if (req.action == Action::insert) status = result.inserted && *result.inserted == 0 && result.rows > 0 ? 200 : 201;
  else if (bodiless_write) status = 204;
  if (is_call && kind == CallKind::none) status = 204;

  std::string body = std::move(result.body);
  if (req.singular || kind == CallKind::row) {
    if (result.rows == 1 && body.size() >= 2) body = body.substr(1, body.size() - 2);
    else if (kind == CallKind::row) body = "null";
  }
  if (status == 204 || bodiless_write) body.clear();

  // A read whose total is known and larger than what the range returned is
  // a part of the result; an offset past the end is not satisfiable.
  bool ranged = !req.mutation || is_call;
  if (ranged && status == 200) {
    unsigned ranged_status = range_status(req.range_start, result.rows, result.total);
    if (ranged_status == 416)
      throw ApiError("PGRST103", "Requested range not satisfiable",
                     "An offset of " + std::to_string(req.range_start) + " was requested, but there are only " +
                         std::to_string(*result.total) + " rows.");
    status = ranged_status;
  }

  if (req.media == MediaType::csv && !body.empty()) body = csv_of(body);
  auto res = http::json_response(status, std::move(body));
  if (status == 204) res.erase(bhttp::field::content_type);
  else if (req.media == MediaType::csv) res.set(bhttp::field::content_type, "text/csv; charset=utf-8");
  else if (req.singular) res.set(bhttp::field::content_type, "application/vnd.pgrst.object+json; charset=utf-8");
  if (ranged) {
    long long offset = req.range_start;
    std::string total = result.total ? std::to_string(*result.total) : "*";
    res.set(bhttp::field::content_range,
            result.rows > 0 ? std::to_string(offset) + "-" + std::to_string(offset + result.rows - 1) + "/" + total
                            : "*/" + total);
  } else {
    res.set(bhttp::field::content_range, "*/" + std::to_string(result.rows));
  }
  // Answers from another exposed schema say which one they come from.
  if (req.schema != "public") res.set("Content-Profile", req.schema);
  if (!req.prefs.applied.empty()) {
    std::string applied;
    for (auto& a : req.prefs.applied) applied += (applied.empty() ? "" : ", ") + a;
    res.set("Preference-Applied", applied);
  }
  return res;
}

}  // namespace orv::rest
