/*
 * Turns the JSON payload of a channel join into a JoinConfig and decides later which row changes
 * its subscriptions match. parse_join reads the options, giving wrongly typed fields their
 * defaults, and builds one ChangeBinding per subscription object, with parse_filter supplying its
 * conditions and binding_id its id. A bad filter or event name does not fail the join: the binding
 * is kept with its error text, and matches then refuses all changes for it.
 */
#include "realtime/channel_config.hpp"

#include "realtime/access.hpp"

#include <cctype>

namespace orv::realtime {

using nlohmann::json;

namespace {

// A shape test, not validation: it decides only whether equal_text may ignore case.
bool is_uuid_like(const std::string& s) { return s.size() == 36 && s[8] == '-' && s[13] == '-'; }

// The cell as the text a filter value is compared with.
std::optional<std::string> cell_text(const json& row, const std::string& column) {
  auto it = row.find(column);
  // A missing column is not the same as a null one. Missing makes matches refuse the row, even for
  // neq; null becomes the text "null", so `eq.null` finds it and `neq.5` lets it through.
  if (it == row.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_null()) return std::string("null");
  if (it->is_boolean()) return std::string(it->get<bool>() ? "true" : "false");
  // Numbers are compared by their JSON text: a cell of 5 equals the filter value 5, but a cell of
  // 5.0 does not.
  return it->dump();
}

bool equal_text(const std::string& cell, const std::string& value) {
  if (cell == value) return true;
  return is_uuid_like(cell) && is_uuid_like(value) && lower(cell) == lower(value);
}

// Splits on commas outside double quotes and parentheses.
std::vector<std::string> split_top(const std::string& s) {
  // For example `a=eq.1,b=in.(2,3)` gives `a=eq.1` and `b=in.(2,3)`. Quotes stay in the parts for
  // unquote to remove, and an empty string gives one empty part.
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (c == ',' && !quoted && depth == 0) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string unquote(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

std::uint64_t binding_id(const std::string& event, const std::string& schema,
                       const std::string& table, const std::optional<std::string>& filter) {
  // Stable across sockets and processes, so one serialised change serves
  // every subscriber with the same subscription.
  std::string key = event + '\x1f' + schema + '\x1f' + table + '\x1f' + filter.value_or("");
  // The \x1f between the fields keeps "ab"+"c" apart from "a"+"bc". An absent filter and an empty
  // one hash alike. Unsigned overflow in the multiplication wraps, as the hash needs.
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h % 100000000ull;
}

// Client input: a field of the wrong type counts as absent.
bool flag(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}
std::string text(const json& o, const char* key, const char* fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}
// Returns a reference into `o`, or to one shared null when the key is absent, so the caller's type
// check covers both cases. `o` must outlive the result.
const json& member(const json& o, const char* key) {
  static const json kNull;
  auto it = o.find(key);
  return it == o.end() ? kNull : *it;
}

}  // namespace

std::vector<Condition> parse_filter(const std::string& filter, std::string* error) {
  std::vector<Condition> out;
  for (const auto& part : split_top(filter)) {
    auto eq = part.find('=');
    // The search starts at the '=' so that a dot in the column name is not taken for the end of
    // the operator. `a.b=eq.1.5` gives column `a.b`, operator `eq` and value `1.5`.
    auto dot = part.find('.', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || eq == 0 || dot == std::string::npos) {
      if (error) *error = "invalid filter: " + filter;
      // One bad part discards the conditions already parsed. An empty list would match any row, so
      // a caller must look at the error text, as matches does first.
      return {};
    }
    Condition c;
    c.column = part.substr(0, eq);
    c.op = part.substr(eq + 1, dot - eq - 1);
    std::string value = part.substr(dot + 1);
    if (c.op == "eq" || c.op == "neq") {
      c.values.push_back(unquote(value));
    } else if (c.op == "in" && value.size() >= 2 && value.front() == '(' && value.back() == ')') {
      // The outer parentheses go first, which puts the list's own commas at depth zero:
      // `(2,"a,b")` becomes `2` and `a,b`.
      for (auto& v : split_top(value.substr(1, value.size() - 2))) c.values.push_back(unquote(v));
    } else {
      if (error) *error = "unsupported filter: " + filter;
      return {};
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool ChangeBinding::matches(const std::string& change_schema, const std::string& change_table,
                            const std::string& type, const json& row) const {
  if (!error.empty()) return false;
  if (kind != "*" && kind != type) return false;
  if (schema != "*" && schema != change_schema) return false;
  if (!table.empty() && table != "*" && table != change_table) return false;
  for (const auto& c : conditions) {
    auto cell = cell_text(row, c.column);
    if (!cell) return false;
    bool any = false;
    for (const auto& v : c.values) any = any || equal_text(*cell, v);
    // For eq and in, a row with no equal value is refused; for neq, one with an equal value is.
    // With `neq.5` and a cell of 5, `any` is true, both sides are true and the row is refused.
    if ((c.op == "neq") == any) return false;
  }
  return true;
}

json ChangeBinding::reply() const {
  json r = {{"id", id}, {"event", event}, {"schema", schema}};
  if (!table.empty()) r["table"] = table;
  if (filter) r["filter"] = *filter;
  return r;
}

JoinConfig parse_join(const json& payload) {
  JoinConfig cfg;
  if (!payload.is_object()) return cfg;
  if (auto t = payload.find("access_token"); t != payload.end() && t->is_string())
    cfg.access_token = t->get<std::string>();
  const json& config = member(payload, "config");
  if (!config.is_object()) return cfg;
  const json& broadcast = member(config, "broadcast");
  if (broadcast.is_object()) {
    cfg.broadcast_self = flag(broadcast, "self");
    cfg.broadcast_ack = flag(broadcast, "ack");
  }
  const json& presence = member(config, "presence");
  if (presence.is_object()) {
    cfg.presence_key = text(presence, "key", "");
    cfg.presence_enabled = flag(presence, "enabled");
  }
  cfg.is_private = flag(config, "private");
  const json& changes = member(config, "postgres_changes");
  if (changes.is_array()) {
    for (const auto& c : changes) {
      if (!c.is_object()) continue;
      ChangeBinding b;
      b.event = text(c, "event", "*");
      // `event` keeps the client's spelling for the reply while `kind` is upper-cased for
      // matching: "insert" is echoed as sent but compared as INSERT.
      b.kind = b.event;
      for (auto& ch : b.kind) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      b.schema = text(c, "schema", "public");
      if (auto t = c.find("table"); t != c.end() && t->is_string()) b.table = t->get<std::string>();
      if (auto f = c.find("filter"); f != c.end() && f->is_string()) {
        b.filter = f->get<std::string>();
        // An empty filter is skipped because parse_filter would reject it; without conditions the
        // binding takes all rows of its table.
        if (!b.filter->empty()) b.conditions = parse_filter(*b.filter, &b.error);
      }
      if (b.kind != "*" && b.kind != "INSERT" && b.kind != "UPDATE" && b.kind != "DELETE")
        b.error = "unknown event: " + b.event;
      // Hashing `kind` rather than `event` gives "insert" and "INSERT" the same id.
      b.id = binding_id(b.kind, b.schema, b.table, b.filter);
      cfg.changes.push_back(std::move(b));
    }
  }
  return cfg;
}

}  // namespace orv::realtime
