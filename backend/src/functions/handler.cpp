/*
 * Answers the POST calls that send mail and the push call that raises a task alert. handle() picks
 * a mail function by path, and task_alert() wraps task_alert_request(). The functions below them
 * throw FnError on a bad request, and both entry points turn that, ApiError and DbError into a
 * JSON body with `success` false and an `error` text. The mail functions use one pooled connection
 * under the service's own role, so those meant for the operator must pass require_operator()
 * before they send. The task alert goes through run_request() instead, where the database sees the
 * caller's role and claims.
 */
#include "functions/handler.hpp"
#include "util/json_input.hpp"

#include "auth/throttle.hpp"
#include "error/error.hpp"
#include "http/router.hpp"
#include "mail/outbox.hpp"

#include <spdlog/spdlog.h>

namespace orv::auth {
// Declared by hand here: if its parameter types part from the definition's, the build fails only
// at linking.
std::string recovery_link(const App& app, db::Connection& c, const std::string& user_id,
                          const std::string& redirect);
}

namespace orv::functions {

using nlohmann::json;
namespace bhttp = http::bhttp;

namespace {

// `code` names the case in the table of error codes; the answer carries
// only the message.
struct FnError : std::runtime_error {
  // Looked up once, when thrown; the code itself is not kept. A misspelt fn_ code raises no alarm:
  // status_of() finds no entry or class for it and gives 400.
  int status;
  FnError(std::string_view code, const std::string& m) : std::runtime_error(m), status(status_of(code)) {}
};

http::Response ok(json body) {
  body["success"] = true;
  return http::json_response(200, body.dump());
}

// An empty body reads as {}, so a call without one gets the function's own message about the
// missing field.
json body_of(const http::Request& req) {
  if (req.body().empty()) return json::object();
  auto j = orv::util::parse_json(req.body());
  if (!j.is_object()) throw FnError("fn_bad_request", "The request body must be a JSON object");
  return j;
}

// The first key holding a string wins, even an empty one: with keys email, to, the body
// {"email":"","to":"x"} gives "". Values of other types are passed over, so
// {"name":7,"business_name":"Acme"} gives Acme for name, business_name. Empty when nothing
// matches.
std::string text(const json& j, std::initializer_list<const char*> keys) {
  for (auto k : keys)
    if (j.contains(k) && j[k].is_string()) return j[k].get<std::string>();
  return {};
}

// The cast matters: std::tolower is undefined for negative values, which bytes above 127 are where
// char is signed.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

// The origin the reset link leads to: the caller's when it is one of the
// configured page origins, else the default one.
std::string reset_origin(const App& app, const std::string& wanted) {
  std::string w = wanted;
  while (!w.empty() && w.back() == '/') w.pop_back();
  // Exact comparison with the slashes already cut from the wanted origin, so a configured origin
  // ending in a slash never matches. The mail goes to the account's owner, who may not be the one
  // who sent the request, hence the fixed list.
  for (auto& o : app.settings.page_origins)
    if (o == w) return w;
  return app.settings.default_origin;
}

void require_operator(App& app, const http::Request& req, db::Connection& c) {
  // Throws ApiError for an expired or unreadable token or an ended session, so those answer 401
  // and not the 403 below.
  Caller caller = http::caller_of(app, req);
  std::string uid = caller.claims.value("sub", "");
  if (caller.role == "authenticated" && !uid.empty()) {
    auto r = c.exec("select orv.is_operator($1::uuid)", {uid});
    // libpq gives a boolean as "t" or "f". SQL null reads as an empty string, whose first
    // character is the terminator, so it is refused too.
    if (PQgetvalue(r.get(), 0, 0)[0] == 't') return;
  }
  throw FnError("fn_forbidden", "Only the platform operator may do this");
}

// One throttle for the process, built on first use; initialization of a function static is safe
// between threads.
auth::Throttle& reset_throttle() {
  static auth::Throttle t(5, std::chrono::seconds(900));
  return t;
}

http::Response password_reset(App& app, http::Request& req) {
  json body = body_of(req);
  // Lowered to fit lower(email) in the query and to give every spelling of an address the same
  // throttle key.
  std::string email = lower(trim(text(body, {"email"})));
  if (!mail::valid_address(email)) throw FnError("fn_bad_request", "A valid email is required");
  // A mailbox can be sent only so many reset links in a row.
  if (reset_throttle().wait_seconds(email) > 0) throw FnError("fn_throttled", "Too many reset requests. Try again later.");
  // Counts every request, not only failed ones, and before the account lookup, so being throttled
  // tells nothing about whether the account exists.
  reset_throttle().failed(email);
  std::string origin = reset_origin(app, trim(text(body, {"origin"})));
  auto lease = app.pool->acquire();
  auto& c = *lease;
  auto r = c.exec("select id from auth.users where lower(email) = $1", {email});
  // Two accounts whose addresses differ only in case give two rows, and then no mail is sent.
  if (PQntuples(r.get()) == 1) {
    std::string id = PQgetvalue(r.get(), 0, 0);
    std::string link = auth::recovery_link(app, c, id, origin + "/app/");
    mail::send(app, c, {email, "Reset your Orvanta password",
                        "We received a request to reset the password of your Orvanta account.\n\n"
                        "Open this link to choose a new password (valid for one hour):\n" + link +
                            "\n\nIf you did not ask for this, you can ignore this message.\n",
                        "password_reset", id});
  }
  // The same answer for unknown addresses: the form must not reveal who
  // has an account.
  return ok({{"message", "If the address has an account, a reset link is on its way."}});
}

http::Response welcome(App& app, http::Request& req) {
  json body = body_of(req);
  auto lease = app.pool->acquire();
  // The lookup and mail::send() share this lease, so the function takes only one connection from
  // the pool.
  require_operator(app, req, *lease);
  std::string email = lower(trim(text(body, {"email"})));
  if (!mail::valid_address(email)) throw FnError("fn_bad_request", "A valid email is required");
  std::string name = trim(text(body, {"name", "business_name"}));
  std::string id = mail::send(app, *lease, {email, "Welcome to Orvanta",
                                            "Hello" + (name.empty() ? std::string() : " " + name) +
                                                ",\n\nWelcome to Orvanta. Your workspace is ready: sign in at " +
                                                app.settings.default_origin + "/app/ to get started.\n",
                                            "welcome", std::nullopt});
  return ok({{"id", id}});
}

http::Response support_reply(App& app, http::Request& req) {
  json body = body_of(req);
  auto lease = app.pool->acquire();
  require_operator(app, req, *lease);
  std::string email = lower(trim(text(body, {"email", "to"})));
  if (!mail::valid_address(email)) throw FnError("fn_bad_request", "A valid email is required");
  std::string message = text(body, {"message", "reply", "body"});
  // Trimmed only for the test; the message is sent with its own spacing.
  if (trim(message).empty()) throw FnError("fn_bad_request", "A reply message is required");
  std::string subject = trim(text(body, {"subject"}));
  if (subject.empty()) subject = "Re: your support request";
  // Only printed in the signature; the ticket is not looked up.
  std::string ticket = text(body, {"ticket_id", "ticketId"});
  std::string id = mail::send(app, *lease, {email, subject,
                                            message + "\n\n-- \nOrvanta support" +
                                                (ticket.empty() ? std::string() : " (ticket " + ticket + ")") + "\n",
                                            "support_reply", std::nullopt});
  return ok({{"id", id}});
}

http::Response broadcast(App& app, http::Request& req) {
  json body = body_of(req);
  auto lease = app.pool->acquire();
  auto& c = *lease;
  require_operator(app, req, c);
  std::string subject = trim(text(body, {"subject"}));
  std::string message = text(body, {"body", "message"});
  if (subject.empty() || trim(message).empty()) throw FnError("fn_bad_request", "Subject and body are required");
  std::string cta_text = trim(text(body, {"cta_text"})), cta_link = trim(text(body, {"cta_link"}));
  std::string banner = trim(text(body, {"banner_url"}));
  std::string audience = text(body, {"target_audience"});
  std::string full = message + "\n";
  // A link without a text is labelled "Open"; a text without a link is dropped.
  if (!cta_link.empty()) full += "\n" + (cta_text.empty() ? std::string("Open") : cta_text) + ": " + cta_link + "\n";
  if (!banner.empty()) full += "\n" + banner + "\n";
  // Owners are the accounts with a business profile; everyone else gets
  // "all". Operators and unconfirmed accounts receive nothing.
  bool owners_only = audience == "owners" || audience == "owner";
  // to_regclass gives null for a missing table, where naming the table directly would raise an
  // error.
  auto has_profiles = c.exec("select to_regclass('public.profiles') is not null");
  std::string sql =
      "select u.id, u.email from auth.users u where u.email_confirmed_at is not null "
      "and not exists (select 1 from orv.operators o where o.user_id = u.id)";
  // Added only when the table exists, since otherwise the whole statement would fail; without the
  // table, "owners" reaches the same accounts as "all". The audience chooses between fixed SQL
  // pieces and never enters the text.
  if (owners_only && PQgetvalue(has_profiles.get(), 0, 0)[0] == 't')
    sql += " and exists (select 1 from public.profiles p where p.id = u.id)";
  // Oldest accounts first, and none past the first 10000.
  auto r = c.exec(sql + " order by u.created_at limit 10000");
  int sent = 0;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    // The rows in `r` belong to the result, not the connection, so `c` can run other statements
    // during the loop.
    mail::send(app, c, {PQgetvalue(r.get(), i, 1), subject, full, "broadcast", std::string(PQgetvalue(r.get(), i, 0))});
    ++sent;
  }
  return ok({{"sent", sent}});
}


// The alert of a task the owner has just assigned (POST /api/push/task-alert
// with `taskId` and optionally `branchId`). It runs as the caller: the
// bearer token is checked like any REST request's, and the database decides
// whether the task is the caller's (orv.send_task_alert). The notice itself
// is made from the stored task, so the texts of the request carry no weight.
// The token is never logged.
http::Response task_alert_request(App& app, http::Request& req) {
  if (req.method() != bhttp::verb::post) throw FnError("fn_method", "Task alerts are sent with POST");
  Caller caller = http::caller_of(app, req);
  std::string uid = caller.claims.value("sub", "");
  if (caller.role != "authenticated" || uid.empty())
    throw FnError("fn_unauthorized", "Sign in to send task alerts");
  json body = body_of(req);
  std::string task = trim(text(body, {"taskId", "task_id"}));
  std::string branch = trim(text(body, {"branchId", "branch_id"}));
  // Accepts only the 8-4-4-4-12 form: 32 hex digits and 4 dashes make 36 characters. PostgreSQL
  // reads other spellings too, but they are refused here, before a connection is taken.
  auto is_uuid = [](const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
  };
  if (!is_uuid(task)) throw FnError("fn_bad_request", "taskId must be a task id");
  if (!branch.empty() && !is_uuid(branch)) throw FnError("fn_bad_request", "branchId must be a branch id");
  auto lease = app.pool->acquire();
  try {
    // An absent branch goes as SQL null, because "" would fail the uuid cast. With keep_open false
    // the transaction commits in the same call, so nothing is left to finish on the lease.
    auto r = lease->run_request("authenticated", caller.claims_text,
                                "select orv.send_task_alert($1::uuid, $2::uuid)::text",
                                {task, branch.empty() ? std::optional<std::string>() : std::optional<std::string>(branch)},
                                false);
    json alert = json::parse(PQgetvalue(r.get(), 0, 0));
    return ok({{"alert", alert}});
  } catch (const db::DbError& e) {
    // Caught here to answer 403; past this point task_alert() would make it a 500.
    if (e.sqlstate == "42501") throw FnError("fn_forbidden", "This task is not yours");
    // Invalid parameter value and invalid text representation: the request's fault, so the
    // database's own message goes to the client.
    if (e.sqlstate == "22023" || e.sqlstate == "22P02") throw FnError("fn_bad_request", e.what());
    throw;
  }
}

}  // namespace

http::Response task_alert(App& app, http::Request& req) {
  try {
    return task_alert_request(app, req);
  } catch (const FnError& e) {
    return http::json_response(e.status, json{{"success", false}, {"error", e.what()}}.dump());
  } catch (const ApiError& e) {
    return http::json_response(e.status, json{{"success", false}, {"error", e.what()}}.dump());
  } catch (const db::DbError& e) {
    // Logs the SQLSTATE alone and answers with a fixed text, since a database message may quote
    // values from the statement.
    spdlog::error("task alert: database failure {}", e.sqlstate);
    return http::json_response(status_of("fn_database"), json{{"success", false}, {"error", "Database error"}}.dump());
  }
}

// route() has already cut the prefix and decoded the path: /functions/v1/resend-broadcast arrives
// as resend-broadcast. Names are compared exactly, so a trailing slash gives 404. The query string
// is ignored.
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string&) {
  try {
    if (req.method() != bhttp::verb::post) throw FnError("fn_method", "Functions are called with POST");
    if (path == "resend-password-reset") return password_reset(app, req);
    if (path == "resend-welcome-email") return welcome(app, req);
    if (path == "resend-support-reply") return support_reply(app, req);
    if (path == "resend-broadcast") return broadcast(app, req);
    throw FnError("fn_not_found", "Function not found");
  } catch (const FnError& e) {
    return http::json_response(e.status, json{{"success", false}, {"error", e.what()}}.dump());
  } catch (const ApiError& e) {
    return http::json_response(e.status, json{{"success", false}, {"error", e.what()}}.dump());
  } catch (const db::DbError& e) {
    spdlog::error("functions: database failure {}", e.sqlstate);
    return http::json_response(status_of("fn_database"), json{{"success", false}, {"error", "Database error"}}.dump());
  }
}

}  // namespace orv::functions
