// The signed-in user: reading and changing the account, signing out.
#include "auth/internal.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "auth/jwt.hpp"
#include "mail/outbox.hpp"
#include "util/crypto.hpp"
#include <spdlog/spdlog.h>

namespace orv::auth::detail {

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

}  // namespace orv::auth::detail
