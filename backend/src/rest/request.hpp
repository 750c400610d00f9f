#pragma once
// The request stage: a REST request in typed form, from the HTTP request
// (path, query string, Prefer, Accept, Range and profile headers, body).
// Knows nothing about the database.

#include "http/types.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::rest {

// A column reference, optionally into its JSON value (col->a->>b).
struct Field {
  std::string name;
  std::vector<std::pair<bool, std::string>> path;  // (is ->>, key)
};

struct Embed;

struct SelectItem {
  bool star = false;
  Field field;
  std::string alias;
  std::string cast;
  // count | sum | avg | min | max: `qty.sum()`, `count()` (no field). The
  // other plain columns of the same list group the rows.
  std::string aggregate;
  std::string field_cast;  // the field's cast before it is aggregated
  std::shared_ptr<Embed> embed;  // set for an embedded relation
};

struct Embed {
  std::string relation;  // table, foreign key or column name
  std::string alias;
  std::string hint;      // foreign key name or column after '!'
  bool inner = false;
  // `...relation(cols)`: the columns join the parent's own (to-one only).
  bool spread = false;
  // `relation()`: no key in the answer; the embedding only filters.
  bool empty = false;
  std::vector<SelectItem> select;
};

struct Filter {
  Field field;
  bool negate = false;
  std::string op;        // eq, neq, gt, ..., in, is, fts, ...
  std::string modifier;  // any/all for like(any), or the fts configuration
  std::string value;
  std::vector<std::string> list;  // for in
};

struct Logic;
using Condition = std::variant<Filter, std::shared_ptr<Logic>>;

struct Logic {
  bool is_or = false;
  bool negate = false;
  std::vector<Condition> items;
};

struct OrderTerm {
  Field field;
  bool desc = false;
  std::optional<bool> nulls_first;
};

// Per embedding path ("" is the root resource, "a.b" is b inside a).
struct Scope {
  std::vector<Condition> conditions;
  std::vector<OrderTerm> order;
  std::optional<long long> limit, offset;
};

struct Preferences {
  std::string return_ = "";  // representation | minimal | headers-only | ""
  std::string count;         // exact | planned | estimated | ""
  std::string resolution;    // merge-duplicates | ignore-duplicates | ""
  bool missing_default = false;
  bool rollback = false;
  // handling=strict: a preference this service does not know is refused
  // instead of ignored, and max-affected bounds a write.
  bool strict = false;
  std::optional<long long> max_affected;
  std::vector<std::string> unknown;  // as written, in order
  std::vector<std::string> applied;  // echoed in Preference-Applied
};

// The media types an answer can take. The request names one with Accept;
// anything else is refused with 406.
enum class MediaType { json, object, csv };

struct Query {
  std::vector<SelectItem> select;  // empty means *
  bool select_given = false;
  std::map<std::string, Scope> scopes;
  std::optional<std::vector<std::string>> columns;
  std::vector<std::string> on_conflict;
  // Parameters that are not part of the query grammar (arguments of a GET
  // procedure call).
  std::vector<std::pair<std::string, std::string>> extra;
};

struct ParseError {
  std::string message;
  std::string details;
};

// Throw ApiError (PGRST100) on malformed input.
std::vector<SelectItem> parse_select(std::string_view text);
Filter parse_filter(Field field, std::string_view expr);  // "eq.5", "not.in.(1,2)"
Logic parse_logic(std::string_view text, bool is_or, bool negate);  // "(a.eq.1,b.gt.2)"
std::vector<OrderTerm> parse_order(std::string_view text);
Field parse_field(std::string_view text);

// The deepest embedding a select may ask for: `a(b(c(*)))` is three levels.
// Each level multiplies the rows the database builds in one statement.
inline constexpr int kMaxEmbedDepth = 3;

// The spelling of a cast the select list may use: a PostgreSQL type name
// from a fixed list (case-insensitive, optionally with `[]`), in the form it
// is written into SQL; nothing when the name is not on the list. Casts are
// the one place where request text becomes SQL text, so only whole known
// names pass.
std::optional<std::string> known_cast(std::string_view type);
std::vector<std::string> split_top(std::string_view text, char sep);
std::string unquote(std::string_view v);

// `params` as decoded pairs in their order. With `rpc_args` the names of a
// procedure's arguments (for GET calls) are kept apart in `extra`.
Query parse_query(const std::vector<std::pair<std::string, std::string>>& params,
                  const std::vector<std::string>* rpc_args = nullptr);
Preferences parse_prefer(std::string_view header);

// The media type an Accept header is answered with: the first of its types
// this service serves (q=0 excluded). Throws PGRST107 when none is.
MediaType parse_accept(std::string_view header);

// What a request asks to do with its resource.
enum class Action { read, insert, update, remove, call };

// A whole REST request in typed form: the resource, the action, the query,
// the preferences and the payload, with every header that shapes the answer
// already read.
struct ApiRequest {
  Action action = Action::read;
  std::string resource;  // table or view, or the procedure after rpc/
  Query query;
  Preferences prefs;
  // Accept asks for one object instead of an array.
  bool singular = false;
  MediaType media = MediaType::json;
  // A write: inserts, updates, deletes and procedures called with POST run
  // in a transaction the answer may still roll back.
  bool mutation = false;
  // A table write reads its rows back (Prefer: return=representation).
  bool representation = true;
  // Insert: the posted JSON; update: the changes; call: the arguments.
  nlohmann::json payload = nlohmann::json::object();
  // The query string's offset, where Content-Range starts counting.
  long long range_start = 0;
  // Whether aggregates in the select list are served (a setting).
  bool aggregates = true;
  // The schema the request reads or writes (Accept-Profile for reads,
  // Content-Profile for writes), one of the exposed ones.
  std::string schema = "public";
};

// The names of a procedure's arguments, for GET calls whose arguments come
// as query parameters. Handed in, so this stage needs no database.
using ArgumentNames = std::function<std::vector<std::string>(const std::string& procedure)>;

// `path` below /rest/v1/ and the raw query string. Throws ApiError for what
// the request itself gets wrong: profile, path, method, query grammar,
// payload that is not JSON.
ApiRequest parse_request(const http::Request& req, const std::string& path, const std::string& query,
                         const ArgumentNames& argument_names,
                         const std::vector<std::string>& exposed = {"public"});

// The schema a request names: Accept-Profile for GET and HEAD,
// Content-Profile for the rest, else the first exposed schema. A schema not
// exposed is refused with PGRST106.
std::string request_schema(const http::Request& req, const std::vector<std::string>& exposed);

// "Range: 0-9" (or "items=0-9") as the root's offset and limit, where the
// query string sets none.
void apply_range(std::string_view range, Query& q);

}  // namespace orv::rest
