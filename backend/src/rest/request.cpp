/*
 * Turns an HTTP request into a typed ApiRequest, working on text alone and throwing an ApiError
 * for input it cannot read. parse_request drives the rest: it settles the schema, reads the Prefer
 * and Accept headers, then parses the URL parameters and, for writes and POST calls, the JSON
 * body. The select, filter, logic and order grammars share split_top, which cuts a list only
 * outside quotes and parentheses, and unquote, which strips the quotes from a finished piece.
 * Nested embeddings and logic groups are read by recursive functions that carry a depth and stop
 * at a limit. The Range header is applied after the parameters, since it only fills an offset or
 * limit they left open.
 */
#include "rest/request.hpp"

#include "error/error.hpp"
#include "http/router.hpp"
#include "util/json_input.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace orv::rest {

namespace {

// Syntax errors raised through here share the code PGRST100. Empty details become a JSON null
// rather than an empty string.
[[noreturn]] void bad(const std::string& message, const std::string& details = {}) {
  throw ApiError("PGRST100", message, details.empty() ? nlohmann::json() : nlohmann::json(details));
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Strips spaces and tabs only. The result is a view into the caller's text, so that text has to
// outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Bare operator names. parse_filter takes off "not." and a modifier such as "(any)" before it
// looks here.
const std::set<std::string, std::less<>> kOperators = {
    "eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match", "imatch", "is", "isdistinct",
    "in", "cs", "cd", "ov", "sl", "sr", "nxr", "nxl", "adj", "fts", "plfts", "phfts", "wfts"};

// Bounds the recursion of parse_logic_depth. The outermost group has depth 0 and the test is depth
// > 16, so 17 nested groups pass and an 18th throws.
constexpr int kMaxDepth = 16;

// Type names a select may cast to. Multi-word names are whole entries: the
// request cannot assemble them from parts.
const std::set<std::string, std::less<>> kCastTypes = {
    "bigint", "bit", "bool", "boolean", "bpchar", "bytea", "char", "character",
    "character varying", "cidr", "citext", "date", "daterange", "decimal", "double precision",
    "float4", "float8", "inet", "int", "int2", "int4", "int4range", "int8", "int8range",
    "integer", "interval", "json", "jsonb", "macaddr", "money", "name", "numeric", "numrange",
    "oid", "real", "smallint", "text", "time", "time with time zone",
    "time without time zone", "timestamp", "timestamp with time zone",
    "timestamp without time zone", "timestamptz", "timetz", "tsquery", "tsrange", "tstzrange",
    "tsvector", "uuid", "varbit", "varchar", "xml"};

}  // namespace

// Gives back the entry from kCastTypes, plus "[]" for an array, instead of the request's own text:
// " INT4[] " becomes "int4[]". Callers must turn nullopt into an error and not pass the raw type
// on.
std::optional<std::string> known_cast(std::string_view type) {
  std::string t(trim(type));
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string suffix;
  // Takes off one pair of brackets only, so "int4[][]" is looked up as "int4[]" and is refused.
  if (t.size() > 2 && t.substr(t.size() - 2) == "[]") {
    suffix = "[]";
    t.resize(t.size() - 2);
  }
  auto it = kCastTypes.find(t);
  if (it == kCastTypes.end()) return std::nullopt;
  return *it + suffix;
}

// Splits at sep where it stands outside quotes and parentheses: "id,items(a,b)" at ',' gives "id"
// and "items(a,b)". Quotes and backslashes stay in the pieces, so a piece can be split again or
// given to unquote later. The result has at least one piece; empty text gives one empty string,
// which callers have to expect.
std::vector<std::string> split_top(std::string_view text, char sep) {
  std::vector<std::string> out;
  int depth = 0;
  bool quoted = false;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A backslash inside quotes takes the next character with it, so an escaped quote does not
      // end the quoted run.
      if (c == '\\' && i + 1 < text.size()) {
        cur.push_back(c);
        cur.push_back(text[++i]);
        continue;
      }
      if (c == '"') quoted = false;
      cur.push_back(c);
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') depth++;
    else if (c == ')') depth--;
    // Checked at each character, because a text like ")(" comes back to depth zero at its end and
    // would pass the final check.
    if (depth < 0) bad("Unbalanced parentheses", std::string(text));
    if (c == sep && depth == 0) {
      out.push_back(std::move(cur));
      // A moved-from string has unspecified contents, so it is cleared before the next piece is
      // built.
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (quoted || depth != 0) bad("Unbalanced quotes or parentheses", std::string(text));
  out.push_back(std::move(cur));
  return out;
}

// Removes the outer quotes and resolves backslash escapes; text without a quote at both ends comes
// back unchanged.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The bound keeps the closing quote out of reach: a backslash right before it has nothing to
      // escape and is copied as it is.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

// Reads a column with an optional JSON path. "data->a->>b" gives the name data and the steps
// (false, a) and (true, b), where the flag marks the "->>" arrow.
Field parse_field(std::string_view text) {
  Field f;
  text = trim(text);
  auto arrow = text.find("->");
  f.name = unquote(text.substr(0, arrow));
  if (f.name.empty()) bad("Empty column name");
  // Each round reads one key, which runs from its arrow to the next one. Finding the next arrow
  // first also sets up the loop's end, as npos means the key reaches the end of the text.
  while (arrow != std::string_view::npos) {
    bool text_arrow = text.substr(arrow, 3) == "->>";
    auto start = arrow + (text_arrow ? 3 : 2);
    arrow = text.find("->", start);
    auto key = text.substr(start, arrow == std::string_view::npos ? std::string_view::npos : arrow - start);
    if (key.empty()) bad("Empty JSON key", std::string(text));
    f.path.emplace_back(text_arrow, unquote(key));
  }
  return f;
}

// Declared ahead because items and lists call each other: an embedding's parentheses hold another
// select list.
static std::vector<SelectItem> parse_select_depth(std::string_view text, int depth);

// Tries the forms in a fixed order: star, alias, aggregate, embedding, then plain column. The
// order matters, since an aggregate also has parentheses and would otherwise be read as an
// embedding.
static SelectItem parse_select_item(std::string_view raw, int depth) {
  SelectItem item;
  std::string_view s = trim(raw);
  if (s.empty()) bad("Empty select item");
  if (s == "*") {
    item.star = true;
    return item;
  }
  auto open = s.find('(');
  // alias:name  (a ':' that is not part of a '::' cast)
  auto colon = s.find(':');
  // Steps over both colons of a cast. In "total:amount::text" the first colon marks the alias; in
  // "amount::text" the search runs out and there is no alias.
  while (colon != std::string_view::npos && colon + 1 < s.size() && s[colon + 1] == ':')
    colon = s.find(':', colon + 2);
  // A colon after the first parenthesis belongs to an item inside the embedding, as in
  // "items(n:name)", and is left for the recursive call.
  if (colon != std::string_view::npos && (open == std::string_view::npos || colon < open) &&
      s.substr(0, colon).find('"') == std::string_view::npos) {
    item.alias = unquote(trim(s.substr(0, colon)));
    s = trim(s.substr(colon + 1));
    // The position was an index into the longer text, so it has to be found again once the alias
    // is cut off.
    open = s.find('(');
  }
  // An aggregate: [field[::cast].]fn()[::cast]
  if (auto call = s.find("()"); call != std::string_view::npos && call == open) {
    // Worked example: "qty::numeric.avg()::int4" has the head "qty::numeric.avg". The last dot
    // splits off avg, field_cast becomes numeric, the field is qty, and the tail sets cast to
    // int4.
    auto head = s.substr(0, call);
    auto dot = head.rfind('.');
    std::string fn(dot == std::string_view::npos ? head : head.substr(dot + 1));
    // Any other name before "()" falls through and is read as an embedding with no columns.
    if (fn == "count" || fn == "sum" || fn == "avg" || fn == "min" || fn == "max") {
      item.aggregate = fn;
      auto tail = s.substr(call + 2);
      if (!tail.empty()) {
        if (tail.substr(0, 2) != "::") bad("Malformed aggregate", std::string(raw));
        auto type = known_cast(tail.substr(2));
        if (!type) bad("Invalid cast: only known type names are allowed", std::string(trim(tail.substr(2))));
        item.cast = *type;
      }
      // count may stand alone; the other aggregates need a column in front of the dot.
      if (dot == std::string_view::npos) {
        if (fn != "count") bad("Aggregate needs a column", std::string(raw));
      } else {
        auto column = head.substr(0, dot);
        // A cast of the column before it is aggregated: qty::numeric.avg()
        if (auto c = column.find("::"); c != std::string_view::npos) {
          auto type = known_cast(column.substr(c + 2));
          if (!type) bad("Invalid cast: only known type names are allowed", std::string(trim(column.substr(c + 2))));
          item.field_cast = *type;
          column = column.substr(0, c);
        }
        item.field = parse_field(column);
      }
      if (item.alias.empty()) item.alias = fn;
      return item;
    }
  }
  if (open != std::string_view::npos) {
    if (s.back() != ')') bad("Malformed embedding", std::string(raw));
    // Checked before the recursive call, so the request's nesting cannot drive the recursion past
    // the limit.
    if (depth >= kMaxEmbedDepth)
      throw ApiError("PGRST100", "Embedding is nested too deeply", std::string(raw),
                     "At most " + std::to_string(kMaxEmbedDepth) + " levels of embedding are allowed");
    auto e = std::make_shared<Embed>();
    auto head = s.substr(0, open);
    // "...customers!some_key!inner(name)" yields the relation customers with spread set, the hint
    // some_key and an inner join. Of several hints the last one stays.
    auto parts = split_top(head, '!');
    std::string_view name = trim(parts[0]);
    if (starts_with(name, "...")) {
      e->spread = true;
      name.remove_prefix(3);
    }
    e->relation = unquote(trim(name));
    if (e->relation.empty()) bad("Malformed embedding", std::string(raw));
    for (std::size_t i = 1; i < parts.size(); ++i) {
      auto p = trim(parts[i]);
      if (p == "inner") e->inner = true;
      else if (p == "left") e->inner = false;
      else e->hint = unquote(p);
    }
    e->alias = item.alias.empty() ? e->relation : item.alias;
    auto inside = s.substr(open + 1, s.size() - open - 2);
    // parse_select_depth turns blank text into a star, so this flag is what tells "items()" from
    // "items(*)".
    e->empty = trim(inside).empty();
    if (e->empty && e->spread) bad("A spread embedding needs columns", std::string(raw));
    e->select = parse_select_depth(inside, depth + 1);
    item.embed = std::move(e);
    return item;
  }
  auto cast = s.find("::");
  if (cast != std::string_view::npos) {
    auto type = known_cast(s.substr(cast + 2));
    if (!type) bad("Invalid cast: only known type names are allowed", std::string(trim(s.substr(cast + 2))));
    item.cast = *type;
    s = s.substr(0, cast);
  }
  item.field = parse_field(s);
  // A JSON path without an alias is named after its last key: "data->address->>city" comes out as
  // city.
  if (item.alias.empty() && !item.field.path.empty()) item.alias = item.field.path.back().second;
  return item;
}

// Blank text means every column, so it becomes a single star item. An empty piece between commas
// is an error instead, raised by parse_select_item.
static std::vector<SelectItem> parse_select_depth(std::string_view text, int depth) {
  std::vector<SelectItem> out;
  if (trim(text).empty()) {
    SelectItem star;
    star.star = true;
    out.push_back(star);
    return out;
  }
  for (auto& part : split_top(text, ',')) out.push_back(parse_select_item(part, depth));
  return out;
}

std::vector<SelectItem> parse_select(std::string_view text) { return parse_select_depth(text, 0); }

// Reads "[not.]op[(modifier)].value". "not.in.(1,2)" gives negate, op in and the list 1, 2;
// "eq(any).{1,2}" gives op eq, modifier any and the same list. Only the first dot after "not."
// splits, so the value may contain dots.
Filter parse_filter(Field field, std::string_view expr) {
  Filter f;
  f.field = std::move(field);
  if (starts_with(expr, "not.")) {
    f.negate = true;
    expr.remove_prefix(4);
  }
  auto dot = expr.find('.');
  if (dot == std::string_view::npos) bad("Unknown filter operator", std::string(expr));
  std::string op(expr.substr(0, dot));
  std::string value(expr.substr(dot + 1));
  auto paren = op.find('(');
  if (paren != std::string::npos) {
    if (op.back() != ')') bad("Malformed operator", op);
    f.modifier = op.substr(paren + 1, op.size() - paren - 2);
    op = op.substr(0, paren);
  }
  if (!kOperators.count(op)) bad("Unknown filter operator", op);
  f.op = op;
  // Text search operators take a configuration name of lowercase letters and underscores; the
  // comparison and pattern operators listed here take any or all. The rest, in among them, refuse
  // a modifier.
  if (!f.modifier.empty()) {
    bool fts = op == "fts" || op == "plfts" || op == "phfts" || op == "wfts";
    bool pattern = op == "like" || op == "ilike" || op == "eq" || op == "gt" || op == "gte" ||
                   op == "lt" || op == "lte" || op == "match" || op == "imatch";
    if (fts) {
      if (f.modifier.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
        bad("Invalid text search configuration", f.modifier);
    } else if (!pattern || (f.modifier != "any" && f.modifier != "all")) {
      bad("Invalid operator modifier", f.modifier);
    }
  }
  // Lists are written in parentheses for in and in braces for any and all. "in.()" is accepted and
  // leaves the list empty, so the user of the filter has to handle that case.
  if (op == "in" || (!f.modifier.empty() && (f.modifier == "any" || f.modifier == "all"))) {
    std::string_view v = value;
    char open = op == "in" ? '(' : '{', close = op == "in" ? ')' : '}';
    if (v.size() < 2 || v.front() != open || v.back() != close)
      bad("Malformed list", value);
    v = v.substr(1, v.size() - 2);
    if (!trim(v).empty())
      for (auto& item : split_top(v, ',')) f.list.push_back(unquote(trim(item)));
  } else if (op == "is") {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower != "null" && lower != "not_null" && lower != "true" && lower != "false" && lower != "unknown")
      bad("Invalid value for is", value);
    f.value = lower;
  } else {
    f.value = value;
  }
  return f;
}

static Logic parse_logic_depth(std::string_view text, bool is_or, bool negate, int depth);

// One entry of a logic group: a nested group or a filter. The leading "not." counts only before
// or( and and(; a filter carries its own after the column, as in "age.not.eq.3". That is why the
// filter branch goes back to item, where "not.eq.5" reads as a column called not.
static Condition parse_condition(std::string_view item, int depth) {
  item = trim(item);
  bool negate = false;
  std::string_view rest = item;
  if (starts_with(rest, "not.")) {
    negate = true;
    rest.remove_prefix(4);
  }
  if (starts_with(rest, "or(") || starts_with(rest, "and(")) {
    bool is_or = starts_with(rest, "or(");
    // Drops the word but keeps its parenthesis, which parse_logic_depth requires.
    rest.remove_prefix(is_or ? 2 : 3);
    return std::make_shared<Logic>(parse_logic_depth(rest, is_or, negate, depth + 1));
  }
  // column.op.value, where the column may be quoted or carry a JSON path
  std::size_t dot;
  // The search for the dot starts at the closing quote, so a quoted column name may contain dots.
  if (!item.empty() && item.front() == '"') {
    auto close = item.find('"', 1);
    if (close == std::string_view::npos) bad("Unbalanced quotes", std::string(item));
    dot = item.find('.', close);
  } else {
    dot = item.find('.');
  }
  if (dot == std::string_view::npos) bad("Malformed logic tree item", std::string(item));
  Field field = parse_field(item.substr(0, dot));
  Filter f = parse_filter(std::move(field), item.substr(dot + 1));
  // Inside a tree, a value with a comma or parenthesis must be quoted to survive split_top, as in
  // name.eq."a,b", so the quotes come off here. A filter given as its own URL parameter keeps its
  // quotes as part of the value.
  if (f.op != "in" && f.list.empty()) f.value = unquote(f.value);
  return f;
}

static Logic parse_logic_depth(std::string_view text, bool is_or, bool negate, int depth) {
  if (depth > kMaxDepth) bad("Logic tree is nested too deeply");
  text = trim(text);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    bad("Logic tree must be enclosed in parentheses", std::string(text));
  Logic l;
  l.is_or = is_or;
  l.negate = negate;
  // An empty group "()" yields one empty piece, which parse_condition rejects, so a parsed group
  // has at least one condition.
  for (auto& part : split_top(text.substr(1, text.size() - 2), ','))
    l.items.push_back(parse_condition(part, depth));
  return l;
}

Logic parse_logic(std::string_view text, bool is_or, bool negate) {
  return parse_logic_depth(text, is_or, negate, 0);
}

// "age.desc.nullslast,name" gives two terms. Modifiers are applied from left to right, so the
// later of two conflicting ones wins.
std::vector<OrderTerm> parse_order(std::string_view text) {
  std::vector<OrderTerm> out;
  for (auto& part : split_top(text, ',')) {
    auto pieces = split_top(part, '.');
    // The column may itself contain dots only when quoted; split_top keeps
    // quoted text together.
    if (pieces.empty() || trim(pieces[0]).empty()) bad("Malformed order", std::string(text));
    OrderTerm t;
    t.field = parse_field(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      auto p = trim(pieces[i]);
      if (p == "asc") t.desc = false;
      else if (p == "desc") t.desc = true;
      else if (p == "nullsfirst") t.nulls_first = true;
      else if (p == "nullslast") t.nulls_first = false;
      else bad("Malformed order", std::string(part));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Digits only, so signs are refused. At most 18 of them fit a long long, which keeps stoll from
// throwing.
static long long parse_count(const std::string& v, const char* what) {
  if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
    bad(std::string("Invalid ") + what, v);
  return std::stoll(v);
}

// Sorts the parameters into the select list, the write options and one scope per embedding path,
// with the empty path for the top level. rpc_args is given for calls whose arguments come in the
// URL; what then is neither an argument nor query syntax lands in extra as well.
Query parse_query(const std::vector<std::pair<std::string, std::string>>& params,
                  const std::vector<std::string>* rpc_args) {
  Query q;
  for (auto& [key, value] : params) {
    // Must come first: an argument may be called limit or select, and a value such as "1.5" has a
    // dot and would be taken for a filter.
    if (rpc_args && std::find(rpc_args->begin(), rpc_args->end(), key) != rpc_args->end()) {
      q.extra.emplace_back(key, value);
      continue;
    }
    if (key == "select") {
      q.select = parse_select(value);
      q.select_given = true;
      continue;
    }
    if (key == "columns") {
      std::vector<std::string> cols;
      for (auto& c : split_top(value, ',')) cols.push_back(unquote(trim(c)));
      q.columns = std::move(cols);
      continue;
    }
    if (key == "on_conflict") {
      for (auto& c : split_top(value, ',')) q.on_conflict.push_back(unquote(trim(c)));
      continue;
    }
    // Split an embedding path off the key: "customers.name", "items.order".
    std::string path, last = key;
    // The last dot separates path and name: "items.price" is the column price in the scope
    // "items", and "a.b.limit" sets the limit of "a.b".
    auto dot = key.rfind('.');
    bool negated_logic = false;
    if (dot != std::string::npos) {
      std::string head = key.substr(0, dot), tail = key.substr(dot + 1);
      // "not.or" belongs to the top level and "items.not.or" to the scope "items"; the "not" is
      // taken off so that it does not become part of the path.
      if ((tail == "or" || tail == "and") && (head == "not" || (head.size() > 4 && head.substr(head.size() - 4) == ".not"))) {
        negated_logic = true;
        head = head == "not" ? "" : head.substr(0, head.size() - 4);
      }
      path = head;
      last = tail;
    }
    auto& scope = q.scopes[path];
    // A repeated order, limit or offset replaces the earlier one, while filters and logic groups
    // add up.
    if (last == "order") scope.order = parse_order(value);
    else if (last == "limit") scope.limit = parse_count(value, "limit");
    else if (last == "offset") scope.offset = parse_count(value, "offset");
    else if (last == "or" || last == "and")
      scope.conditions.push_back(std::make_shared<Logic>(parse_logic(value, last == "or", negated_logic)));
    else if (!value.empty() && value.find('.') != std::string::npos)
      // Built in place: moving a finished variant into the vector trips a
      // false "may be used uninitialized" in GCC 12.
      scope.conditions.emplace_back(std::in_place_type<Filter>, parse_filter(parse_field(last), value));
    else if (rpc_args)
      q.extra.emplace_back(key, value);
    else
      bad("Malformed filter", key + "=" + value);
  }
  return q;
}

// Sorts each preference into applied or unknown. A known name with an unsupported value counts as
// unknown too, and a repeated preference takes the last value.
Preferences parse_prefer(std::string_view header) {
  Preferences p;
  for (auto& raw : split_top(header, ',')) {
    auto t = std::string(trim(raw));
    if (t.empty()) continue;
    auto eq = t.find('=');
    auto k = t.substr(0, eq), v = eq == std::string::npos ? std::string() : t.substr(eq + 1);
    bool known = true;
    if (k == "return" && (v == "representation" || v == "minimal" || v == "headers-only")) p.return_ = v;
    else if (k == "count" && (v == "exact" || v == "planned" || v == "estimated")) p.count = v;
    else if (k == "resolution" && (v == "merge-duplicates" || v == "ignore-duplicates")) p.resolution = v;
    else if (k == "missing" && (v == "default" || v == "null")) p.missing_default = v == "default";
    else if (k == "tx" && (v == "rollback" || v == "commit")) p.rollback = v == "rollback";
    else if (k == "handling" && (v == "strict" || v == "lenient")) p.strict = v == "strict";
    else if (k == "timezone" && !v.empty()) {
      // Accepted and ignored: answers carry times in UTC offsets already.
    } else if (k == "max-affected" && !v.empty() && v.size() <= 18 &&
               v.find_first_not_of("0123456789") == std::string::npos) {
      p.max_affected = std::stoll(v);
    } else {
      known = false;
    }
    if (known) p.applied.push_back(t);
    else p.unknown.push_back(t);
  }
  // Has to wait until the loop is done, because handling=strict may come after the preferences it
  // judges.
  if (p.strict && !p.unknown.empty()) {
    std::string list;
    for (std::size_t i = 0; i < p.unknown.size(); ++i) list += (i ? ", " : "") + p.unknown[i];
    throw ApiError("PGRST122", "Invalid preferences given with handling=strict", "Invalid preferences: " + list);
  }
  // max-affected only binds under strict handling; otherwise it is ignored
  // like any preference that cannot be honoured.
  if (!p.strict && p.max_affected) {
    // The entry leaves applied as well, so that list names only preferences that take effect.
    p.max_affected.reset();
    p.applied.erase(std::remove_if(p.applied.begin(), p.applied.end(),
                                   [](const std::string& a) { return starts_with(a, "max-affected="); }),
                    p.applied.end());
  }
  return p;
}

MediaType parse_accept(std::string_view header) {
  if (trim(header).empty()) return MediaType::json;
  std::vector<std::string> asked;
  for (auto& raw : split_top(header, ',')) {
    std::string_view item = trim(raw);
    auto semi = item.find(';');
    std::string type(trim(item.substr(0, semi)));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool refused = false;
    if (semi != std::string_view::npos) {
      // "q=0" means "not this one".
      for (auto& param : split_top(item.substr(semi + 1), ';')) {
        std::string_view pv = trim(param);
        // A weight of only zeros and dots, such as 0 or 0.000, refuses the type; 0.5 has another
        // digit and does not.
        if (starts_with(pv, "q=") && pv.substr(2).find_first_not_of("0.") == std::string_view::npos) refused = true;
      }
    }
    if (type.empty()) continue;
    // Recorded before the refusal check, so the error lists refused types too.
    asked.push_back(type);
    if (refused) continue;
    if (type == "*/*" || type == "application/*" || type == "application/json" ||
        type == "application/vnd.pgrst.array+json" || type == "application/vnd.pgrst.array")
      return MediaType::json;
    if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
      return MediaType::object;
    if (type == "text/csv" || type == "text/*") return MediaType::csv;
  }
  std::string list;
  for (std::size_t i = 0; i < asked.size(); ++i) list += (i ? ", " : "") + asked[i];
  throw ApiError("PGRST107", "None of these media types are available: " + list);
}

namespace {

// Every value of a header, joined with commas.
std::string header_all(const http::Request& req, std::string_view name) {
  // Several Prefer or Accept lines become one comma list, the form parse_prefer and parse_accept
  // split.
  std::string out;
  for (auto it = req.find(name); it != req.end() && it->name_string() == name; ++it) {
    if (!out.empty()) out += ",";
    out += std::string(it->value());
  }
  // Beast keeps same-named fields together but name_string compares case.
  if (out.empty())
    for (auto& f : req)
      if (boost::beast::iequals(f.name_string(), name)) out += (out.empty() ? "" : ",") + std::string(f.value());
  return out;
}

nlohmann::json parse_body(const http::Request& req) {
  // A missing body reads as an empty object, so a procedure can be called by POST without
  // arguments.
  if (req.body().empty()) return nlohmann::json::object();
  auto body = orv::util::parse_json(req.body());
  if (body.is_discarded()) throw ApiError("PGRST102", "Empty or invalid json");
  return body;
}

}  // namespace

// "0-9" means offset 0 and limit 9 - 0 + 1 = 10; "5-" sets only the offset. A unit in front, as in
// "items=0-9", is dropped. Call it after parse_query, so that an offset or limit in the URL is
// kept.
void apply_range(std::string_view range, Query& q) {
  if (range.empty()) return;
  std::string r(range);
  if (auto eq = r.find('='); eq != std::string::npos) r = r.substr(eq + 1);
  auto dash = r.find('-');
  if (dash == std::string::npos) return;
  try {
    long long from = std::stoll(r.substr(0, dash));
    auto& scope = q.scopes[""];
    if (!scope.offset) scope.offset = from;
    if (dash + 1 < r.size() && !scope.limit) scope.limit = std::stoll(r.substr(dash + 1)) - from + 1;
  } catch (...) {
    // An unreadable range asks for nothing in particular.
  }
}

// Reads name their schema in Accept-Profile and the other methods in Content-Profile, POST calls
// included. Without the header the first exposed schema is used, so the order of that list
// matters.
std::string request_schema(const http::Request& req, const std::vector<std::string>& exposed) {
  namespace bhttp = http::bhttp;
  bool reads = req.method() == bhttp::verb::get || req.method() == bhttp::verb::head;
  std::string raw(req[reads ? "accept-profile" : "content-profile"]);
  std::string asked(trim(raw));
  if (asked.empty()) return exposed.empty() ? "public" : exposed.front();
  if (std::find(exposed.begin(), exposed.end(), asked) != exposed.end()) return asked;
  std::string list;
  for (std::size_t i = 0; i < exposed.size(); ++i) list += (i ? ", " : "") + exposed[i];
  throw ApiError("PGRST106", "The schema must be one of the following: " + list, "Invalid schema: " + asked,
                 "Only the following schemas are exposed: " + list);
}

// Builds the whole request. Calls return from their own branch and reads from inside the switch;
// only writes reach the lines after it.
ApiRequest parse_request(const http::Request& req, const std::string& path, const std::string& query,
                         const ArgumentNames& argument_names, const std::vector<std::string>& exposed) {
  namespace bhttp = http::bhttp;
  ApiRequest out;
  out.schema = request_schema(req, exposed);
  auto raw_params = http::parse_query(query);
  out.prefs = parse_prefer(header_all(req, "prefer"));
  out.media = parse_accept(header_all(req, "accept"));
  out.singular = out.media == MediaType::object;
  for (auto& [k, v] : raw_params)
    if (k == "offset") try {
        // An unreadable offset is passed over here and left to parse_query to reject. Reads and
        // calls set range_start again below, so this value lasts only for writes.
        out.range_start = std::stoll(v);
      } catch (...) {
      }
  auto method = req.method();
  bool is_call = path.rfind("rpc/", 0) == 0;
  if (path.empty() || (path.find('/') != std::string::npos && !is_call))
    throw ApiError("PGRST125", "Invalid path specified in request URL");

  if (is_call) {
    out.action = Action::call;
    out.resource = path.substr(4);
    if (method == bhttp::verb::get || method == bhttp::verb::head) {
      // The procedure's argument names are needed before the parameters can be sorted into
      // arguments and filters.
      auto names = argument_names(out.resource);
      out.query = parse_query(raw_params, &names);
      // Arguments from the URL enter the payload as JSON strings, whatever type they stand for;
      // for a repeated name the last value stays.
      for (auto& [k, v] : out.query.extra) out.payload[k] = v;
    } else if (method == bhttp::verb::post) {
      out.query = parse_query(raw_params);
      out.payload = parse_body(req);
      if (!out.payload.is_object()) throw ApiError("PGRST102", "Procedure arguments must be a JSON object");
      out.mutation = true;
    } else {
      throw ApiError("PGRST101", "Only GET, HEAD and POST are allowed for procedures");
    }
    // Runs before range_start is read, so a start given only by the Range header is counted.
    apply_range(req[bhttp::field::range], out.query);
    out.range_start = out.query.scopes[""].offset.value_or(0);
    return out;
  }

  out.resource = path;
  out.query = parse_query(raw_params);
  switch (method) {
    case bhttp::verb::get:
    case bhttp::verb::head:
      out.action = Action::read;
      apply_range(req[bhttp::field::range], out.query);
      // Content-Range counts from where the rows start, whichever set it.
      out.range_start = out.query.scopes[""].offset.value_or(0);
      return out;
    case bhttp::verb::post:
    case bhttp::verb::put:
      out.action = Action::insert;
      // PUT writes the row whether or not it exists.
      if (method == bhttp::verb::put && out.prefs.resolution.empty()) out.prefs.resolution = "merge-duplicates";
      break;
    case bhttp::verb::patch:
      out.action = Action::update;
      break;
    case bhttp::verb::delete_:
      out.action = Action::remove;
      break;
    default:
      throw ApiError("PGRST117", "Unsupported HTTP method");
  }
  out.mutation = true;
  out.representation = out.prefs.return_ == "representation";
  // A delete picks its rows by the URL alone, so its body is not parsed and cannot cause an error.
  if (out.action != Action::remove) out.payload = parse_body(req);
  return out;
}

}  // namespace orv::rest
