#pragma once
// What a client asks for when it joins a channel: broadcast options, the
// presence key and its row-change subscriptions.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::realtime {

// One "column=op.value" condition of a row-change subscription.
struct Condition {
  std::string column;
  std::string op;                   // eq, neq, in
  std::vector<std::string> values;  // one value, or the list of `in`
};

struct ChangeBinding {
  std::uint64_t id = 0;  // stable per (event, schema, table, filter)
  std::string event;     // as the client wrote it, echoed in the reply
  std::string kind;      // "*", "INSERT", "UPDATE" or "DELETE"
  std::string schema;  // "public" (or "*")
  std::string table;   // empty or "*": every table of the schema
  std::optional<std::string> filter;  // as the client sent it, echoed in the reply
  std::vector<Condition> conditions;
  std::string error;   // why this subscription can never match (bad filter)

  // Does a change of `table` with `type` whose row is `row` match?
  bool matches(const std::string& schema, const std::string& table, const std::string& type,
               const nlohmann::json& row) const;
  nlohmann::json reply() const;
};

struct JoinConfig {
  bool broadcast_self = false;
  bool broadcast_ack = false;
  bool presence_enabled = false;
  std::string presence_key;
  bool is_private = false;
  std::vector<ChangeBinding> changes;
  std::optional<std::string> access_token;
};

JoinConfig parse_join(const nlohmann::json& payload);

// Parses "col=eq.value" conditions joined by commas; error text when invalid.
std::vector<Condition> parse_filter(const std::string& filter, std::string* error);

}  // namespace orv::realtime
