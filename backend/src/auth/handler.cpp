// The auth service's one dispatch: each route goes to the file of its
// concern (grants, user, recovery, admin), and every failure leaves in the
// error shape auth clients read.
#include "auth/handler.hpp"
#include "auth/internal.hpp"

#include <spdlog/spdlog.h>

namespace orv::auth {

using namespace detail;

// `path` is what follows the service prefix, such as "signup" or "admin/users". A known path with
// the wrong method falls through to not_found, while health and settings answer to any method.
// Exceptions other than the three types caught below pass on to the caller.
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer) {
  try {
    auto method = req.method();
    if (path == "signup" && method == bhttp::verb::post) return signup(app, req, query, peer);
    if (path == "token" && method == bhttp::verb::post) {
      // The grant type is read from the query string, not from the JSON body.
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
    // Six characters drop "admin/", so "admin/users/<id>" reaches admin as "users/<id>".
    if (path.rfind("admin/", 0) == 0) return admin(app, req, path.substr(6));
    throw AuthError("not_found", "Not found");
  } catch (const AuthError& e) {
    return error_reply(e);
  } catch (const ApiError& e) {
    return error_reply(AuthError::from_api(e));
  } catch (const db::DbError& e) {
    // The SQLSTATE goes to the log and the client gets a fixed text. A malformed uuid (22P02) is
    // answered as invalid input, a unique violation (23505) as a database error.
    spdlog::error("auth: database failure {}", e.sqlstate);
    // Class 22 (data exception) is bad input the caller sent; anything else is ours.
    if (e.sqlstate.rfind("22", 0) == 0) return error_reply(AuthError("database_input", "Invalid input"));
    return error_reply(AuthError("unexpected_failure", "Database error"));
  }
}

}  // namespace orv::auth
