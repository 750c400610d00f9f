/*
 * Turns environment variables into the fields of Settings and works out the defaults that depend
 * on the number of cores. apply_environment asks an Env function for each variable by name, so it
 * can run on a made-up environment as well as on the process's own. Small readers turn the text
 * into a number, duration, flag or list; the first three give nothing for an unset variable, which
 * leaves the earlier value standing, and throw BadSetting for text they cannot read. Some defaults
 * build on settings read before them, so the order of the steps matters.
 */
#include "config/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace orv::config {

namespace {

// Kept by hand: a variable newly read in apply_environment must be added here too, or
// variable_names will not report it.
constexpr std::string_view kNames[] = {
    "ORVANTA_DATABASE_URL", "ORVANTA_PAGE_ORIGINS", "ORVANTA_DEFAULT_ORIGIN", "ORVANTA_SMTP_URL",
    "ORVANTA_MAILER_AUTOCONFIRM", "ORVANTA_UPLOAD_LIMIT", "ORVANTA_REST_SCHEMAS",
    "ORVANTA_REST_AGGREGATES", "ORVANTA_REST_STATEMENT_TIMEOUT", "ORVANTA_REST_CALLER_WAIT",
    "ORVANTA_REST_CALLER_LIMIT", "ORVANTA_REST_PIPE_DEPTH", "ORVANTA_REST_MAX_ANSWER", "ORVANTA_AUTH_THREADS", "ORVANTA_REST_ASYNC", "ORVANTA_THREADS",
    "ORVANTA_IO_THREADS", "ORVANTA_HTTP_LANES", "ORVANTA_LISTEN_ADDRESS",
    "ORVANTA_REALTIME_MAX_MESSAGE", "ORVANTA_REALTIME_SOCKETS_PER_ADDRESS",
    "ORVANTA_REALTIME_INBOUND_BUDGET",
};

// Being noreturn lets flag end on a call to it without a return value.
[[noreturn]] void bad(std::string_view name, const std::string& value, std::string_view expected) {
  throw BadSetting(std::string(name) + ": expected " + std::string(expected) + ", got '" + value + "'");
}

// A whole number of at least zero, all of the text.
std::optional<unsigned long long> count(const Env& env, std::string_view name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // from_chars takes no sign or leading space for an unsigned number and reports overflow through
  // ec. "12x" parses as 12 but stops before the x, which the end check refuses.
  if (ec != std::errc() || end != v->data() + v->size()) bad(name, *v, "a whole number of 0 or more");
  return n;
}

// "8s", "1500ms" or a plain number of milliseconds.
std::optional<std::chrono::milliseconds> duration(const Env& env, std::string_view name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  long long n = -1;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  std::string_view unit(end, v->data() + v->size() - end);
  // What follows the digits is the unit, matched exactly: "8s" gives 8 and "s", so 8000 ms, while
  // "1.5s" leaves ".5s" and is refused.
  if (ec != std::errc() || n < 0 || (unit != "" && unit != "ms" && unit != "s"))
    bad(name, *v, "a duration such as 8s or 1500ms");
  return std::chrono::milliseconds(unit == "s" ? n * 1000 : n);
}

std::optional<bool> flag(const Env& env, std::string_view name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  std::string s = *v;
  // The unsigned char parameter matters, as tolower is undefined for negative values. Only the
  // copy is lowered, so an error shows the text as it was written.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s == "true" || s == "on" || s == "1" || s == "yes") return true;
  if (s == "false" || s == "off" || s == "0" || s == "no") return false;
  bad(name, *v, "true or false (on/off, 1/0)");
}

// Empty items are dropped but spaces are kept: "a,,b," gives a and b, while "a, b" gives a and "
// b".
std::vector<std::string> list(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// Raises a value that is too small instead of refusing it. T follows the type of the floor unless
// it is named in the call.
template <typename T>
T at_least(unsigned long long v, T floor) {
  return static_cast<T>(std::max<unsigned long long>(v, floor));
}

}  // namespace

Env process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The copy into a string supplies the terminating zero getenv needs, which a string_view does
    // not promise. An empty variable counts as unset, so defaults apply to it.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
}

const std::vector<std::string_view>& variable_names() {
  static const std::vector<std::string_view> names(std::begin(kNames), std::end(kNames));
  return names;
}

// A database URL or list of page origins already present is kept. The default origin comes after
// the page origins because it falls back to the first of them.
void apply_environment(Settings& s, const Env& env, unsigned cores) {
  if (s.database_url.empty()) s.database_url = env("ORVANTA_DATABASE_URL").value_or("");
  if (s.page_origins.empty()) s.page_origins = list(env("ORVANTA_PAGE_ORIGINS").value_or(""));
  s.default_origin = env("ORVANTA_DEFAULT_ORIGIN")
                         .value_or(s.page_origins.empty() ? "http://orvanta.localhost:8790" : s.page_origins.front());
  s.smtp_url = env("ORVANTA_SMTP_URL").value_or("");
  if (auto v = flag(env, "ORVANTA_MAILER_AUTOCONFIRM")) s.autoconfirm = *v;
  if (auto v = count(env, "ORVANTA_UPLOAD_LIMIT")) s.upload_limit = *v;

  // Schema names become SQL identifiers: only plain lower-case names. The
  // service's own schemas hold sessions, keys and internal rules; they are
  // never served to callers, whatever the setting says.
  if (auto v = env("ORVANTA_REST_SCHEMAS")) {
    // regex_match must cover the whole name, so "auth" is refused but "auth_extra" is not. The
    // plain pattern allows 63 characters, PostgreSQL's usual limit for an identifier.
    static const std::regex plain("[a-z_][a-z0-9_]{0,62}");
    static const std::regex internal("auth|orv|storage|realtime|information_schema|pg_.*");
    auto schemas = list(*v);
    for (auto& name : schemas)
      if (!std::regex_match(name, plain) || std::regex_match(name, internal))
        throw BadSetting("ORVANTA_REST_SCHEMAS: '" + name +
                         "' cannot be exposed (plain names of the owner's own schemas only)");
    // A value of nothing but commas leaves the default schemas in place.
    if (!schemas.empty()) s.rest_schemas = schemas;
  }
  if (auto v = flag(env, "ORVANTA_REST_AGGREGATES")) s.rest_aggregates = *v;
  if (auto v = duration(env, "ORVANTA_REST_STATEMENT_TIMEOUT")) s.rest_statement_timeout = *v;
  if (auto v = duration(env, "ORVANTA_REST_CALLER_WAIT")) s.rest_caller_wait = *v;
  if (auto v = flag(env, "ORVANTA_REST_ASYNC")) s.rest_async = *v;

  // Workers (and database connections) at least 6, three per core; network
  // threads one per core, at least 2; HTTP lanes as many as network threads.
  s.threads = std::max(6u, 3 * cores);
  // Replaces the figure derived from the cores: 4 cores give 12, and a setting of 0 becomes 1.
  // With cores at 0 the default is still 6.
  if (auto v = count(env, "ORVANTA_THREADS")) s.threads = at_least(*v, 1u);
  s.io_threads = std::max(2u, cores);
  if (auto v = count(env, "ORVANTA_IO_THREADS")) s.io_threads = at_least(*v, 1u);
  s.lanes = s.io_threads;
  // Zero is let through here, unlike for the thread counts, because it means HTTP runs on the
  // shared network threads.
  if (auto v = count(env, "ORVANTA_HTTP_LANES")) s.lanes = static_cast<unsigned>(*v);
  s.listen_address = env("ORVANTA_LISTEN_ADDRESS").value_or("127.0.0.1");
  if (auto v = count(env, "ORVANTA_REST_PIPE_DEPTH")) s.rest_pipe_depth = *v;
  // One caller may hold half the connections; the rest stay for the others.
  s.rest_caller_limit = (s.threads + 1) / 2;
  // The default is halved rounding up, from the final thread count: 12 threads give 6, and 1 gives
  // 1, where rounding down would give 0, which means no limit. An explicit 0 does lift the limit.
  if (auto v = count(env, "ORVANTA_REST_CALLER_LIMIT")) s.rest_caller_limit = *v;
  if (auto v = count(env, "ORVANTA_REST_MAX_ANSWER")) s.rest_max_answer = *v;
  if (auto v = count(env, "ORVANTA_AUTH_THREADS")) s.auth_threads = at_least(*v, 1u);

  // The realtime limits have floors too: a message size of 100 becomes 1024. The type is named
  // because the plain literals would otherwise make T an int.
  if (auto v = count(env, "ORVANTA_REALTIME_MAX_MESSAGE"))
    s.realtime_limits.max_message_bytes = at_least<std::size_t>(*v, 1024);
  if (auto v = count(env, "ORVANTA_REALTIME_SOCKETS_PER_ADDRESS"))
    s.realtime_limits.sockets_per_address = at_least<std::size_t>(*v, 1);
  if (auto v = count(env, "ORVANTA_REALTIME_INBOUND_BUDGET"))
    s.realtime_limits.inbound_budget_bytes = at_least<std::size_t>(*v, 1024 * 1024);
}

}  // namespace orv::config
