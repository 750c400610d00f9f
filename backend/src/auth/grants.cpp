// Grants: signing up, and the password and refresh-token grants.
#include "auth/internal.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "auth/jwt.hpp"
#include "mail/outbox.hpp"
#include "util/crypto.hpp"
#include <spdlog/spdlog.h>

namespace orv::auth::detail {

// Creates accounts and hands out sessions, either for a password or for a refresh token. A sign-up
// ends in one of two ways: with autoconfirm the caller gets a session at once, otherwise a mailed
// link and only the user in the answer. The password grant consults the throttles before it
// touches the database and reports the outcome back to them. The refresh grant spends the
// presented token and continues the same session. Session and token writes happen inside a
// transaction, so an answer with tokens is sent only after the commit.
http::Response signup(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  std::string password = str_field(body, "password");
  if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  check_password_strength(password);
  json meta = body.contains("data") && body["data"].is_object() ? body["data"] : json::object();
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  // The new user and its session or confirmation token are committed together at the end, so a
  // failure between them does not leave an account without its link.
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
    // Read again after new_session, so the user in the answer shows the row as it stands once the
    // session exists.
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

// Order matters here: limits first, then the password, then the state of the account. Every wrong
// password or unknown address ends in the same invalid_credentials error.
http::Response password_grant(App& app, http::Request& req, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  std::string password = str_field(body, "password");
  if (email.empty() || password.empty())
    throw AuthError("validation_failed", "missing email or phone");
  if (has_control(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  // Email E from peer P gives the keys "a:E|i:P" and "i:P": one for this account from this
  // address, one for everything from the address.
  const std::string acct = "a:" + email + "|i:" + peer, addr = "i:" + peer;
  // Either limit alone blocks, and the longer wait is reported: 40 and 120 seconds give 120.
  long wait = std::max(account_address_throttle().wait_seconds(acct), address_throttle().wait_seconds(addr));
  if (wait > 0) {
    // Returned instead of thrown because the Retry-After header is set here; error_reply adds it
    // only when the error carries a retry_after entry, and this one does not.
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
    // The result is dropped on purpose: ok stays false even though the work was done.
    verify_argon2id(dummy, password);
  }
  if (!ok) {
    account_address_throttle().failed(acct);
    address_throttle().failed(addr);
    throw AuthError("invalid_credentials", "Invalid login credentials");
  }
  // Confirmation and ban are looked at only after the password proved right, so a caller without
  // it learns neither.
  if (PQgetvalue(r.get(), 0, 2)[0] != 't') throw AuthError("email_not_confirmed", "Email not confirmed");
  if (PQgetvalue(r.get(), 0, 3)[0] == 't') throw AuthError("user_banned", "User is banned");
  // Only the account-and-address throttle hears of the success; failures counted against the
  // address as a whole are left alone.
  account_address_throttle().succeeded(acct);
  auto user = load_user(c, id);
  db::Transaction tx(c);
  auto out = new_session(app, c, *user, req, peer);
  tx.commit();
  return reply(200, out);
}

// Rotates a refresh token: the old one is marked used, and its hash goes to session_body as the
// parent of what is issued next.
http::Response refresh_grant(App& app, http::Request& req) {
  json body = parse_json_body(req);
  std::string token = str_field(body, "refresh_token");
  if (token.empty()) throw AuthError("validation_failed", "Refresh Token Not Found");
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  // Opened before the select because the row lock of "for update" lasts only as long as the
  // transaction. Of two requests with the same token, the second waits and then finds used_at set.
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
  // Checked before reuse, so any token of a revoked session gets this answer, used or not.
  if (PQgetvalue(r.get(), 0, 4)[0] == 't')
    throw AuthError("session_expired", "Invalid Refresh Token: Session Expired (Revoked)");
  // Column 3 tells the two cases apart: first use 4 seconds ago refuses just this request, 60
  // seconds ago also revokes the session.
  if (PQgetvalue(r.get(), 0, 2)[0] == 't') {
    // A token used twice. Long after its first use this is someone
    // replaying a stolen token: close the whole session. Right after it,
    // two tabs raced; refuse only this one.
    if (PQgetvalue(r.get(), 0, 3)[0] != 't')
      c.exec("update auth.sessions set revoked_at = now() where id = $1::uuid", {session_id});
    // Must come before the throw, or the revocation above would be lost with the transaction.
    tx.commit();
    throw AuthError("refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  // Reached only by an unused token of an open session, and still under the row lock.
  c.exec("update auth.refresh_tokens set used_at = now() where token_hash = $1", {hash});
  auto user = load_user(c, user_id);
  if (!user) throw AuthError("refresh_user_not_found", "User from refresh token not found");
  auto out = session_body(app, c, *user, session_id, hash);
  tx.commit();
  return reply(200, out);
}

}  // namespace orv::auth::detail
