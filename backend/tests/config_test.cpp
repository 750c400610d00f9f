// Settings from the environment: each variable's default, a good value and
// bad values, whose refusal names the variable.
#include "config/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace orv;

namespace {

// Builds fresh Settings from a map that stands in for the process environment, so no test depends
// on the shell it runs in or on another test. Variables left out of the map keep their defaults,
// worked out for `cores` processors.
Settings from(std::map<std::string, std::string> vars, unsigned cores = 4) {
  Settings s;
  config::apply_environment(s, [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    // An empty value counts as unset here, so a case with "" would exercise the default rather
    // than a refusal.
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }, cores);
  return s;
}

TEST(Config, DefaultsFollowTheMachine) {
  auto s = from({}, 4);
  EXPECT_EQ(s.threads, 12u);
  EXPECT_EQ(s.io_threads, 4u);
  EXPECT_EQ(s.lanes, 4u);
  // The limit moves with the thread count: 12 threads give 6 here, and the table below expects 5
  // for 9 threads. Both fit half the threads, rounded up.
  EXPECT_EQ(s.rest_caller_limit, 6u);
  EXPECT_EQ(s.rest_pipe_depth, 3u);
  EXPECT_EQ(s.rest_max_answer, 16u * 1024 * 1024);
  EXPECT_EQ(s.auth_threads, 4u);
  EXPECT_EQ(s.listen_address, "127.0.0.1");
  EXPECT_TRUE(s.rest_async);
  EXPECT_TRUE(s.autoconfirm);
  EXPECT_TRUE(s.rest_aggregates);
  EXPECT_EQ(s.rest_schemas, std::vector<std::string>{"public"});
  EXPECT_EQ(s.rest_statement_timeout, std::chrono::milliseconds(8000));
  EXPECT_EQ(s.rest_caller_wait, std::chrono::milliseconds(2000));
  EXPECT_EQ(s.upload_limit, 10u * 1024 * 1024);
  EXPECT_EQ(s.default_origin, "http://orvanta.localhost:8790");
  // Byte sizes written out: 262144 is 256 KiB, and the inbound budget below, 67108864, is 64 MiB.
  EXPECT_EQ(s.realtime_limits.max_message_bytes, 262144u);
  EXPECT_EQ(s.realtime_limits.sockets_per_address, 64u);
  EXPECT_EQ(s.realtime_limits.inbound_budget_bytes, 67108864u);
  // a small machine still gets its floors
  auto one = from({}, 1);
  EXPECT_EQ(one.threads, 6u);
  EXPECT_EQ(one.io_threads, 2u);
  // Zero is what std::thread::hardware_concurrency returns when the count is unknown, so it must
  // give a working pool, the same 6 threads as one core.
  EXPECT_EQ(from({}, 0).threads, 6u);
}

// One variable set, what it changes (read back as text).
struct Good {
  const char* name;
  const char* value;
  // Returns text so that one table can hold numbers, switches, durations and strings. A row can
  // also join two fields to show that one variable moves both.
  std::function<std::string(const Settings&)> read;
  const char* expected;
};

TEST(Config, EachVariableSetsItsSetting) {
  // Switches go through std::to_string as integers, so false reads back as "0".
  auto n = [](auto v) { return std::to_string(v); };
  // Zero is not treated alike: both thread counts are raised to 1, while lanes, pipe depth, caller
  // limit and answer size keep it. The realtime sizes have floors, so 10 becomes 1024 and 5
  // becomes 1048576. A duration without a unit is milliseconds: "250" gives 250, "3s" gives 3000.
  // With no default origin set, the first page origin becomes it.
  const std::vector<Good> cases = {
      {"ORVANTA_THREADS", "9", [&](const Settings& s) { return n(s.threads) + "/" + n(s.rest_caller_limit); }, "9/5"},
      {"ORVANTA_THREADS", "0", [&](const Settings& s) { return n(s.threads); }, "1"},
      {"ORVANTA_IO_THREADS", "3", [&](const Settings& s) { return n(s.io_threads) + "/" + n(s.lanes); }, "3/3"},
      {"ORVANTA_HTTP_LANES", "0", [&](const Settings& s) { return n(s.lanes); }, "0"},
      {"ORVANTA_REST_PIPE_DEPTH", "0", [&](const Settings& s) { return n(s.rest_pipe_depth); }, "0"},
      {"ORVANTA_REST_CALLER_LIMIT", "0", [&](const Settings& s) { return n(s.rest_caller_limit); }, "0"},
      {"ORVANTA_REST_MAX_ANSWER", "0", [&](const Settings& s) { return n(s.rest_max_answer); }, "0"},
      {"ORVANTA_AUTH_THREADS", "0", [&](const Settings& s) { return n(s.auth_threads); }, "1"},
      {"ORVANTA_REST_STATEMENT_TIMEOUT", "1500ms", [&](const Settings& s) { return n(s.rest_statement_timeout.count()); }, "1500"},
      {"ORVANTA_REST_STATEMENT_TIMEOUT", "3s", [&](const Settings& s) { return n(s.rest_statement_timeout.count()); }, "3000"},
      {"ORVANTA_REST_CALLER_WAIT", "250", [&](const Settings& s) { return n(s.rest_caller_wait.count()); }, "250"},
      {"ORVANTA_REST_ASYNC", "0", [&](const Settings& s) { return n(s.rest_async); }, "0"},
      {"ORVANTA_REST_AGGREGATES", "off", [&](const Settings& s) { return n(s.rest_aggregates); }, "0"},
      {"ORVANTA_MAILER_AUTOCONFIRM", "false", [&](const Settings& s) { return n(s.autoconfirm); }, "0"},
      {"ORVANTA_UPLOAD_LIMIT", "2048", [&](const Settings& s) { return n(s.upload_limit); }, "2048"},
      {"ORVANTA_REST_SCHEMAS", "api,public", [&](const Settings& s) { return s.rest_schemas[0] + "," + s.rest_schemas[1]; }, "api,public"},
      {"ORVANTA_LISTEN_ADDRESS", "0.0.0.0", [&](const Settings& s) { return s.listen_address; }, "0.0.0.0"},
      {"ORVANTA_PAGE_ORIGINS", "http://a.localhost:1,http://b.localhost:2", [&](const Settings& s) { return n(s.page_origins.size()) + " " + s.default_origin; }, "2 http://a.localhost:1"},
      {"ORVANTA_DEFAULT_ORIGIN", "http://c.localhost:3", [&](const Settings& s) { return s.default_origin; }, "http://c.localhost:3"},
      {"ORVANTA_DATABASE_URL", "postgresql:///x", [&](const Settings& s) { return s.database_url; }, "postgresql:///x"},
      {"ORVANTA_SMTP_URL", "smtp://mail:587", [&](const Settings& s) { return s.smtp_url; }, "smtp://mail:587"},
      {"ORVANTA_REALTIME_MAX_MESSAGE", "10", [&](const Settings& s) { return n(s.realtime_limits.max_message_bytes); }, "1024"},
      {"ORVANTA_REALTIME_SOCKETS_PER_ADDRESS", "8", [&](const Settings& s) { return n(s.realtime_limits.sockets_per_address); }, "8"},
      {"ORVANTA_REALTIME_INBOUND_BUDGET", "5", [&](const Settings& s) { return n(s.realtime_limits.inbound_budget_bytes); }, "1048576"},
  };
  // A set, because several variables have more than one row. Comparing it with variable_names()
  // makes a newly added variable fail this test until it gets a row.
  std::set<std::string> covered;
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each row starts from new Settings with a single variable set, so rows cannot influence each
    // other and their order is free.
    EXPECT_EQ(c.read(from({{c.name, c.value}})), c.expected);
    covered.insert(c.name);
  }
  // every variable the settings read has a case here
  for (auto name : config::variable_names()) EXPECT_TRUE(covered.count(std::string(name))) << name;
}

TEST(Config, BadValuesStopTheStartNamingTheVariable) {
  // Numbers must be valid to the last character: "8x", "16MB" and "1e3" are refused despite their
  // leading digits. The caller limit accepts 0 above but not -1. One unacceptable schema spoils
  // the whole list, as "public,auth" shows.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ORVANTA_THREADS", "many"},          {"ORVANTA_THREADS", "8x"},
      {"ORVANTA_IO_THREADS", "-2"},         {"ORVANTA_HTTP_LANES", "two"},
      {"ORVANTA_REST_PIPE_DEPTH", "3.5"},   {"ORVANTA_REST_CALLER_LIMIT", "-1"},
      {"ORVANTA_UPLOAD_LIMIT", "-1"},       {"ORVANTA_REST_MAX_ANSWER", "16MB"}, {"ORVANTA_AUTH_THREADS", "four"},       {"ORVANTA_UPLOAD_LIMIT", "10MB"},
      {"ORVANTA_REST_STATEMENT_TIMEOUT", "8 minutes"}, {"ORVANTA_REST_CALLER_WAIT", "-5s"},
      {"ORVANTA_REST_ASYNC", "maybe"},      {"ORVANTA_REST_AGGREGATES", "disabled"},
      {"ORVANTA_MAILER_AUTOCONFIRM", "nope"}, {"ORVANTA_REST_SCHEMAS", "public,auth"},
      {"ORVANTA_REST_SCHEMAS", "Public"},   {"ORVANTA_REALTIME_MAX_MESSAGE", "big"},
      {"ORVANTA_REALTIME_SOCKETS_PER_ADDRESS", "1e3"}, {"ORVANTA_REALTIME_INBOUND_BUDGET", "64M"},
  };
  for (auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    try {
      from({{name, value}});
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const config::BadSetting& e) {
      // Searching backwards from position 0 can match only at the very start, so the result is 0
      // when the message begins with the name and a colon, and npos otherwise.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(name) + ":", 0), 0u) << e.what();
    }
  }
}

TEST(Config, TheCommandLineWins) {
  Settings s;
  // These fields stand for flags already parsed. They must be filled before apply_environment
  // runs, since it tells from their contents that the environment may not replace them.
  s.database_url = "postgresql:///flag";
  s.page_origins = {"http://flag.localhost:1"};
  config::apply_environment(s, [](std::string_view name) -> std::optional<std::string> {
    if (name == "ORVANTA_DATABASE_URL") return "postgresql:///env";
    if (name == "ORVANTA_PAGE_ORIGINS") return "http://env.localhost:2";
    return std::nullopt;
  }, 2);
  EXPECT_EQ(s.database_url, "postgresql:///flag");
  EXPECT_EQ(s.page_origins, std::vector<std::string>{"http://flag.localhost:1"});
  // The default origin was not set by a flag, yet it follows the page origins that won, not the
  // list from the environment.
  EXPECT_EQ(s.default_origin, "http://flag.localhost:1");
}

}  // namespace
