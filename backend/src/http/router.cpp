#include "http/router.hpp"

#include "auth/handler.hpp"
#include "auth/jwt.hpp"
#include "auth/session_check.hpp"
#include "error/error.hpp"
#include "functions/handler.hpp"
#include "realtime/service.hpp"
#include "rest/handler.hpp"
#include "storage/handler.hpp"

#include <chrono>
#include <unordered_map>

namespace orv::http {

namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string url_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int h = hexval(s[i + 1]), l = hexval(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (s.size() - i <= n) return false;  // truncated sequence
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

void split_target(std::string_view target, std::string& path, std::string& query) {
  auto q = target.find('?');
  path = url_decode(target.substr(0, q), false);
  query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    auto amp = query.find('&', pos);
    auto part = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) out.emplace_back(url_decode(part), "");
      else out.emplace_back(url_decode(part.substr(0, eq)), url_decode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return out;
}

// Never throws: a message that quotes request text with stray bytes still
// leaves as JSON (the bytes replaced) instead of becoming a failure of its own.
Response error_response(const ApiError& e) {
  return json_response(e.status, e.body().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string caller_key(const Caller& caller, const std::string& peer) {
  if (auto sub = caller.claims.find("sub"); sub != caller.claims.end() && sub->is_string() &&
                                            !sub->get_ref<const std::string&>().empty())
    return "sub:" + sub->get<std::string>();
  return "addr:" + peer;
}

namespace {

// Tokens already checked, per thread. A client sends the same token with
// every request for as long as it lives, and checking its signature and
// reading its claims again cost more than the rest of a small read. Only a
// token whose signature held is kept, under its whole text (signature
// included) and the secret it was checked with; its expiry is still looked
// at on every use.
struct CheckedToken {
  std::string secret;
  std::string role;
  nlohmann::json claims;
  std::string claims_text;
  double expires = 0;  // 0: the token names no expiry
};

constexpr std::size_t kCheckedTokens = 512;

const CheckedToken& checked_token(const std::string& token, const std::string& secret) {
  thread_local std::unordered_map<std::string, CheckedToken> checked;
  auto now = [] {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  if (auto it = checked.find(token); it != checked.end()) {
    if (it->second.secret == secret && (it->second.expires == 0 || it->second.expires > now())) return it->second;
    checked.erase(it);
  }
  std::string why;
  auto claims = auth::verify_jwt(token, secret, &why);
  if (!claims) {
    if (why == "JWT expired") throw ApiError("PGRST303", "JWT expired");
    throw ApiError("PGRST301", "JWT could not be decoded", why);
  }
  std::string role = claims->value("role", "anon");
  if (role != "anon" && role != "authenticated" && role != "service_role")
    throw ApiError("PGRST301", "JWT names an unknown role");
  if (checked.size() >= kCheckedTokens) checked.clear();
  CheckedToken t;
  t.secret = secret;
  t.role = std::move(role);
  if (auto exp = claims->find("exp"); exp != claims->end() && exp->is_number()) t.expires = exp->get<double>();
  t.claims_text = claims->dump();
  t.claims = std::move(*claims);
  return checked.insert_or_assign(token, std::move(t)).first->second;
}

}  // namespace

Caller caller_of(const App& app, const Request& req, bool* would_wait) {
  std::string token;
  auto authz = req[bhttp::field::authorization];
  if (authz.size() > 7 && (starts_with(authz, "Bearer ") || starts_with(authz, "bearer ")))
    token = std::string(authz.substr(7));
  else if (auto key = req["apikey"]; !key.empty())
    token = std::string(key);
  Caller c;
  if (token.empty()) return c;
  const CheckedToken& checked = checked_token(token, app.jwt_secret);
  // A user token names its session; once the session is closed (sign-out,
  // a password reset by the owner) the token stops working, not an hour later.
  if (auto sid = checked.claims.find("session_id"); sid != checked.claims.end() && sid->is_string() &&
                                             !sid->get<std::string>().empty()) {
    bool open = false;
    try {
      auto& check = auth::session_check(app.auth_db());
      if (would_wait) {
        auto known = auth::session_open_now(app.auth_db(), sid->get<std::string>());
        if (!known) {
          *would_wait = true;
          return Caller{};
        }
        open = *known;
      } else {
        open = check.open(sid->get<std::string>());
      }
    } catch (const db::DbError&) {
      throw ApiError("PGRST000", "Database connection error. Retrying the connection.");
    }
    if (!open) throw ApiError("PGRST301", "JWT session has ended", "the session was signed out or revoked");
  }
  c.role = checked.role;
  c.claims = checked.claims;
  c.claims_text = checked.claims_text;
  return c;
}

void check_names(const std::string& path, const std::string& query) {
  // Table, column, procedure and object names arrive in the path and the
  // query string; bytes that are not UTF-8 name nothing.
  if (!is_utf8(path) || !is_utf8(url_decode(query)))
    throw ApiError("PGRST100", "The request path or query string is not valid UTF-8", nullptr,
                   "Percent-encode names and values as UTF-8");
}

Response route(App& app, Request& req, const std::string& peer) {
  std::string path, query;
  split_target(req.target(), path, query);
  try {
    if (req.method() == bhttp::verb::options) {
      Response res{bhttp::status::no_content, 11};
      return res;
    }
    if (path == "/health" || path == "/rest/v1/health") {
      return json_response(200, R"({"status":"ok"})");
    }
    check_names(path, query);
    if (starts_with(path, "/rest/v1/")) return rest::handle(app, req, path.substr(9), query, peer);
    if (path == "/rest/v1") return rest::handle(app, req, "", query, peer);
    if (starts_with(path, "/auth/v1/")) return auth::handle(app, req, path.substr(9), query, peer);
    if (starts_with(path, "/storage/v1/")) return storage::handle(app, req, path.substr(12), query);
    if (starts_with(path, "/functions/v1/")) return functions::handle(app, req, path.substr(14), query);
    if (path == "/api/push/task-alert") return functions::task_alert(app, req);
    // Broadcasts over HTTP belong to realtime (channels the caller has not
    // joined); it reads the caller's identity itself.
    if (starts_with(path, "/realtime/v1/api/broadcast") && app.realtime) {
      if (req.method() != bhttp::verb::post)
        return json_response(status_of("405"), R"({"message":"Broadcasts are sent with POST"})");
      return app.realtime->broadcast_http(req);
    }
    return json_response(status_of("PGRST125"), R"({"code":"PGRST125","message":"Not found","details":null,"hint":null})");
  } catch (const ApiError& e) {
    return error_response(e);
  }
}

}  // namespace orv::http
