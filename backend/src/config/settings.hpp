#pragma once
// The service's settings: one type, filled once at start from the command
// line and the ORVANTA_* environment variables, and handed to every part.
// A value that cannot be read stops the start with a message naming the
// variable, instead of an exception text from deep inside the parse.

#include "realtime/limits.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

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
  // REST requests wait for the database on the network thread that read
  // them; false sends every request to a worker (for comparing the two).
  bool rest_async = true;

  // Threads: request workers (and as many database connections), network
  // threads, and the network threads of their own that HTTP connections
  // get (0: HTTP on the shared ones).
  unsigned threads = 6;
  unsigned io_threads = 2;
  unsigned lanes = 2;
  // Threads of their own for sign-in, token refresh and session checks,
  // with connections of their own (two more than the threads).
  unsigned auth_threads = 4;
  std::string listen_address = "127.0.0.1";

  // What websocket clients may hold before they have proved anything.
  realtime::Limits realtime_limits;
};

namespace config {

// One variable's value, or nothing when it is unset or empty.
using Env = std::function<std::optional<std::string>(std::string_view name)>;
Env process_environment();

// A setting that cannot be read: what() names the variable and what it takes.
struct BadSetting : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Fills what the command line left open from the environment, and the
// defaults that follow from the machine (`cores` processor cores). Values
// set on the command line (database URL, page origins) win. Throws
// BadSetting.
void apply_environment(Settings& s, const Env& env, unsigned cores);

// Each variable apply_environment reads, for the documentation and its test.
const std::vector<std::string_view>& variable_names();

}  // namespace config
}  // namespace orv
