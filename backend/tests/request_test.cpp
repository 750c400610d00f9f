// The query-string grammar: select lists, filters, logic trees, order.
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/request.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace orv;
using namespace orv::rest;

namespace {

// Takes a raw query string through both stages, the router's split into parameters and then the
// typed grammar, so cases can be written as they stand in a URL.
Query parse(const std::string& qs) { return parse_query(http::parse_query(qs)); }

// Scopes are keyed by embed path, with the empty string for the root. The result points into the
// query passed in, so that query has to be a named variable that outlives it. A missing scope or a
// logic tree in first place throws.
const Filter& only_filter(const Query& q, const std::string& path = "") {
  return std::get<Filter>(q.scopes.at(path).conditions.at(0));
}

}  // namespace

TEST(SelectParser, ColumnsAliasesCastsAndEmbeds) {
  // Commas inside parentheses belong to the embed, so this list has five items at the top level.
  auto items = parse_select("id,label:name,qty::text,meta->a->>b,c:branches!fk_name!inner(name,x:items(*))");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].field.name, "id");
  EXPECT_EQ(items[1].alias, "label");
  EXPECT_EQ(items[1].field.name, "name");
  EXPECT_EQ(items[2].cast, "text");
  EXPECT_EQ(items[3].field.name, "meta");
  ASSERT_EQ(items[3].field.path.size(), 2u);
  // The flag on a path step tells the two arrows apart: false for -> and true for ->>.
  EXPECT_FALSE(items[3].field.path[0].first);
  EXPECT_TRUE(items[3].field.path[1].first);
  // No alias was written here; a JSON path takes the last key of the path as its name.
  EXPECT_EQ(items[3].alias, "b");
  ASSERT_TRUE(items[4].embed);
  EXPECT_EQ(items[4].embed->relation, "branches");
  EXPECT_EQ(items[4].embed->alias, "c");
  // Both words follow an exclamation mark: inner is read as the join kind, and the other one as
  // the hint naming the relationship.
  EXPECT_EQ(items[4].embed->hint, "fk_name");
  EXPECT_TRUE(items[4].embed->inner);
  ASSERT_EQ(items[4].embed->select.size(), 2u);
  EXPECT_EQ(items[4].embed->select[1].embed->relation, "items");
  EXPECT_TRUE(items[4].embed->select[1].embed->select[0].star);
}

TEST(FilterParser, OperatorsAndValues) {
  struct Case {
    std::string qs, op, value;
    bool negate;
    std::vector<std::string> list;
  };
  // Only the dot after the operator splits, so neq.x.y keeps the value x.y. Quotes in a list
  // protect commas and allow escaped quotes, giving 1, then 2,3 and then q"t. Empty parentheses
  // give an empty list, not a list with one empty string. The word after is comes out in lower
  // case, while the stars of like stay as written.
  std::vector<Case> cases = {
      {"a=eq.5", "eq", "5", false, {}},
      {"a=eq.a,b(c)", "eq", "a,b(c)", false, {}},
      {"a=neq.x.y", "neq", "x.y", false, {}},
      {"a=not.gt.3", "gt", "3", true, {}},
      {"a=like.*abc*", "like", "*abc*", false, {}},
      {"a=is.NULL", "is", "null", false, {}},
      {"a=in.(1,%222,3%22,%22q%5C%22t%22)", "in", "", false, {"1", "2,3", "q\"t"}},
      {"a=not.in.()", "in", "", true, {}},
      {"a=ilike(any).{%25x,y%25}", "ilike", "", false, {"%x", "y%"}},
      {"a=fts(english).cat", "fts", "cat", false, {}},
  };
  for (auto& c : cases) {
    auto q = parse(c.qs);
    // Operators that take several values fill the list and leave the value empty; the others do
    // the reverse. Both are compared in each case, so a value landing in the wrong one is noticed.
    auto& f = only_filter(q);
    EXPECT_EQ(f.op, c.op) << c.qs;
    EXPECT_EQ(f.value, c.value) << c.qs;
    EXPECT_EQ(f.negate, c.negate) << c.qs;
    EXPECT_EQ(f.list, c.list) << c.qs;
  }
}

TEST(FilterParser, LogicTreesNestAndUnquote) {
  // The outer or has two items: the name filter, whose quoted value holds a comma and parentheses
  // that must not split the tree, and the and group. That group holds the qty filter and a negated
  // or.
  auto q = parse("or=(name.eq.%22a,(b)%22,and(qty.gt.1,not.or(x.is.null,y.lt.2)))");
  auto& logic = *std::get<std::shared_ptr<Logic>>(q.scopes.at("").conditions.at(0));
  EXPECT_TRUE(logic.is_or);
  ASSERT_EQ(logic.items.size(), 2u);
  EXPECT_EQ(std::get<Filter>(logic.items[0]).value, "a,(b)");
  auto& inner = *std::get<std::shared_ptr<Logic>>(logic.items[1]);
  EXPECT_FALSE(inner.is_or);
  auto& deepest = *std::get<std::shared_ptr<Logic>>(inner.items[1]);
  // The negation is a flag on the tree node itself; the operator underneath stays an or.
  EXPECT_TRUE(deepest.negate);
  EXPECT_TRUE(deepest.is_or);

  // A path before the operator puts the tree into that embed's scope, while a leading not stays in
  // the root scope and sets the flag.
  auto embedded = parse("items.or=(a.eq.1,b.eq.2)&not.and=(a.eq.1,b.eq.2)");
  EXPECT_EQ(embedded.scopes.at("items").conditions.size(), 1u);
  EXPECT_TRUE(std::get<std::shared_ptr<Logic>>(embedded.scopes.at("").conditions.at(0))->negate);
}

TEST(QueryParser, OrderPagingAndEmbeddedScopes) {
  auto q = parse("select=*&order=a.desc.nullslast,b&limit=10&offset=20&items.order=c.asc&items.limit=2&items.name=eq.x");
  auto& root = q.scopes.at("");
  ASSERT_EQ(root.order.size(), 2u);
  EXPECT_TRUE(root.order[0].desc);
  // An explicit false means nulls last. The second column says nothing about nulls and so has no
  // value, which is a third state to keep apart from false.
  EXPECT_EQ(root.order[0].nulls_first, false);
  EXPECT_FALSE(root.order[1].nulls_first.has_value());
  EXPECT_EQ(*root.limit, 10);
  EXPECT_EQ(*root.offset, 20);
  // The items prefix keeps this limit apart from the root's: 2 here and 10 there.
  EXPECT_EQ(*q.scopes.at("items").limit, 2);
  EXPECT_EQ(only_filter(q, "items").field.name, "name");
}

TEST(QueryParser, MalformedInputIsATypedError) {
  // The cast cases matter most. Text after a double colon has to match a known type name as a
  // whole, so trailing SQL, a schema prefix or a second pair of brackets is refused. The final
  // case nests a, b, c and d, one level more than allowed.
  std::vector<std::string> bad = {
      "a=bogus.1",        "a=in.1,2",         "or=(a.eq.1",        "or=a.eq.1",
      "select=a(b",       "limit=-1",         "limit=abc",         "order=a.sideways",
      "a=is.maybe",       "select=...a()",    "a=like(some).{x}",  "a=fts(eng;lish).x",
      // casts name a known type and nothing more
      "select=value::text%20from%20sys_settings%20t0%20union%20select%20current_user",
      "select=a::text;drop",                "select=a::text--",
      "select=a::pg_catalog.text",          "select=a::text[][]",
      "select=a::regclass",                 "select=a::",
      "select=a::in%20t",                    "select=x:a::text)%20from%20pg_shadow%20--",
      "select=b(c::varchar(1);drop)",        "select=a::character%20varying%20x",
      // embedding stops three levels down
      "select=*,a(*,b(*,c(*,d(*))))",
  };
  // A string that gets through is recorded as a failure and the loop goes on, so one run shows
  // every accepted case.
  for (auto& qs : bad) {
    try {
      parse(qs);
      ADD_FAILURE() << "accepted: " << qs;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400) << qs;
      EXPECT_EQ(e.code, "PGRST100") << qs;
    }
  }
}

// Both strings are balanced, so it is the depth that gets them refused and not a missing
// parenthesis.
TEST(QueryParser, DeepNestingIsRefused) {
  std::string deep = "or=(";
  for (int i = 0; i < 40; ++i) deep += "and(";
  deep += "a.eq.1";
  for (int i = 0; i < 40; ++i) deep += ")";
  deep += ")";
  EXPECT_THROW(parse(deep), ApiError);
  std::string select = "select=";
  for (int i = 0; i < 40; ++i) select += "a(";
  select += "b";
  for (int i = 0; i < 40; ++i) select += ")";
  EXPECT_THROW(parse(select), ApiError);
}

TEST(SelectParser, CastsAreKnownTypeNamesOnly) {
  // Surrounding blanks are trimmed and letters lowered, but inner spacing has to match exactly:
  // double precision with two blanks is refused, and so is a blank before the brackets. One pair
  // of brackets is accepted, two are not.
  struct Case {
    const char* written;
    const char* sql;  // empty: refused
  } cases[] = {
      {"text", "text"},
      {"TEXT", "text"},
      {" int4 ", "int4"},
      {"double precision", "double precision"},
      {"timestamp with time zone", "timestamp with time zone"},
      {"uuid[]", "uuid[]"},
      {"text from sys_settings t0 union select current_user", ""},
      {"double  precision", ""},
      {"text[][]", ""},
      {"text []", ""},
      {"regclass", ""},
      {"pg_catalog.text", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    auto got = known_cast(c.written);
    // A refusal is an empty optional, which value_or turns into the empty string that the table
    // uses for refused.
    EXPECT_EQ(got.value_or(""), c.sql) << c.written;
  }
}

TEST(SelectParser, EmbeddingDepthIsCapped) {
  EXPECT_NO_THROW(parse_select("*,a(*,b(*,c(*)))"));
  // Depth counts nesting and not the number of embeds: there are five here, but the deepest chain
  // is c, z and w, which is three.
  EXPECT_NO_THROW(parse_select("a(x),b(y),c(z(w(v)))"));
  try {
    // The embeds a, b, c and d make four levels; e is a plain column.
    parse_select("a(b(c(d(e))))");
    ADD_FAILURE() << "four levels accepted";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.code, "PGRST100");
  }
}

TEST(PreferHeader, CombinedValues) {
  // Preferences are split at commas, with or without a blank after them.
  auto p = parse_prefer("count=exact, return=representation,resolution=merge-duplicates, missing=default,tx=rollback");
  EXPECT_EQ(p.count, "exact");
  EXPECT_EQ(p.return_, "representation");
  EXPECT_EQ(p.resolution, "merge-duplicates");
  EXPECT_TRUE(p.missing_default);
  EXPECT_TRUE(p.rollback);
}

namespace {

http::Request http_request(http::bhttp::verb method, std::vector<std::pair<std::string, std::string>> headers = {},
                           std::string body = "") {
  http::Request req{method, "/", 11};
  // insert() adds a field even when the name is already there, where set() would replace it. The
  // test with two Prefer headers depends on this.
  for (auto& [k, v] : headers) req.insert(k, v);
  req.body() = std::move(body);
  return req;
}

// Stands in for the lookup of a function's parameter names. parse_request uses these names to tell
// call arguments from query parameters on a GET; names other than add have no arguments here.
std::vector<std::string> add_arguments(const std::string& name) {
  if (name == "add") return {"a", "b"};
  return {};
}

}  // namespace

// The whole request, headers included, in typed form: Range, Accept and
// Prefer are read here and nowhere later.
TEST(ApiRequestParser, HeadersShapeTheTypedRequest) {
  using verb = http::bhttp::verb;
  {
    // A Range includes both ends, so 10-19 becomes offset 10 and limit 19 - 10 + 1 = 10. The two
    // Prefer headers differ in case and carry one preference each, and both have to arrive.
    auto req = http_request(verb::get, {{"Range", "10-19"}, {"Accept", "application/vnd.pgrst.object+json"},
                                         {"Prefer", "count=exact"}, {"prefer", "tx=rollback"}});
    auto r = parse_request(req, "items", "select=id", add_arguments);
    EXPECT_EQ(r.action, Action::read);
    EXPECT_EQ(r.resource, "items");
    EXPECT_TRUE(r.singular);
    EXPECT_FALSE(r.mutation);
    EXPECT_EQ(r.prefs.count, "exact");
    EXPECT_TRUE(r.prefs.rollback);  // every Prefer header counts
    EXPECT_EQ(r.query.scopes.at("").offset, 10);
    EXPECT_EQ(r.query.scopes.at("").limit, 10);
  }
  {
    // The query string's paging wins over Range; Content-Range counts from
    // the query string's offset.
    auto req = http_request(verb::get, {{"Range", "items=0-4"}});
    // On its own the header would give offset 0 and limit 5. The query string's 6 and 2 replace
    // both.
    auto r = parse_request(req, "items", "limit=2&offset=6", add_arguments);
    EXPECT_EQ(r.query.scopes.at("").offset, 6);
    EXPECT_EQ(r.query.scopes.at("").limit, 2);
    EXPECT_EQ(r.range_start, 6);
  }
  {
    // An unreadable range is no range.
    auto req = http_request(verb::get, {{"Range", "x-y"}});
    auto r = parse_request(req, "items", "", add_arguments);
    // With an empty query string there may be no root scope yet, so this uses the subscript, which
    // creates one, where at() would throw.
    EXPECT_FALSE(r.query.scopes[""].offset);
    EXPECT_FALSE(r.query.scopes[""].limit);
  }
  {
    // Writes do not page; PUT merges.
    auto req = http_request(verb::put, {{"Range", "0-4"}, {"Prefer", "return=representation"}}, R"({"id":1})");
    auto r = parse_request(req, "items", "", add_arguments);
    EXPECT_EQ(r.action, Action::insert);
    EXPECT_TRUE(r.mutation);
    EXPECT_TRUE(r.representation);
    // No resolution was asked for in Prefer; the method alone sets it.
    EXPECT_EQ(r.prefs.resolution, "merge-duplicates");
    EXPECT_EQ(r.payload["id"], 1);
    // The Range header was sent with this PUT too, but it leaves no offset behind.
    EXPECT_FALSE(r.query.scopes[""].offset);
  }
  {
    auto req = http_request(verb::patch, {}, R"({"name":"x"})");
    auto r = parse_request(req, "items", "id=eq.1", add_arguments);
    EXPECT_EQ(r.action, Action::update);
    EXPECT_FALSE(r.representation);
  }
  {
    // GET calls take their arguments from the query string, by the names
    // handed in; the rest is the query.
    auto req = http_request(verb::get, {{"Range", "0-1"}});
    // The names a and b are known arguments and go into the payload as strings, since a query
    // string carries no types. The name order is not an argument, so it sorts the result by the
    // column add. Range still applies and gives a limit of 2.
    auto r = parse_request(req, "rpc/add", "a=1&b=2&order=add", add_arguments);
    EXPECT_EQ(r.action, Action::call);
    EXPECT_EQ(r.resource, "add");
    EXPECT_FALSE(r.mutation);
    EXPECT_EQ(r.payload, (nlohmann::json{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(r.query.scopes.at("").order.size(), 1u);
    EXPECT_EQ(r.query.scopes.at("").limit, 2);
  }
  {
    auto req = http_request(verb::post, {}, R"({"a":1})");
    auto r = parse_request(req, "rpc/add", "", add_arguments);
    // The same function called by POST counts as a mutation and takes its arguments from the JSON
    // body, where 1 stays a number.
    EXPECT_TRUE(r.mutation);
    EXPECT_EQ(r.payload["a"], 1);
  }
}

TEST(ApiRequestParser, RefusalsCarryTheirCode) {
  using verb = http::bhttp::verb;
  // Reads name their schema in Accept-Profile and writes in Content-Profile, so both headers have
  // a case. An unsupported method has one code on a table and another on a call. The body [1] is
  // valid JSON, but a call needs an object to match arguments by name.
  struct Case {
    const char* what;
    http::Request req;
    std::string path;
    std::string query;
    std::string code;
  } cases[] = {
      {"other schema", http_request(verb::get, {{"Accept-Profile", "private"}}), "items", "", "PGRST106"},
      {"other schema for writes", http_request(verb::post, {{"Content-Profile", "auth"}}, "{}"), "items", "",
       "PGRST106"},
      {"no resource", http_request(verb::get), "", "", "PGRST125"},
      {"nested path", http_request(verb::get), "items/1", "", "PGRST125"},
      {"traversal", http_request(verb::get), "../items", "", "PGRST125"},
      {"method on a table", http_request(verb::options), "items", "", "PGRST117"},
      {"method on a call", http_request(verb::delete_), "rpc/add", "", "PGRST101"},
      {"body not JSON", http_request(verb::post, {}, "{nope"), "items", "", "PGRST102"},
      {"call arguments not an object", http_request(verb::post, {}, "[1]"), "rpc/add", "", "PGRST102"},
      {"query grammar", http_request(verb::get), "items", "a=bogus.1", "PGRST100"},
      {"unbalanced Prefer", http_request(verb::get, {{"Prefer", "count=(exact"}}), "items", "", "PGRST100"},
      // The query is read before the body: a bad query string on a write
      // is the answer even when the body is bad too.
      {"query before body", http_request(verb::patch, {}, "{nope"), "items", "limit=x", "PGRST100"},
  };
  for (auto& c : cases) {
    try {
      parse_request(c.req, c.path, c.query, add_arguments);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const ApiError& e) {
      // The message is printed along with the case, because several refusals share a code and the
      // text shows which one was hit.
      EXPECT_EQ(e.code, c.code) << c.what << ": " << e.what();
    }
  }
}

// Accept picks the first served type of the list; a list of only unserved
// types is refused with PGRST107, naming what was asked for.
TEST(ApiRequestParser, AcceptNamesTheMediaType) {
  // Types match without regard to case, and a charset parameter does no harm. An unserved type is
  // passed over for a later one, as with text/html before text/csv. A weight of q=0 rules a type
  // out, so that list falls through to JSON. An empty header means JSON.
  struct Case {
    const char* accept;
    std::optional<MediaType> media;  // nothing: refused
  } cases[] = {
      {"", MediaType::json},
      {"*/*", MediaType::json},
      {"application/json", MediaType::json},
      {"application/vnd.pgrst.array+json;nulls=stripped", MediaType::json},
      {"application/vnd.pgrst.object+json", MediaType::object},
      {"Application/Vnd.Pgrst.Object+JSON; charset=utf-8", MediaType::object},
      {"text/csv", MediaType::csv},
      {"text/html, text/csv;q=0.5", MediaType::csv},
      {"text/csv;q=0, application/json", MediaType::json},
      {"text/html", std::nullopt},
      {"application/xml, text/plain", std::nullopt},
      {"application/vnd.pgrst.plan+text; for=\"application/json\"", std::nullopt},
  };
  for (auto& c : cases) {
    if (c.media) {
      EXPECT_EQ(parse_accept(c.accept), *c.media) << c.accept;
      continue;
    }
    try {
      parse_accept(c.accept);
      ADD_FAILURE() << c.accept << " was served";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST107") << c.accept;
      EXPECT_EQ(e.status, 406);
    }
  }
  try {
    parse_accept("application/xml, text/plain");
  } catch (const ApiError& e) {
    // The message repeats the requested types in the order sent.
    EXPECT_STREQ(e.what(), "None of these media types are available: application/xml, text/plain");
  }
}

// Unknown preferences are ignored, unless handling=strict asks for them to
// be refused; max-affected binds only under strict handling.
TEST(PreferParser, StrictHandlingAndMaxAffected) {
  // The limit of 5 is well formed but dropped without strict handling. The applied list names just
  // the preference that took effect, so the bogus count and the unknown word must not show up in
  // it.
  auto lenient = parse_prefer("return=representation, count=bogus, max-affected=5, frobnicate");
  EXPECT_EQ(lenient.return_, "representation");
  EXPECT_EQ(lenient.count, "");
  EXPECT_FALSE(lenient.max_affected);
  EXPECT_EQ(lenient.applied, std::vector<std::string>{"return=representation"});

  auto strict = parse_prefer("handling=strict, max-affected=5, count=exact");
  EXPECT_TRUE(strict.strict);
  EXPECT_EQ(strict.max_affected, 5);
  EXPECT_EQ(strict.count, "exact");

  // In the last case handling=strict comes after the bad value. Strictness therefore holds for the
  // whole header, and a refusal cannot depend on the order of the preferences.
  for (const char* bad : {"handling=strict, count=bogus", "handling=strict,frobnicate", "max-affected=x,handling=strict"}) {
    try {
      parse_prefer(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST122") << bad;
      EXPECT_EQ(e.status, 400);
    }
  }
}
