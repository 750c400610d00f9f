// Users, their tokens and sessions, and the password checks.
#include "auth/internal.hpp"
#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "util/crypto.hpp"

namespace orv::auth::detail {

// Has PostgreSQL build the user body itself, so json_text can go to the client as it is; email,
// role and metadata are fetched a second time as plain columns for filling the claims. An unknown
// id gives nullopt, while text that is no UUID fails in the cast.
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
  // Columns are read by position, so the select list and these indexes must change together. libpq
  // hands over SQL NULL as an empty string, which email and role can hold but json::parse throws
  // on, so both metadata columns need a value.
  u.json_text = PQgetvalue(r.get(), 0, 0);
  u.email = PQgetvalue(r.get(), 0, 1);
  u.role = PQgetvalue(r.get(), 0, 2);
  u.user_metadata = json::parse(PQgetvalue(r.get(), 0, 3));
  u.app_metadata = json::parse(PQgetvalue(r.get(), 0, 4));
  return u;
}

// The sub and session_id claims are what signed_in later reads back; without session_id the token
// could not be tied to a row that can be revoked.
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
  // The plain token exists only here and in the returned body. parent_hash records the digest of
  // the token this one replaces, and is nullopt for a session's first.
  std::string refresh = util::random_token(32);
  c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id, parent_hash) "
         "values ($1, $2::uuid, $3::uuid, $4)",
         {util::sha256_hex(refresh), session_id, u.id, parent_hash});
  c.exec("update auth.sessions set refreshed_at = now() where id = $1::uuid", {session_id});
  // access_token reads the clock again a moment later, so the exp claim can come out a second
  // after this expires_at.
  auto now = now_seconds();
  return {{"access_token", access_token(app, u, session_id)},
          {"token_type", "bearer"},
          {"expires_in", kAccessTokenSeconds},
          {"expires_at", now + kAccessTokenSeconds},
          {"refresh_token", refresh},
          {"user", json::parse(u.json_text)}};
}

// The session row is inserted first because session_body stores a refresh token naming its id. The
// user is loaded again after last_sign_in_at is set, so the body shows this sign-in and not the
// previous one; from the passed u only the id is used.
json new_session(const App& app, db::Connection& c, const UserRow& u, const http::Request& req,
                 const std::string& peer) {
  auto r = c.exec("insert into auth.sessions (user_id, ip, user_agent) values ($1::uuid, $2, $3) returning id",
                  {u.id, peer, std::string(req[bhttp::field::user_agent]).substr(0, 300)});
  c.exec("update auth.users set last_sign_in_at = now() where id = $1::uuid", {u.id});
  auto fresh = load_user(c, u.id);
  return session_body(app, c, *fresh, PQgetvalue(r.get(), 0, 0), std::nullopt);
}


// Checks the header, then the signature and claims, then the session row, throwing AuthError at
// the first that fails. It asks the database directly and not the remembered answers of
// SessionCheck, so a revoked session is refused at once.
SignedIn signed_in(const App& app, const http::Request& req, db::Connection& c) {
  auto authz = std::string(req[bhttp::field::authorization]);
  // Both accepted prefixes are seven characters long, which is what substr(7) below relies on.
  if (authz.rfind("Bearer ", 0) != 0 && authz.rfind("bearer ", 0) != 0)
    throw AuthError("no_authorization", "This endpoint requires a valid Bearer token");
  std::string why;
  auto claims = verify_jwt(authz.substr(7), app.jwt_secret, &why);
  if (!claims) throw AuthError("bad_jwt", "invalid JWT: " + why);
  SignedIn s;
  s.user_id = claims->value("sub", "");
  s.session_id = claims->value("session_id", "");
  if (s.user_id.empty()) throw AuthError("bad_jwt", "invalid claim: missing sub claim");
  // A token without a session_id claim has no row to look up and passes on its signature alone, so
  // callers must cope with an empty session_id. logout catches the code session_not_found by name
  // and answers 204.
  if (!s.session_id.empty()) {
    auto r = c.exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null", {s.session_id});
    if (PQntuples(r.get()) == 0)
      throw AuthError("session_not_found", "Session from session_id claim in JWT does not exist");
  }
  // Moved last, since the reads above still need the claims.
  s.claims = std::move(*claims);
  return s;
}

// Returns only for the service role, so it belongs before any work that needs that right.
void require_service(const App& app, const http::Request& req) {
  Caller caller = http::caller_of(app, req);
  if (caller.role != "service_role")
    throw AuthError("not_admin", "User not allowed");
}

// The stored hash's prefix picks the method. A hash of neither kind counts as a wrong password,
// not as an error.
bool verify_password(db::Connection& c, const std::string& user_id, const std::string& hash,
                     const std::string& password) {
  if (is_argon2id(hash)) return verify_argon2id(hash, password);
  if (hash.rfind("$2", 0) == 0) {
    // Made inside SQL (crypt() with a bcrypt salt): checked there, and
    // replaced by an Argon2id hash once it has proven right.
    auto r = c.exec("select $1 = crypt($2, $1)", {hash, password});
    // PostgreSQL sends a boolean as the text t or f. crypt takes its salt and cost from the stored
    // hash, so the right password yields that same hash again.
    bool ok = PQgetvalue(r.get(), 0, 0)[0] == 't';
    if (ok)
      c.exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1::uuid",
             {user_id, hash_password(password)});
    return ok;
  }
  return false;
}

// Both bounds count bytes and are inclusive: 6 and 1024 pass, 5 and 1025 throw. put_user calls
// this before hashing.
void check_password_strength(const std::string& password) {
  if (password.size() < 6)
    throw AuthError("weak_password", "Password should be at least 6 characters.",
                    {{"weak_password", {{"reasons", {"length"}}}}});
  if (password.size() > 1024) throw AuthError("password_too_long", "Password is too long");
}

}  // namespace orv::auth::detail
