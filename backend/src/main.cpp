// orvanta-backend: serve | operator add | seed
#include "app.hpp"
#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "config/settings.hpp"
#include "db/cluster.hpp"
#include "db/migrate.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "rest/handler.hpp"
#include "realtime/service.hpp"
#include "rest/caller_limit.hpp"
#include "schema/cache.hpp"
#include "util/crypto.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string env_or(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes `content` to `p` with mode 0600, replacing it atomically.
void write_private(const fs::path& p, const std::string& content) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << content;
  }
  chmod(tmp.c_str(), 0600);
  fs::rename(tmp, p);
}

fs::path default_sql_dir() {
  // ORVANTA_SQL_DIR first, so a binary built in one checkout can run the
  // migrations of another; then next to the sources when built here, and
  // beside the binary when installed.
  if (const char* env = std::getenv("ORVANTA_SQL_DIR"); env && *env && fs::is_directory(env)) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  for (fs::path p : {fs::path(ORV_SQL_DIR), exe.parent_path() / "sql",
                     exe.parent_path() / "../share/orvanta/sql", exe.parent_path() / "../../backend/sql"})
    if (fs::is_directory(p)) return p;
  return ORV_SQL_DIR;
}

// The JWT secret: from ORVANTA_JWT_SECRET, else kept in the data folder
// (generated at first start).
std::string jwt_secret(const fs::path& dir) {
  if (auto s = env_or("ORVANTA_JWT_SECRET"); !s.empty()) return s;
  fs::path p = dir / "jwt_secret";
  if (fs::exists(p)) {
    auto s = read_file(p);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() >= 32) return s;
  }
  auto s = orv::util::random_hex(32);
  write_private(p, s + "\n");
  return s;
}

std::string api_key(const std::string& role, const std::string& secret, const json& previous) {
  // Keep the keys already handed out as long as they still verify.
  if (previous.is_string()) {
    auto claims = orv::auth::verify_jwt(previous.get<std::string>(), secret);
    if (claims && claims->value("role", "") == role) return previous.get<std::string>();
  }
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  return orv::auth::sign_jwt({{"iss", "orvanta"}, {"role", role}, {"iat", now},
                              {"exp", now + 10LL * 365 * 24 * 3600}}, secret);
}

struct Database {
  std::unique_ptr<orv::db::Cluster> cluster;
  std::string conninfo;
};

Database open_database(const fs::path& dir, const std::string& url) {
  Database d;
  if (!url.empty()) {
    d.conninfo = url;
  } else {
    d.cluster = std::make_unique<orv::db::Cluster>(dir);
    d.cluster->start();
    d.conninfo = d.cluster->conninfo();
  }
  return d;
}

void prepare_data_dir(const fs::path& dir) {
  fs::create_directories(dir);
  chmod(dir.c_str(), 0700 | (geteuid() == 0 ? S_IXOTH : 0));
}

int serve(orv::Settings settings) {
  prepare_data_dir(settings.data_dir);
  auto db = open_database(settings.data_dir, settings.database_url);

  auto app = std::make_shared<orv::App>();
  app->settings = settings;
  app->jwt_secret = jwt_secret(settings.data_dir);
  {
    orv::db::Connection conn(db.conninfo);
    orv::db::migrate(conn, settings.sql_dir);
    app->cache = std::make_shared<orv::schema::Cache>(settings.rest_schemas);
    app->cache->load(conn);
  }
  const unsigned threads = settings.threads, io_threads = settings.io_threads, lanes = settings.lanes;
  // Each lane keeps a connection of its own for the requests it pipelines
  // (ORVANTA_REST_PIPE_DEPTH=0: none); the workers keep one each.
  std::size_t pipes = settings.rest_pipe_depth > 0 ? lanes : 0;
  app->pool = std::make_unique<orv::db::Pool>(db.conninfo, threads + pipes);
  app->auth_pool = std::make_unique<orv::db::Pool>(db.conninfo, settings.auth_threads + 2);
  if (settings.rest_caller_limit > 0)
    app->rest_limit = std::make_shared<orv::rest::CallerLimit>(settings.rest_caller_limit, settings.rest_caller_wait);

  json previous = json::object();
  fs::path keys_path = settings.data_dir / "keys.json";
  if (fs::exists(keys_path)) previous = json::parse(read_file(keys_path), nullptr, false);
  if (!previous.is_object()) previous = json::object();
  app->anon_key = api_key("anon", app->jwt_secret, previous.value("anon_key", json()));
  app->service_key = api_key("service_role", app->jwt_secret, previous.value("service_role_key", json()));

  orv::schema::Listener listener(db.conninfo, app->cache, app->pool.get());
  listener.start();

  // Network threads: one per core; handlers run on `threads` workers.
  boost::asio::io_context ioc(static_cast<int>(io_threads));
  orv::realtime::Config realtime_cfg{db.conninfo, app->jwt_secret, settings.realtime_limits};
  auto realtime = orv::realtime::Service::create(ioc, realtime_cfg);
  if (!realtime) spdlog::warn("realtime is not available in this build");
  app->realtime = realtime;

  orv::http::ServerOptions opts;
  opts.port = settings.port;
  opts.address = settings.listen_address;
  opts.worker_threads = threads;
  opts.auth_threads = settings.auth_threads;
  opts.lanes = lanes;
  opts.body_limit = std::max<std::size_t>(settings.upload_limit + 64 * 1024, 16 * 1024 * 1024);
  opts.allowed_origins = {};  // answered per origin; the page may be served from any local port
  orv::http::Server server(ioc, opts,
                           [app](orv::http::Request& req, const std::string& peer) {
                             return orv::http::route(*app, req, peer);
                           },
                           realtime,
                           // REST requests wait for the database on the network thread's
                           // reactor; ORVANTA_REST_ASYNC=0 sends every request to a worker.
                           !settings.rest_async
                               ? orv::http::AsyncHandler{}
                               : orv::http::AsyncHandler{[app](orv::http::Request& req, const std::string& peer,
                                                               boost::asio::any_io_executor workers) {
                                   return orv::rest::try_handle_async(*app, req, peer, std::move(workers));
                                 }});
  server.start();
  if (app->settings.public_url.empty())
    app->settings.public_url = "http://127.0.0.1:" + std::to_string(server.port());

  json keys = {{"url", app->settings.public_url}, {"anon_key", app->anon_key},
               {"service_role_key", app->service_key}};
  write_private(keys_path, keys.dump(2) + "\n");

  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int sig) {
    spdlog::info("signal {}: stopping", sig);
    server.stop();
    ioc.stop();
  });
  spdlog::info("orvanta-backend listening on {}", app->settings.public_url);

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < io_threads; ++i) pool.emplace_back([&] { ioc.run(); });
  ioc.run();

  // Stopping must end: a thread stuck on an unanswering database must not keep
  // a stopped service alive for ever. After the grace period the embedded
  // cluster is still stopped and the process ends.
  std::mutex stop_mu;
  std::condition_variable stop_cv;
  bool stopped = false;
  std::thread watchdog([&] {
    std::unique_lock lock(stop_mu);
    if (stop_cv.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; })) return;
    spdlog::error("stopping took longer than 20 s; ending the process");
    if (db.cluster) db.cluster->stop();
    std::_Exit(1);
  });

  for (auto& t : pool) t.join();
  server.join_workers();
  if (realtime) realtime->stop();
  listener.stop();
  app.reset();
  if (db.cluster) db.cluster->stop();
  {
    std::lock_guard lock(stop_mu);
    stopped = true;
  }
  stop_cv.notify_all();
  watchdog.join();
  spdlog::info("stopped");
  return 0;
}

std::string read_secret(const char* env, const std::string& prompt) {
  if (auto v = env_or(env); !v.empty()) return v;
  if (isatty(0)) std::cerr << prompt << ": " << std::flush;
  std::string line;
  std::getline(std::cin, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

int operator_add(const fs::path& dir, const std::string& url, const fs::path& sql_dir,
                 const std::string& email) {
  auto password = read_secret("ORVANTA_OPERATOR_PASSWORD", "Password");
  auto keyword = read_secret("ORVANTA_OPERATOR_KEYWORD", "Keyword");
  if (password.size() < 8 || keyword.size() < 4) {
    std::cerr << "the password needs at least 8 characters and the keyword at least 4\n";
    return 2;
  }
  prepare_data_dir(dir);
  auto db = open_database(dir, url);
  orv::db::Connection conn(db.conninfo);
  orv::db::migrate(conn, sql_dir);
  auto hash = orv::auth::hash_password(password);
  conn.exec("begin");
  auto r = conn.exec(
      "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data) "
      "values (lower($1), $2, now(), '{\"provider\":\"email\",\"providers\":[\"email\"]}') "
      "on conflict (lower(email)) do update set encrypted_password = excluded.encrypted_password, "
      "updated_at = now() returning id",
      {email, hash});
  std::string uid = PQgetvalue(r.get(), 0, 0);
  conn.exec(
      "insert into orv.operators (user_id, keyword_hash) values ($1, crypt($2, gen_salt('bf'))) "
      "on conflict (user_id) do update set keyword_hash = excluded.keyword_hash",
      {uid, keyword});
  conn.exec("commit");
  std::cout << json{{"user_id", uid}, {"email", email}}.dump() << "\n";
  return 0;
}

int seed_demo(const fs::path& dir, const std::string& url, const fs::path& sql_dir) {
  prepare_data_dir(dir);
  auto db = open_database(dir, url);
  orv::db::Connection conn(db.conninfo);
  orv::db::migrate(conn, sql_dir);
  auto r = conn.exec("select orv.seed_demo()::text");
  std::cout << orv::db::cell_or(r.get(), 0, 0, "null") << "\n";
  return 0;
}

}  // namespace

// Every REST answer is built in a buffer of tens or hundreds of KB. With the
// allocator's defaults such a buffer is mapped and unmapped for each request,
// or the heap is trimmed and grown again, and every page of it faults in
// anew: on a virtual machine that cost the service as much CPU as the rest
// of a read. Keeping that memory for reuse removes it. Settings given by
// GLIBC_TUNABLES still win.
void keep_freed_memory() {
  if (std::getenv("GLIBC_TUNABLES")) return;
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TOP_PAD, 4 * 1024 * 1024);
}

int main(int argc, char** argv) {
  keep_freed_memory();
  spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %v");
  CLI::App cli{"Orvanta backend service"};
  cli.require_subcommand(1);

  orv::Settings s;
  std::string data_dir, sql_dir, origins;
  int port = 8791;
  auto add_common = [&](CLI::App* c) {
    c->add_option("--data-dir", data_dir, "data folder (database, keys, files)")->required();
    c->add_option("--database-url", s.database_url, "use this PostgreSQL instead of the embedded one");
    c->add_option("--sql-dir", sql_dir, "folder of the migrations");
  };
  auto* serve_cmd = cli.add_subcommand("serve", "run the service");
  add_common(serve_cmd);
  serve_cmd->add_option("--port", port, "HTTP port (0: any free port)");
  serve_cmd->add_option("--public-url", s.public_url, "address clients use to reach the service");
  serve_cmd->add_option("--page-origins", origins, "comma-separated page origins");

  auto* op_cmd = cli.add_subcommand("operator", "platform operators");
  op_cmd->require_subcommand(1);
  auto* op_add = op_cmd->add_subcommand("add", "add or update an operator account");
  add_common(op_add);
  std::string email;
  op_add->add_option("--email", email, "the operator's e-mail")->required();

  auto* seed_cmd = cli.add_subcommand("seed", "fill the database");
  add_common(seed_cmd);
  bool demo = false;
  seed_cmd->add_flag("--demo", demo, "demonstration data")->required();

  CLI11_PARSE(cli, argc, argv);
  s.data_dir = fs::absolute(data_dir);
  s.sql_dir = sql_dir.empty() ? default_sql_dir() : fs::path(sql_dir);
  s.port = static_cast<unsigned short>(port);
  std::stringstream origin_list(origins);
  for (std::string origin; std::getline(origin_list, origin, ',');)
    if (!origin.empty()) s.page_origins.push_back(origin);
  try {
    orv::config::apply_environment(s, orv::config::process_environment(), std::thread::hardware_concurrency());
  } catch (const orv::config::BadSetting& e) {
    spdlog::error("{}", e.what());
    return 2;
  }

  try {
    if (*serve_cmd) return serve(s);
    if (*op_add) return operator_add(s.data_dir, s.database_url, s.sql_dir, email);
    if (*seed_cmd) return seed_demo(s.data_dir, s.database_url, s.sql_dir);
  } catch (const std::exception& e) {
    spdlog::error("{}", e.what());
    return 1;
  }
  return 0;
}
