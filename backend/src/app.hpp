#pragma once
// What every request handler shares: settings, keys, the pool, the schema
// cache. Built once at start by `serve`.

#include "db/pool.hpp"
#include "http/types.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orv {

namespace schema {
class Cache;
}
namespace realtime {
class Service;
}
namespace rest {
class CallerLimit;
}

struct Settings {
  std::filesystem::path data_dir;
  unsigned short port = 8791;
  std::string database_url;
  std::filesystem::path sql_dir;
  std::string public_url;                 // how clients reach this service
  std::vector<std::string> page_origins;  // allowed page origins (CORS, mail links)
  std::string default_origin;             // used when a caller names an unknown origin
  std::size_t upload_limit = 10 * 1024 * 1024;
  bool autoconfirm = true;                // sign-ups are confirmed without mail
  // optional: smtp://[user:password@]host[:port] (STARTTLS) or smtps://... (TLS)
  std::string smtp_url;
  std::string mail_from = "Orvanta <no-reply@orvanta.localhost>";
  // REST requests: how long one statement may run, how many requests one
  // caller may have at the database at once (0: no limit) and how long an
  // extra request waits for a place before it is refused with 429.
  std::chrono::milliseconds rest_statement_timeout{8000};
  std::size_t rest_caller_limit = 0;
  // Requests a network thread may have in flight on its own connection
  // (0: every request takes a connection of its own).
  std::size_t rest_pipe_depth = 3;
  std::chrono::milliseconds rest_caller_wait{2000};
  // The schemas REST requests may name with Accept-Profile/Content-Profile;
  // the first is the default. Aggregates in select lists can be turned off.
  std::vector<std::string> rest_schemas{"public"};
  // The most bytes one REST answer may have; a bigger one is refused with
  // 54000 instead of being built (0: no bound).
  std::size_t rest_max_answer = 16 * 1024 * 1024;
  bool rest_aggregates = true;
};

struct App {
  Settings settings;
  std::string jwt_secret;
  std::string anon_key;
  std::string service_key;
  std::unique_ptr<db::Pool> pool;
  // Sign-in, token refresh and session checks use connections of their own,
  // so they never wait behind other callers' statements (null: `pool`).
  std::unique_ptr<db::Pool> auth_pool;
  db::Pool& auth_db() const { return auth_pool ? *auth_pool : *pool; }
  std::shared_ptr<schema::Cache> cache;
  std::shared_ptr<realtime::Service> realtime;  // null when not built in
  std::shared_ptr<rest::CallerLimit> rest_limit;  // null: no per-caller limit
};

// The caller of one request, from its JWT.
struct Caller {
  std::string role = "anon";
  nlohmann::json claims = nlohmann::json::object();
  std::string claims_text = "{}";
  bool authenticated() const { return role != "anon"; }
};

}  // namespace orv
