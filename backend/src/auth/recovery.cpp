// Recovery and verification: the mailed links and their redemption.
#include "auth/internal.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "auth/jwt.hpp"
#include "mail/outbox.hpp"
#include "util/crypto.hpp"
#include <spdlog/spdlog.h>

namespace orv::auth::detail {

// Mails password reset links and turns mailed tokens into sessions. The request side stores a
// one-time token through mail_link and sends the link. Both verify routes meet in redeem, which
// spends the token, applies what its kind calls for and opens a session. They differ in how they
// answer: the GET route, opened from a mail, redirects to a page with the result in the URL
// fragment, while the POST route returns JSON and leaves errors to the dispatch.
http::Response recover(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  json body = parse_json_body(req);
  std::string email = lower(str_field(body, "email"));
  if (!mail::valid_address(email)) throw AuthError("validation_failed", "Unable to validate email address: invalid format");
  // Counted whether or not the address is known, so the limit tells nothing.
  take_mail_allowance(email, peer);
  // Vetted before it is stored with the token, so an address that is not allowed is already
  // replaced by the default page.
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
  // Spending the token, changing the address, confirming it and opening the session are one unit:
  // if a step throws, nothing is committed and the token is not used up.
  db::Transaction tx(c);
  // Checks and spends the token in one statement, so of two simultaneous requests only one gets a
  // row. Unknown, used, expired and wrong-kind tokens all end in the same error.
  auto r = c.exec("update auth.one_time_tokens set used_at = now() where token_hash = $1 and kind = $2 "
                  "and used_at is null and expires_at > now() returning user_id, coalesce(redirect_to, '')",
                  {util::sha256_hex(token), kind});
  if (PQntuples(r.get()) == 0) throw AuthError("otp_expired", "Email link is invalid or has expired");
  std::string id = PQgetvalue(r.get(), 0, 0);
  if (redirect) *redirect = PQgetvalue(r.get(), 0, 1);
  // The pending address may have been registered by someone else since the mail went out. The "not
  // exists" then leaves no row updated, as does a missing pending address.
  if (kind == "email_change") {
    auto changed = c.exec(
        "update auth.users u set email = u.email_change, email_change = null, email_change_sent_at = null, "
        "updated_at = now() where u.id = $1::uuid and u.email_change is not null and not exists "
        "(select 1 from auth.users o where lower(o.email) = lower(u.email_change) and o.id <> u.id) returning id",
        {id});
    if (PQntuples(changed.get()) == 0)
      throw AuthError("email_exists", "A user with this email address has already been registered");
  }
  // Whoever holds a mailed token could read that inbox, so each kind confirms the address;
  // coalesce keeps the first confirmation time.
  c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1::uuid", {id});
  // Loaded only after the updates, so the session is built from the new address and confirmation.
  auto user = load_user(c, id);
  auto session = new_session(app, c, *user, req, peer);
  tx.commit();
  return {id, session};
}

// The reader is a browser following a link, so an AuthError becomes a redirect too; other
// exceptions pass on to the dispatch.
http::Response verify_get(App& app, http::Request& req, const std::string& query, const std::string& peer) {
  std::string token = query_param(query, "token"), kind = query_param(query, "type");
  std::string stored;
  std::string target;
  std::string fragment;
  auto lease = app.auth_db().acquire();
  try {
    // Only these five names get past, which also lets kind go into the fragment below without
    // encoding.
    if (kind != "recovery" && kind != "signup" && kind != "magiclink" && kind != "invite" && kind != "email_change")
      throw AuthError("validation_failed", "Verify requires a verification type");
    auto [id, s] = redeem(app, *lease, token, kind, req, peer, &stored);
    // The redirect stored with the token wins over the one in the query. It is checked again, so
    // the origins allowed now decide, not those at mailing time.
    target = safe_redirect(app, stored.empty() ? query_param(query, "redirect_to") : stored);
    // Browsers do not send the fragment to the server, so the tokens reach only the page itself.
    fragment = "access_token=" + s["access_token"].get<std::string>() +
               "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
               "&expires_in=" + std::to_string(kAccessTokenSeconds) +
               "&refresh_token=" + s["refresh_token"].get<std::string>() + "&token_type=bearer&type=" + kind;
  } catch (const AuthError& e) {
    // The token may not have been redeemed, so the query is the source for the target here.
    target = safe_redirect(app, query_param(query, "redirect_to"));
    fragment = "error=access_denied&error_code=" + e.code + "&error_description=" + http::url_encode(e.what());
  }
  http::Response res{bhttp::status::see_other, 11};
  // An existing fragment gives way: "/app/#home" becomes "/app/#access_token=...". Without a '#',
  // find returns npos and substr keeps the whole target.
  auto hash = target.find('#');
  res.set(bhttp::field::location, target.substr(0, hash) + "#" + fragment);
  // The Location header carries live tokens, so no cache may keep this answer.
  res.set(bhttp::field::cache_control, "no-store");
  return res;
}

http::Response verify_post(App& app, http::Request& req, const std::string& peer) {
  json body = parse_json_body(req);
  std::string token = str_field(body, "token_hash");
  // Either field must hold the token as it was mailed, since redeem does the hashing.
  if (token.empty()) token = str_field(body, "token");
  std::string kind = str_field(body, "type");
  // mail_link stores sign-up tokens under "signup", so "email" has to be translated to match. An
  // unknown type matches no row and ends as otp_expired.
  if (kind == "email") kind = "signup";
  auto lease = app.auth_db().acquire();
  auto [id, s] = redeem(app, *lease, token, kind, req, peer, nullptr);
  return reply(200, s);
}

}  // namespace orv::auth::detail
