// The query-string grammar: select lists, filters, logic trees, order.
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/request.hpp"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::rest;

namespace {

Query parse(const std::string& qs) { return parse_query(http::parse_query(qs)); }

const Filter& only_filter(const Query& q, const std::string& path = "") {
  return std::get<Filter>(q.scopes.at(path).conditions.at(0));
}

}  // namespace

TEST(SelectParser, ColumnsAliasesCastsAndEmbeds) {
  auto items = parse_select("id,label:name,qty::text,meta->a->>b,c:branches!fk_name!inner(name,x:items(*))");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].field.name, "id");
  EXPECT_EQ(items[1].alias, "label");
  EXPECT_EQ(items[1].field.name, "name");
  EXPECT_EQ(items[2].cast, "text");
  EXPECT_EQ(items[3].field.name, "meta");
  ASSERT_EQ(items[3].field.path.size(), 2u);
  EXPECT_FALSE(items[3].field.path[0].first);
  EXPECT_TRUE(items[3].field.path[1].first);
  EXPECT_EQ(items[3].alias, "b");
  ASSERT_TRUE(items[4].embed);
  EXPECT_EQ(items[4].embed->relation, "branches");
  EXPECT_EQ(items[4].embed->alias, "c");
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
    auto& f = only_filter(q);
    EXPECT_EQ(f.op, c.op) << c.qs;
    EXPECT_EQ(f.value, c.value) << c.qs;
    EXPECT_EQ(f.negate, c.negate) << c.qs;
    EXPECT_EQ(f.list, c.list) << c.qs;
  }
}

TEST(FilterParser, LogicTreesNestAndUnquote) {
  auto q = parse("or=(name.eq.%22a,(b)%22,and(qty.gt.1,not.or(x.is.null,y.lt.2)))");
  auto& logic = *std::get<std::shared_ptr<Logic>>(q.scopes.at("").conditions.at(0));
  EXPECT_TRUE(logic.is_or);
  ASSERT_EQ(logic.items.size(), 2u);
  EXPECT_EQ(std::get<Filter>(logic.items[0]).value, "a,(b)");
  auto& inner = *std::get<std::shared_ptr<Logic>>(logic.items[1]);
  EXPECT_FALSE(inner.is_or);
  auto& deepest = *std::get<std::shared_ptr<Logic>>(inner.items[1]);
  EXPECT_TRUE(deepest.negate);
  EXPECT_TRUE(deepest.is_or);

  auto embedded = parse("items.or=(a.eq.1,b.eq.2)&not.and=(a.eq.1,b.eq.2)");
  EXPECT_EQ(embedded.scopes.at("items").conditions.size(), 1u);
  EXPECT_TRUE(std::get<std::shared_ptr<Logic>>(embedded.scopes.at("").conditions.at(0))->negate);
}

TEST(QueryParser, OrderPagingAndEmbeddedScopes) {
  auto q = parse("select=*&order=a.desc.nullslast,b&limit=10&offset=20&items.order=c.asc&items.limit=2&items.name=eq.x");
  auto& root = q.scopes.at("");
  ASSERT_EQ(root.order.size(), 2u);
  EXPECT_TRUE(root.order[0].desc);
  EXPECT_EQ(root.order[0].nulls_first, false);
  EXPECT_FALSE(root.order[1].nulls_first.has_value());
  EXPECT_EQ(*root.limit, 10);
  EXPECT_EQ(*root.offset, 20);
  EXPECT_EQ(*q.scopes.at("items").limit, 2);
  EXPECT_EQ(only_filter(q, "items").field.name, "name");
}

TEST(QueryParser, MalformedInputIsATypedError) {
  std::vector<std::string> bad = {
      "a=bogus.1",        "a=in.1,2",         "or=(a.eq.1",        "or=a.eq.1",
      "select=a(b",       "limit=-1",         "limit=abc",         "order=a.sideways",
      "a=is.maybe",       "select=...a(b)",   "a=like(some).{x}",  "a=fts(eng;lish).x",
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
    EXPECT_EQ(got.value_or(""), c.sql) << c.written;
  }
}

TEST(SelectParser, EmbeddingDepthIsCapped) {
  EXPECT_NO_THROW(parse_select("*,a(*,b(*,c(*)))"));
  EXPECT_NO_THROW(parse_select("a(x),b(y),c(z(w(v)))"));
  try {
    parse_select("a(b(c(d(e))))");
    ADD_FAILURE() << "four levels accepted";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.code, "PGRST100");
  }
}

TEST(PreferHeader, CombinedValues) {
  auto p = parse_prefer("count=exact, return=representation,resolution=merge-duplicates, missing=default,tx=rollback");
  EXPECT_EQ(p.count, "exact");
  EXPECT_EQ(p.return_, "representation");
  EXPECT_EQ(p.resolution, "merge-duplicates");
  EXPECT_TRUE(p.missing_default);
  EXPECT_TRUE(p.rollback);
}
