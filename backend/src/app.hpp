#pragma once
// What every request handler shares: settings, keys, the pool, the schema
// cache. Built once at start by `serve`.

#include "config/settings.hpp"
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
