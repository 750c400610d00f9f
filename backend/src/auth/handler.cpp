#include "auth/handler.hpp"
#include "util/json_input.hpp"

#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "auth/throttle.hpp"
#include "error/error.hpp"
#include "http/router.hpp"
#include "mail/outbox.hpp"
#include "util/crypto.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <regex>

namespace orv::auth {

using nlohmann::json;
namespace bhttp = http::bhttp;

namespace {

constexpr long kAccessTokenSeconds = 3600;

// Failed sign-ins: one account guessed from one address, and everything
// guessed from one address. Nothing per account alone, so a stranger's
// wrong passwords never lock the real owner out.
Throttle& account_address_throttle() {
  static Throttle t(5, std::chrono::seconds(300));
  return t;
}
Throttle& address_throttle() {
  static Throttle t(100, std::chrono::seconds(300));
  return t;
}

// Mails a caller can make the service send (recovery, e-mail change): per
// inbox and per client address, so nobody can flood one inbox or send
// without end.
RateLimit& mail_per_inbox() {
  static RateLimit r(3, std::chrono::seconds(900));
  return r;
}
RateLimit& mail_per_address() {
  static RateLimit r(10, std::chrono::seconds(900));
  return r;
}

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

http::Response reply(unsigned status, const json& body) {
  auto res = http::json_response(status, body.dump());
  res.set("X-Supabase-Api-Version", "2024-01-01");
  return res;
}

// Throws the 429 answer when either limit is reached for this mail.
void take_mail_allowance(const std::string& inbox, const std::string& peer) {
  long wait = mail_per_address().take("i:" + peer);
  if (wait == 0) wait = mail_per_inbox().take("m:" + inbox);
  if (wait > 0)
    throw AuthError("over_email_send_rate_limit", "For security purposes, you can only request this after " + std::to_string(wait) + " seconds.",
                    {{"retry_after", wait}});
}

http::Response error_reply(const AuthError& e) {
  json body = {{"code", e.code},
               {"error_code", e.code},
               {"msg", e.what()},
               {"error", e.status == 400 && e.code == "invalid_credentials" ? "invalid_grant" : e.code},
               {"error_description", e.what()}};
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
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string query_param(const std::string& query, const std::string& name) {
  for (auto& [k, v] : http::parse_query(query))
    if (k == name) return v;
  return {};
}

struct UserRow {
  std::string id, email, role, json_text;
  json user_metadata, app_metadata;
};

std::optional<UserRow> load_user(db::Connection& c, const std::string& id) {
  auto r = c.exec(
      "select json_build_object('id', id, 'aud', 'authenticated', 'role', role, 'email', email, "
      "'email_confirmed_at', email_confirmed_at, 'confirmed_at', email_confirmed_at, "
      "'last_sign_in_at', last_sign_in_at, 'app_metadata', raw_app_meta_data, "
      "'user_metadata', raw_user_meta_data, 'identities', '[]'::json, 'phone', '', "
      "'created_at', created_at, 'updated_at', updated_at, 'is_anonymous', false, "
      "'new_email', email_change, 'email_change_sent_at', email_change_sent_at)::text, "
      "email, role, raw_user_meta_data::text, raw_app_meta_data::text from auth.users where id = $1::uuid",
      {id});
  if (PQntuples(r.get()) == 0) return std::nullopt;
  UserRow u;
  u.id = id;
  u.json_text = PQgetvalue(r.get(), 0, 0);
  u.email = PQgetvalue(r.get(), 0, 1);
  u.role = PQgetvalue(r.get(), 0, 2);
  u.user_metadata = json::parse(PQgetvalue(r.get(), 0, 3));
  u.app_metadata = json::parse(PQgetvalue(r.get(), 0, 4));
  return u;
}

std::string access_token(const App& app, const UserRow& u, const std::string& session_id) {
  auto now = now_seconds();
  json claims = {{"iss", app.settings.public_url + "/auth/v1"},
                 {"sub", u.id},
                 {"aud", "authenticated"},
                 {"role", u.role.empty() ? "authenticated" : u.role},
                 {"email", u.email},
                 {"phone", ""},
                 {"iat", now},
                 {"exp", now + kAccessTokenSeconds},
                 {"session_id", session_id},
                 {"aal", "aal1"},
                 {"is_anonymous", false},
                 {"user_metadata", u.user_metadata},
                 {"app_metadata", u.app_metadata}};
  return sign_jwt(claims, app.jwt_secret);
}

// A new refresh token for `session_id` (stored as a digest) and the session
// body the client stores.
json session_body(const App& app, db::Connection& c, const UserRow& u, const std::string& session_id,
                  const std::optional<std::string>& parent_hash) {
  std::string refresh = util::random_token(32);
  c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id, parent_hash) "
         "values ($1, $2::uuid, $3::uuid, $4)",
         {util::sha256_hex(refresh), session_id, u.id, parent_hash});
  c.exec("update auth.sessions set refreshed_at = now() where id = $1::uuid", {session_id});
  auto now = now_seconds();
  return {{"access_token", access_token(app, u, session_id)},
          {"token_type", "bearer"},
          {"expires_in", kAccessTokenSeconds},
          {"expires_at", now + kAccessTokenSeconds},
          {"refresh_token", refresh},
          {"user", json::parse(u.json_text)}};
}

json new_session(const App& app, db::Connection& c, const UserRow& u, const http::Request& req,
                 const std::string& peer) {
  auto r = c.exec("insert into auth.sessions (user_id, ip, user_agent) values ($1::uuid, $2, $3) returning id",
                  {u.id, peer, std::string(req[bhttp::field::user_agent]).substr(0, 300)});
  c.exec("update auth.users set last_sign_in_at = now() where id = $1::uuid", {u.id});
  auto fresh = load_user(c, u.id);
  return session_body(app, c, *fresh, PQgetvalue(r.get(), 0, 0), std::nullopt);
}

// The signed-in caller: a valid user token whose session is still open.
struct SignedIn {
  json claims;
  std::string user_id, session_id;
};

SignedIn signed_in(const App& app, const http::Request& req, db::Connection& c) {
  auto authz = std::string(req[bhttp::field::authorization]);
  if (authz.rfind("Bearer ", 0) != 0 && authz.rfind("bearer ", 0) != 0)
    throw AuthError("no_authorization", "This endpoint requires a valid Bearer token");
  std::string why;
  auto claims = verify_jwt(authz.substr(7), app.jwt_secret, &why);
  if (!claims) throw AuthError("bad_jwt", "invalid JWT: " + why);
  SignedIn s;
  s.user_id = claims->value("sub", "");
  s.session_id = claims->value("session_id", "");
  if (s.user_id.empty()) throw AuthError("bad_jwt", "invalid claim: missing sub claim");
  if (!s.session_id.empty()) {
    auto r = c.exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null", {s.session_id});
    if (PQntuples(r.get()) == 0)
      throw AuthError("session_not_found", "Session from session_id claim in JWT does not exist");
  }
  s.claims = std::move(*claims);
  return s;
}

void require_service(const App& app, const http::Request& req) {
  Caller caller = http::caller_of(app, req);
  if (caller.role != "service_role")
    throw AuthError("not_admin", "User not allowed");
}

bool verify_password(db::Connection& c, const std::string& user_id, const std::string& hash,
                     const std::string& password) {
  if (is_argon2id(hash)) return verify_argon2id(hash, password);
  if (hash.rfind("$2", 0) == 0) {
    // Made inside SQL (crypt() with a bcrypt salt): checked there, and
    // replaced by an Argon2id hash once it has proven right.
    auto r = c.exec("select $1 = crypt($2, $1)", {hash, password});
    bool ok = PQgetvalue(r.get(), 0, 0)[0] == 't';
    if (ok)
      c.exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1::uuid",
             {user_id, hash_password(password)});
    return ok;
  }
  return false;
}

void check_password_strength(const std::string& password) {
  if (password.size() < 6)
    throw AuthError("weak_password", "Password should be at least 6 characters.",
                    {{"weak_password", {{"reasons", {"length"}}}}});
  if (password.size() > 1024) throw AuthError("password_too_long", "Password is too long");
}

// Where mail links may lead: an allowed page origin, else the default.
std::string safe_redirect(const App& app, const std::string& wanted) {
  auto origin_of = [](const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    auto slash = url.find('/', scheme + 3);
    return url.substr(0, slash);
  };
  std::string fallback = app.settings.default_origin + "/app/";
  if (wanted.empty()) return fallback;
  std::string o = origin_of(wanted);
  if (o.empty()) return fallback;
  if (o == origin_of(app.settings.default_origin)) return wanted;
  for (auto& allowed : app.settings.page_origins)
    if (o == origin_of(allowed)) return wanted;
  // Local page origins (the desktop host on any port of *.localhost or
  // the loopback address) are this installation's own pages.
  static const std::regex local(R"(^http://([a-z0-9-]+\.)?localhost(:\d+)?$|^http://127\.0\.0\.1(:\d+)?$)");
  if (std::regex_match(o, local)) return wanted;
  return fallback;
}

std::string mail_link(const App& app, db::Connection& c, const std::string& user_id,
                      const std::string& kind, const std::string& redirect) {
  std::string token = util::random_token(32);
  c.exec("insert into auth.one_time_tokens (token_hash, user_id, kind, redirect_to, expires_at) "
         "values ($1, $2::uuid, $3, $4, now() + interval '1 hour')",
         {util::sha256_hex(token), user_id, kind, redirect});
  return app.settings.public_url + "/auth/v1/verify?token=" + token + "&type=" + kind +
         "&redirect_to=" + http::url_encode(redirect);
}

}  // namespace

// Used by the functions service as well.
std::string recovery_link(const App& app, db::Connection& c, const std::string& user_id,
                          const std::string& redirect) {
  return mail_link(app, c, user_id, "recovery", safe_redirect(app, redirect));
}

namespace {

http::Response signup(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  std::string password = str_field(body, "password");
  if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  check_password_strength(password);
  json meta = body.contains("data") && body["data"].is_object() ? body["data"] : json::object();
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  db::Transaction tx(c);
  auto r = c.exec(
      "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data, raw_app_meta_data) "
      "values ($1, $2, case when $3 then now() end, $4::jsonb, '{\"provider\":\"email\",\"providers\":[\"email\"]}') "
      "on conflict (lower(email)) do nothing returning id",
      {email, hash_password(password), app.settings.autoconfirm ? "true" : "false", meta.dump()});
  if (PQntuples(r.get()) == 0) throw AuthError("user_already_exists", "User already registered");
  std::string id = PQgetvalue(r.get(), 0, 0);
  auto user = load_user(c, id);
  json out;
  if (app.settings.autoconfirm) {
    out = new_session(app, c, *user, req, peer);
    user = load_user(c, id);
    out["user"] = json::parse(user->json_text);
  } else {
    std::string redirect = safe_redirect(app, query_param(query, "redirect_to"));
    std::string link = mail_link(app, c, id, "signup", redirect);
    mail::send(app, c, {email, "Confirm your sign-up",
                        "Welcome to Orvanta.\n\nConfirm your e-mail address by opening this link:\n" + link +
                            "\n\nIf you did not sign up, ignore this message.\n",
                        "confirm_signup", id});
    out = json::parse(user->json_text);
  }
  tx.commit();
  return reply(200, out);
}

http::Response password_grant(App& app, http::Request& req, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  std::string password = str_field(body, "password");
  if (email.empty() || password.empty())
    throw AuthError("validation_failed", "missing email or phone");
  if (has_control(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  const std::string acct = "a:" + email + "|i:" + peer, addr = "i:" + peer;
  long wait = std::max(account_address_throttle().wait_seconds(acct), address_throttle().wait_seconds(addr));
  if (wait > 0) {
    auto res = error_reply(AuthError("over_request_rate_limit", "Too many sign-in attempts. Try again in " + std::to_string(wait) + " seconds."));
    res.set(bhttp::field::retry_after, std::to_string(wait));
    return res;
  }
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  auto r = c.exec("select id, coalesce(encrypted_password, ''), email_confirmed_at is not null, "
                  "coalesce(banned_until > now(), false) from auth.users where lower(email) = $1",
                  {email});
  bool ok = false;
  std::string id;
  if (PQntuples(r.get()) == 1) {
    id = PQgetvalue(r.get(), 0, 0);
    ok = verify_password(c, id, PQgetvalue(r.get(), 0, 1), password);
  } else {
    // Same work for an unknown address, so timing does not tell them apart.
    static const std::string dummy = hash_password(util::random_hex(16));
    verify_argon2id(dummy, password);
  }
  if (!ok) {
    account_address_throttle().failed(acct);
    address_throttle().failed(addr);
    throw AuthError("invalid_credentials", "Invalid login credentials");
  }
  if (PQgetvalue(r.get(), 0, 2)[0] != 't') throw AuthError("email_not_confirmed", "Email not confirmed");
  if (PQgetvalue(r.get(), 0, 3)[0] == 't') throw AuthError("user_banned", "User is banned");
  account_address_throttle().succeeded(acct);
  auto user = load_user(c, id);
  db::Transaction tx(c);
  auto out = new_session(app, c, *user, req, peer);
  tx.commit();
  return reply(200, out);
}

http::Response refresh_grant(App& app, http::Request& req) {
  json body = parse_json_body(req);
  std::string token = str_field(body, "refresh_token");
  if (token.empty()) throw AuthError("validation_failed", "Refresh Token Not Found");
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  db::Transaction tx(c);
  std::string hash = util::sha256_hex(token);
  auto r = c.exec(
      "select t.session_id, t.user_id, t.used_at is not null, "
      "coalesce(t.used_at > now() - interval '10 seconds', false), s.revoked_at is not null "
      "from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id "
      "where t.token_hash = $1 for update of t",
      {hash});
  if (PQntuples(r.get()) == 0) throw AuthError("refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string session_id = PQgetvalue(r.get(), 0, 0), user_id = PQgetvalue(r.get(), 0, 1);
  if (PQgetvalue(r.get(), 0, 4)[0] == 't')
    throw AuthError("session_expired", "Invalid Refresh Token: Session Expired (Revoked)");
  if (PQgetvalue(r.get(), 0, 2)[0] == 't') {
    // A token used twice. Long after its first use this is someone
    // replaying a stolen token: close the whole session. Right after it,
    // two tabs raced; refuse only this one.
    if (PQgetvalue(r.get(), 0, 3)[0] != 't')
      c.exec("update auth.sessions set revoked_at = now() where id = $1::uuid", {session_id});
    tx.commit();
    throw AuthError("refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  c.exec("update auth.refresh_tokens set used_at = now() where token_hash = $1", {hash});
  auto user = load_user(c, user_id);
  if (!user) throw AuthError("refresh_user_not_found", "User from refresh token not found");
  auto out = session_body(app, c, *user, session_id, hash);
  tx.commit();
  return reply(200, out);
}

http::Response get_user(App& app, http::Request& req) {
  auto lease = app.auth_db().acquire();
  auto s = signed_in(app, req, *lease);
  auto user = load_user(*lease, s.user_id);
  if (!user) throw AuthError("token_user_not_found", "User from sub claim in JWT does not exist");
  return reply(200, json::parse(user->json_text));
}

http::Response put_user(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  json body = parse_json_body(req);
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  auto s = signed_in(app, req, c);
  db::Transaction tx(c);
  if (body.contains("password") && body["password"].is_string()) {
    std::string pw = body["password"];
    check_password_strength(pw);
    c.exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1::uuid",
           {s.user_id, hash_password(pw)});
    // Every other session ends (its access and refresh tokens stop working,
    // its realtime channels close); recovery links issued before the change
    // stop working.
    auto ended = c.exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid "
                        "and id is distinct from $2::uuid and revoked_at is null returning id::text",
                        {s.user_id, s.session_id.empty() ? std::nullopt : std::optional<std::string>(s.session_id)});
    for (int i = 0; i < PQntuples(ended.get()); ++i) session_check(app.auth_db()).forget(PQgetvalue(ended.get(), i, 0));
    c.exec("update auth.one_time_tokens set used_at = now() where user_id = $1::uuid and used_at is null",
           {s.user_id});
  }
  if (body.contains("data") && body["data"].is_object())
    c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() "
           "where id = $1::uuid",
           {s.user_id, body["data"].dump()});
  if (body.contains("email") && body["email"].is_string()) {
    std::string email = lower(body["email"]);
    // A branch manager signs in with the address the owner gave the branch
    // (branches.manager_email): the owner controls it, the manager cannot
    // move its account to another address behind the owner's back.
    auto manager = c.exec(
        "select 1 from auth.users u where u.id = $1::uuid and lower(u.email) <> $2 and "
        "(u.raw_app_meta_data ->> 'role' = 'branch_manager' or exists "
        "(select 1 from public.branches b where b.manager_id = u.id and b.owner_id <> u.id))",
        {s.user_id, email});
    if (PQntuples(manager.get()) > 0)
      throw AuthError("manager_email_locked", "A branch manager's sign-in e-mail is changed by the business owner");
    if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
    auto taken = c.exec("select 1 from auth.users where lower(email) = $2 and id <> $1::uuid",
                        {s.user_id, email});
    if (PQntuples(taken.get()) > 0)
      throw AuthError("email_exists", "A user with this email address has already been registered");
    auto current = c.exec("select lower(email) from auth.users where id = $1::uuid", {s.user_id});
    bool same = PQntuples(current.get()) == 1 && email == PQgetvalue(current.get(), 0, 0);
    if (same) {
      // Back to the address in use: a pending change is dropped.
      c.exec("update auth.users set email_change = null, email_change_sent_at = null where id = $1::uuid",
             {s.user_id});
    } else if (app.settings.autoconfirm) {
      c.exec("update auth.users set email = $2, email_change = null, email_change_sent_at = null, "
             "updated_at = now() where id = $1::uuid",
             {s.user_id, email});
    } else {
      // The new address takes effect once its owner opens the mailed
      // link; until then it is only pending. Older links stop working.
      take_mail_allowance(email, peer);
      c.exec("update auth.one_time_tokens set used_at = now() where user_id = $1::uuid "
             "and kind = 'email_change' and used_at is null",
             {s.user_id});
      c.exec("update auth.users set email_change = $2, email_change_sent_at = now(), updated_at = now() "
             "where id = $1::uuid",
             {s.user_id, email});
      std::string link = mail_link(app, c, s.user_id, "email_change",
                                   safe_redirect(app, query_param(query, "redirect_to")));
      mail::send(app, c, {email, "Confirm your new e-mail address",
                          "Someone asked to use this address for an Orvanta account.\n\n"
                          "Confirm it by opening this link (valid for one hour):\n" + link +
                              "\n\nIf this was not you, ignore this message.\n",
                          "email_change", s.user_id});
    }
  }
  tx.commit();
  auto user = load_user(c, s.user_id);
  return reply(200, json::parse(user->json_text));
}

http::Response logout(App& app, http::Request& req, const std::string& query) {
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  SignedIn s;
  try {
    s = signed_in(app, req, c);
  } catch (const AuthError& e) {
    // Signing out of a session that is already gone is not an error.
    if (e.code == "session_not_found") return http::Response{bhttp::status::no_content, 11};
    throw;
  }
  std::string scope = query_param(query, "scope");
  if (scope == "global")
    c.exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid and revoked_at is null", {s.user_id});
  else if (scope == "others")
    c.exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid and id <> $2::uuid and revoked_at is null",
           {s.user_id, s.session_id});
  else if (!s.session_id.empty())
    c.exec("update auth.sessions set revoked_at = now() where id = $1::uuid", {s.session_id});
  // This process stops accepting the token at once; others within a few seconds.
  if (!s.session_id.empty()) session_check(app.auth_db()).forget(s.session_id);
  return http::Response{bhttp::status::no_content, 11};
}

http::Response recover(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  // Counted whether or not the address is known, so the limit tells nothing.
  take_mail_allowance(email, peer);
  std::string redirect = safe_redirect(app, query_param(query, "redirect_to"));
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  auto r = c.exec("select id from auth.users where lower(email) = $1", {email});
  // The same answer whether or not the address is known.
  if (PQntuples(r.get()) == 1) {
    std::string id = PQgetvalue(r.get(), 0, 0);
    std::string link = mail_link(app, c, id, "recovery", redirect);
    mail::send(app, c, {email, "Reset your password",
                        "Someone asked to reset the password of your Orvanta account.\n\n"
                        "Open this link to choose a new password (valid for one hour):\n" + link +
                            "\n\nIf this was not you, ignore this message.\n",
                        "recovery", id});
  }
  return reply(200, json::object());
}

// Redeems a mailed token; returns the user id and the session.
std::pair<std::string, json> redeem(App& app, db::Connection& c, const std::string& token,
                                    const std::string& kind, const http::Request& req,
                                    const std::string& peer, std::string* redirect) {
  db::Transaction tx(c);
  auto r = c.exec("update auth.one_time_tokens set used_at = now() where token_hash = $1 and kind = $2 "
                  "and used_at is null and expires_at > now() returning user_id, coalesce(redirect_to, '')",
                  {util::sha256_hex(token), kind});
  if (PQntuples(r.get()) == 0) throw AuthError("otp_expired", "Email link is invalid or has expired");
  std::string id = PQgetvalue(r.get(), 0, 0);
  if (redirect) *redirect = PQgetvalue(r.get(), 0, 1);
  if (kind == "email_change") {
    auto changed = c.exec(
        "update auth.users u set email = u.email_change, email_change = null, email_change_sent_at = null, "
        "updated_at = now() where u.id = $1::uuid and u.email_change is not null and not exists "
        "(select 1 from auth.users o where lower(o.email) = lower(u.email_change) and o.id <> u.id) returning id",
        {id});
    if (PQntuples(changed.get()) == 0)
      throw AuthError("email_exists", "A user with this email address has already been registered");
  }
  c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1::uuid", {id});
  auto user = load_user(c, id);
  auto session = new_session(app, c, *user, req, peer);
  tx.commit();
  return {id, session};
}

http::Response verify_get(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  std::string token = query_param(query, "token"), kind = query_param(query, "type");
  std::string stored;
  std::string target;
  std::string fragment;
  auto lease = app.auth_db().acquire();
  try {
    if (kind != "recovery" && kind != "signup" && kind != "magiclink" && kind != "invite" && kind != "email_change")
      throw AuthError("validation_failed", "Verify requires a verification type");
    auto [id, s] = redeem(app, *lease, token, kind, req, peer, &stored);
    target = safe_redirect(app, stored.empty() ? query_param(query, "redirect_to") : stored);
    fragment = "access_token=" + s["access_token"].get<std::string>() +
               "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
               "&expires_in=" + std::to_string(kAccessTokenSeconds) +
               "&refresh_token=" + s["refresh_token"].get<std::string>() + "&token_type=bearer&type=" + kind;
  } catch (const AuthError& e) {
    target = safe_redirect(app, query_param(query, "redirect_to"));
    fragment = "error=access_denied&error_code=" + e.code + "&error_description=" + http::url_encode(e.what());
  }
  http::Response res{bhttp::status::see_other, 11};
  auto hash = target.find('#');
  res.set(bhttp::field::location, target.substr(0, hash) + "#" + fragment);
  res.set(bhttp::field::cache_control, "no-store");
  return res;
}

http::Response verify_post(App& app, http::Request& req, const std::string& peer) {
  json body = parse_json_body(req);
  std::string token = str_field(body, "token_hash");
  if (token.empty()) token = str_field(body, "token");
  std::string kind = str_field(body, "type");
  if (kind == "email") kind = "signup";
  auto lease = app.auth_db().acquire();
  auto [id, s] = redeem(app, *lease, token, kind, req, peer, nullptr);
  return reply(200, s);
}

// --- admin (service role) ---

http::Response admin(App& app, http::Request& req, const std::string& rest) {
  require_service(app, req);
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  auto method = req.method();
  if (rest == "users" && method == bhttp::verb::get) {
    auto r = c.exec("select id from auth.users order by created_at limit 1000");
    json users = json::array();
    for (int i = 0; i < PQntuples(r.get()); ++i)
      users.push_back(json::parse(load_user(c, PQgetvalue(r.get(), i, 0))->json_text));
    return reply(200, {{"users", users}, {"aud", "authenticated"}});
  }
  if (rest == "users" && method == bhttp::verb::post) {
    json body = parse_json_body(req);
    std::string email = lower(str_field(body, "email"));
    if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
    std::optional<std::string> hash;
    if (body.contains("password") && body["password"].is_string()) {
      check_password_strength(body["password"]);
      hash = hash_password(body["password"].get<std::string>());
    }
    json meta = body.value("user_metadata", json::object());
    json app_meta = body.value("app_metadata", json::object());
    app_meta["provider"] = "email";
    app_meta["providers"] = json::array({"email"});
    bool confirm = body.value("email_confirm", false);
    auto r = c.exec(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data, raw_app_meta_data) "
        "values ($1, $2, case when $3 then now() end, $4::jsonb, $5::jsonb) on conflict (lower(email)) do nothing returning id",
        {email, hash, confirm ? "true" : "false", meta.dump(), app_meta.dump()});
    if (PQntuples(r.get()) == 0) throw AuthError("email_exists", "A user with this email address has already been registered");
    return reply(200, json::parse(load_user(c, PQgetvalue(r.get(), 0, 0))->json_text));
  }
  if (rest.rfind("users/", 0) == 0) {
    std::string id = rest.substr(6);
    static const std::regex uuid_re("^[0-9a-fA-F-]{36}$");
    if (!std::regex_match(id, uuid_re)) throw AuthError("admin_user_not_found", "User not found");
    auto user = load_user(c, id);
    if (!user) throw AuthError("admin_user_not_found", "User not found");
    if (method == bhttp::verb::get) return reply(200, json::parse(user->json_text));
    if (method == bhttp::verb::delete_) {
      c.exec("delete from auth.users where id = $1::uuid", {id});
      return reply(200, json::object());
    }
    if (method == bhttp::verb::put) {
      json body = parse_json_body(req);
      if (body.contains("password") && body["password"].is_string()) {
        check_password_strength(body["password"]);
        c.exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1::uuid",
               {id, hash_password(body["password"].get<std::string>())});
      }
      if (body.contains("user_metadata") && body["user_metadata"].is_object())
        c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() where id = $1::uuid",
               {id, body["user_metadata"].dump()});
      if (body.contains("app_metadata") && body["app_metadata"].is_object())
        c.exec("update auth.users set raw_app_meta_data = raw_app_meta_data || $2::jsonb, updated_at = now() where id = $1::uuid",
               {id, body["app_metadata"].dump()});
      if (body.value("email_confirm", false))
        c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1::uuid", {id});
      if (body.contains("ban_duration") && body["ban_duration"].is_string()) {
        std::string d = body["ban_duration"];
        if (d == "none") c.exec("update auth.users set banned_until = null where id = $1::uuid", {id});
        else c.exec("update auth.users set banned_until = now() + interval '100 years' where id = $1::uuid", {id});
      }
      return reply(200, json::parse(load_user(c, id)->json_text));
    }
  }
  throw AuthError("not_found", "Not found");
}

}  // namespace

http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer) {
  try {
    auto method = req.method();
    if (path == "signup" && method == bhttp::verb::post) return signup(app, req, query, peer);
    if (path == "token" && method == bhttp::verb::post) {
      std::string grant = query_param(query, "grant_type");
      if (grant == "password") return password_grant(app, req, peer);
      if (grant == "refresh_token") return refresh_grant(app, req);
      throw AuthError("validation_failed", "unsupported_grant_type");
    }
    if (path == "user" && method == bhttp::verb::get) return get_user(app, req);
    if (path == "user" && method == bhttp::verb::put) return put_user(app, req, query, peer);
    if (path == "logout" && method == bhttp::verb::post) return logout(app, req, query);
    if (path == "recover" && method == bhttp::verb::post) return recover(app, req, query, peer);
    if (path == "verify" && method == bhttp::verb::get) return verify_get(app, req, query, peer);
    if (path == "verify" && method == bhttp::verb::post) return verify_post(app, req, peer);
    if (path == "health") return reply(200, {{"name", "orvanta-auth"}, {"description", "ok"}});
    if (path == "settings")
      return reply(200, {{"external", {{"email", true}}},
                         {"disable_signup", false},
                         {"mailer_autoconfirm", app.settings.autoconfirm}});
    if (path.rfind("admin/", 0) == 0) return admin(app, req, path.substr(6));
    throw AuthError("not_found", "Not found");
  } catch (const AuthError& e) {
    return error_reply(e);
  } catch (const ApiError& e) {
    return error_reply(AuthError::from_api(e));
  } catch (const db::DbError& e) {
    spdlog::error("auth: database failure {}", e.sqlstate);
    // Class 22 (data exception) is bad input the caller sent; anything else is ours.
    if (e.sqlstate.rfind("22", 0) == 0) return error_reply(AuthError("database_input", "Invalid input"));
    return error_reply(AuthError("unexpected_failure", "Database error"));
  }
}

}  // namespace orv::auth
