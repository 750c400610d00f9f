#pragma once
// What the auth routes share: the error they answer with, reading a
// request, users and their sessions, the limits on guessing and on mail.
// Each concern has its file (grants, user, recovery, admin, limits); the
// one dispatch is in handler.cpp.

#include "app.hpp"
#include "auth/throttle.hpp"
#include "db/pool.hpp"
#include "error/error.hpp"
#include "http/router.hpp"
#include "http/types.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace orv::auth::detail {

using nlohmann::json;
namespace bhttp = http::bhttp;

// How long an access token lasts.
constexpr long kAccessTokenSeconds = 3600;

// The error shape auth clients read: code/error_code for the kind, msg for
// the text, error/error_description for OAuth-style readers.
// The thrower names the case (a key of the auth error table); code and
// status come from the table.
struct AuthError : std::runtime_error {
  unsigned status;
  std::string code;
  json extra;
  AuthError(std::string_view key, const std::string& msg, json x = json::object())
      : AuthError(auth_code(key), msg, std::move(x)) {}

  // A failure of the shared request path, answered in auth's shape with the
  // status its own table gave it.
  static AuthError from_api(const ApiError& e) {
    AuthError out(auth_code("bad_jwt"), e.what(), json::object());
    out.status = static_cast<unsigned>(e.status);
    return out;
  }

private:
  AuthError(const AuthCode& c, const std::string& msg, json x)
      : std::runtime_error(msg), status(static_cast<unsigned>(c.status)), code(c.code), extra(std::move(x)) {}
};

// Answers and request bodies (reply.cpp).
http::Response reply(unsigned status, const json& body);
http::Response error_reply(const AuthError& e);
long long now_seconds();
json parse_json_body(const http::Request& req);
std::string str_field(const json& j, const char* key);
bool has_control(const std::string& s);
std::string lower(std::string s);
std::string query_param(const std::string& query, const std::string& name);

// Users, tokens and sessions (sessions.cpp).
struct UserRow {
  std::string id, email, role, json_text;
  json user_metadata, app_metadata;
};

// The signed-in caller: a valid user token whose session is still open.
struct SignedIn {
  json claims;
  std::string user_id, session_id;
};

std::optional<UserRow> load_user(db::Connection& c, const std::string& id);
std::string access_token(const App& app, const UserRow& u, const std::string& session_id);
json session_body(const App& app, db::Connection& c, const UserRow& u, const std::string& session_id,
                  const std::optional<std::string>& parent_hash);
json new_session(const App& app, db::Connection& c, const UserRow& u, const http::Request& req,
                 const std::string& peer);
SignedIn signed_in(const App& app, const http::Request& req, db::Connection& c);
void require_service(const App& app, const http::Request& req);
bool verify_password(db::Connection& c, const std::string& user_id, const std::string& hash,
                     const std::string& password);
void check_password_strength(const std::string& password);

// Where mail links lead (links.cpp).
std::string safe_redirect(const App& app, const std::string& wanted);
std::string mail_link(const App& app, db::Connection& c, const std::string& user_id,
                      const std::string& kind, const std::string& redirect);

// Guessing and mail limits (limits.cpp).
Throttle& account_address_throttle();
Throttle& address_throttle();
void take_mail_allowance(const std::string& inbox, const std::string& peer);

// The routes, one file per concern.
http::Response signup(App& app, http::Request& req, const std::string& query, const std::string& peer);
http::Response password_grant(App& app, http::Request& req, const std::string& peer);
http::Response refresh_grant(App& app, http::Request& req);
http::Response get_user(App& app, http::Request& req);
http::Response put_user(App& app, http::Request& req, const std::string& query, const std::string& peer);
http::Response logout(App& app, http::Request& req, const std::string& query);
http::Response recover(App& app, http::Request& req, const std::string& query, const std::string& peer);
std::pair<std::string, json> redeem(App& app, db::Connection& c, const std::string& token,
                                    const std::string& kind, const http::Request& req,
                                    const std::string& peer, std::string* redirect);
http::Response verify_get(App& app, http::Request& req, const std::string& query, const std::string& peer);
http::Response verify_post(App& app, http::Request& req, const std::string& peer);
http::Response admin(App& app, http::Request& req, const std::string& rest);

}  // namespace orv::auth::detail
