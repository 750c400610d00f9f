// The answers auth clients read, and what a request carries.
#include "auth/internal.hpp"
#include "util/json_input.hpp"

namespace orv::auth::detail {

// Builds the JSON answers of the auth routes and reads their input leniently. Errors pass through
// the same reply as successes, so both carry the same version header. Missing or mistyped input
// comes back as an empty value instead of an exception, and callers test for empty.
http::Response reply(unsigned status, const json& body) {
  auto res = http::json_response(status, body.dump());
  res.set("X-Supabase-Api-Version", "2024-01-01");
  return res;
}

http::Response error_reply(const AuthError& e) {
  json body = {{"code", e.code},
               {"error_code", e.code},
               {"msg", e.what()},
               {"error", e.status == 400 && e.code == "invalid_credentials" ? "invalid_grant" : e.code},
               {"error_description", e.what()}};
  // Runs last, so an extra entry with the same name replaces a standard field.
  for (auto& [k, v] : e.extra.items()) body[k] = v;
  auto res = reply(e.status, body);
  if (auto w = e.extra.find("retry_after"); w != e.extra.end() && w->is_number())
    res.set(bhttp::field::retry_after, std::to_string(w->get<long>()));
  return res;
}

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

json parse_json_body(const http::Request& req) {
  // No body counts as {}, while a body that is not an object, such as [1], is refused.
  if (req.body().empty()) return json::object();
  auto j = orv::util::parse_json(req.body());
  if (!j.is_object()) throw AuthError("validation_failed", "Could not read the request body as JSON");
  return j;
}

std::string str_field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_control(const std::string& s) {
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7f) return true;
  return false;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative char values, which bytes above 0x7f can
  // be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string query_param(const std::string& query, const std::string& name) {
  // The first match wins when a name repeats; an absent name and an empty value look alike.
  for (auto& [k, v] : http::parse_query(query))
    if (k == name) return v;
  return {};
}

}  // namespace orv::auth::detail
