// Admin routes (service role only): listing, creating and changing users.
#include "auth/internal.hpp"
#include "auth/password.hpp"
#include "mail/outbox.hpp"
#include <regex>

namespace orv::auth::detail {

// Serves user administration through one entry point: the service-role check comes first, then a
// single leased connection carries the whole request. The rest of the path and the method choose
// between the list, creation and work on one user. Answers that show a user are built from the
// json_text that load_user returns, so a change is followed by a fresh load. Refusals are thrown
// as AuthError for the dispatch to answer, and a path or method that fits no branch falls through
// to the not_found at the end.
http::Response admin(App& app, http::Request& req, const std::string& rest) {
  require_service(app, req);
  auto lease = app.auth_db().acquire();
  auto& c = *lease;
  auto method = req.method();
  if (rest == "users" && method == bhttp::verb::get) {
    // Oldest accounts first, at most 1000. Only ids are read here; load_user then builds each
    // entry, so the list has the same shape as the single-user answer.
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
    // Stays unset when the body has no string password, so an account can exist without one;
    // password_grant reads such a null hash as an empty string.
    std::optional<std::string> hash;
    if (body.contains("password") && body["password"].is_string()) {
      check_password_strength(body["password"]);
      hash = hash_password(body["password"].get<std::string>());
    }
    json meta = body.value("user_metadata", json::object());
    json app_meta = body.value("app_metadata", json::object());
    // Set after the caller's app_metadata is read, so these two keys win:
    // {"provider":"x","plan":"y"} is stored with provider "email" and plan "y".
    app_meta["provider"] = "email";
    app_meta["providers"] = json::array({"email"});
    bool confirm = body.value("email_confirm", false);
    // A taken address, compared without case, raises no database error but returns no row, which
    // is what the check below relies on.
    auto r = c.exec(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data, raw_app_meta_data) "
        "values ($1, $2, case when $3 then now() end, $4::jsonb, $5::jsonb) on conflict (lower(email)) do nothing returning id",
        {email, hash, confirm ? "true" : "false", meta.dump(), app_meta.dump()});
    if (PQntuples(r.get()) == 0) throw AuthError("email_exists", "A user with this email address has already been registered");
    return reply(200, json::parse(load_user(c, PQgetvalue(r.get(), 0, 0))->json_text));
  }
  if (rest.rfind("users/", 0) == 0) {
    std::string id = rest.substr(6);
    // An id of the wrong length or with other characters gets the same answer as an unknown user,
    // before it reaches any SQL.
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
      // The || merges top-level keys only: {"a":1,"b":2} changed by {"b":3} becomes {"a":1,"b":3},
      // while a nested object is replaced whole.
      if (body.contains("user_metadata") && body["user_metadata"].is_object())
        c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() where id = $1::uuid",
               {id, body["user_metadata"].dump()});
      if (body.contains("app_metadata") && body["app_metadata"].is_object())
        c.exec("update auth.users set raw_app_meta_data = raw_app_meta_data || $2::jsonb, updated_at = now() where id = $1::uuid",
               {id, body["app_metadata"].dump()});
      // Confirms but never unconfirms: false or a missing field does nothing, and coalesce keeps
      // an earlier confirmation time.
      if (body.value("email_confirm", false))
        c.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1::uuid", {id});
      if (body.contains("ban_duration") && body["ban_duration"].is_string()) {
        std::string d = body["ban_duration"];
        if (d == "none") c.exec("update auth.users set banned_until = null where id = $1::uuid", {id});
        else c.exec("update auth.users set banned_until = now() + interval '100 years' where id = $1::uuid", {id});
      }
      // The user loaded above predates these updates, so the row is read again for the answer.
      return reply(200, json::parse(load_user(c, id)->json_text));
    }
  }
  throw AuthError("not_found", "Not found");
}

}  // namespace orv::auth::detail
