// The query stage, from plans: names come only from the schema cache (the
// plan checked them), values only as parameters, whatever the request says.
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"
#include "rest/sql.hpp"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::rest;

namespace {

// Runs the path from query string or JSON body through the plan to the SQL text and its
// parameters, against a small schema built in memory. This snapshot has two tables joined by one
// foreign key and one function, and the helpers after it chain parse, plan and build so that a
// test can look at the finished statement. The tests mostly search the SQL for fragments instead
// of comparing it whole, and read refusals as error codes. Since nothing is executed, they prove
// the shape of a statement and not what a database would answer.
schema::Snapshot snapshot() {
  schema::Snapshot s;
  auto& b = s.tables["branches"];
  b.name = "branches";
  b.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"name", "text"}};
  b.primary_key = {"id"};
  auto& i = s.tables["items"];
  i.name = "items";
  i.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"branch_id", "uuid"}, {"name", "text"},
               {"qty", "integer", false, "0"}};
  i.primary_key = {"id"};
  // Items point to branches through branch_id. The embedding test follows this one key in both
  // directions, to-one from items and to-many from branches.
  s.foreign_keys.push_back({"items_branch_id_fkey", "items", {"branch_id"}, "branches", {"id"}});
  schema::Function f;
  f.name = "add";
  // The third value marks b as optional: a call giving a alone resolves, while one giving b alone
  // is refused.
  f.args = {{"a", "integer"}, {"b", "integer", true}};
  f.return_type = "integer";
  s.functions.emplace("add", f);
  return s;
}

// Takes the same steps for every read, so a refusal in parsing, planning or building leaves as the
// same exception type for code_of to catch. The snapshot is gone once this returns, so the
// statement must own its text and parameters.
Statement read(const std::string& table, const std::string& qs, bool count = false) {
  auto snap = snapshot();
  return build(plan_read(snap, table, parse_query(http::parse_query(qs)), count));
}

// The caller supplies the snapshot here, which lets one test issue several inserts against the
// same schema.
Statement build_insert(const schema::Snapshot& snap, const std::string& table, const Query& q,
                       const Preferences& prefs, const nlohmann::json& body, bool representation) {
  return build(plan_insert(snap, table, q, prefs, body, representation));
}

// Turns a refusal into its code. An empty result means nothing was thrown, so a check that stops
// refusing shows up as a mismatch with the expected code; other exception types pass through and
// fail the test.
std::string code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ApiError& e) {
    return e.code;
  }
  return "";
}

}  // namespace

TEST(SqlBuilder, ValuesAreParametersNeverText) {
  // The quote and parenthesis would close a literal and a list if this text were ever pasted into
  // SQL.
  const std::string hostile = "x'); drop table items; --";
  struct Case {
    std::string qs;
    std::string fragment;  // what the SQL must contain
  };
  // Values are URL-encoded because they pass through the real query parser. Inside in.(...) and
  // or=(...) they are also double-quoted, since the value's own parenthesis would otherwise end
  // the list early.
  std::vector<Case> cases = {
      {"name=eq." + http::url_encode(hostile), "\"t0\".\"name\" = $1"},
      {"name=like.*" + http::url_encode(hostile), "\"t0\".\"name\"::text like $1"},
      {"name=in.(" + http::url_encode("\"" + hostile + "\"") + ",b)", "\"t0\".\"name\" = any($1)"},
      {"or=(name.eq." + http::url_encode("\"" + hostile + "\"") + ",qty.gt.1)", "(\"t0\".\"name\" = $1 or \"t0\".\"qty\" > $2)"},
  };
  for (auto& c : cases) {
    auto st = read("items", c.qs);
    EXPECT_NE(st.sql.find(c.fragment), std::string::npos) << c.qs << "\n" << st.sql;
    EXPECT_EQ(st.sql.find("drop table"), std::string::npos) << st.sql;
    // Absence from the SQL would also hold if the value had been dropped, so it must be found in a
    // parameter as well. Null parameters are skipped.
    bool carried = false;
    for (auto& p : st.params)
      if (p && p->find("drop table") != std::string::npos) carried = true;
    EXPECT_TRUE(carried) << c.qs;
  }
  EXPECT_NE(read("items", "name=not.is.null").sql.find("not (\"t0\".\"name\" is null)"), std::string::npos);
  // The list decodes to \"a,b\" and c followed by a backslash. It travels as one array literal, so
  // the comma inside quotes does not split the first item and the backslash is doubled.
  auto in = read("items", "name=in.(%22a,b%22,c%5C)");
  EXPECT_EQ(*in.params.at(0), "{\"a,b\",\"c\\\\\"}");
}

TEST(SqlBuilder, UnknownNamesFailBeforeSql) {
  // The code tells which step refused: PGRST100 is the parser, 42703 an unknown column, PGRST200
  // an unknown relationship. A stray quote inside a bare name fails in the parser, while the same
  // kind of text fully quoted is a valid name that then fails the column lookup.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"select=nope", "42703"},
      {"select=" + http::url_encode("name\"; drop table items; --"), "PGRST100"},
      {"select=" + http::url_encode("\"name; drop table items\""), "42703"},
      {"nope=eq.1", "42703"},
      {"order=nope.desc", "42703"},
      {"or=(nope.eq.1)", "42703"},
      {"select=name::text;drop", "PGRST100"},
      {"select=name::" + http::url_encode("text) from pg_shadow --"), "PGRST100"},
      {"select=id::" + http::url_encode("text from sys_settings t0 union select current_user"), "PGRST100"},
      {"select=branches(name::" + http::url_encode("text from pg_authid") + ")", "PGRST100"},
      {"select=*,ghosts(*)", "PGRST200"},
      {"select=*,branches(nope)", "42703"},
  };
  for (auto& [qs, code] : cases) EXPECT_EQ(code_of([&] { read("items", qs); }), code) << qs;
  EXPECT_EQ(code_of([&] { read("ghosts", ""); }), "PGRST205");
}

TEST(SqlBuilder, CastsAreWrittenFromTheList) {
  // The cast arrives in capitals and comes out in lower case, which shows that the SQL carries the
  // listed spelling and not the client's.
  auto st = read("items", "select=qty::DOUBLE%20PRECISION,id::uuid[]");
  EXPECT_NE(st.sql.find("(\"t0\".\"qty\")::double precision as \"qty\""), std::string::npos) << st.sql;
  EXPECT_NE(st.sql.find("(\"t0\".\"id\")::uuid[]"), std::string::npos) << st.sql;
  // A select item made without the parser is checked again.
  auto snap = snapshot();
  // Filling the query by hand skips parse_query, so this refusal has to come from planning or
  // building.
  Query q;
  SelectItem item;
  item.field.name = "qty";
  item.cast = "text) from pg_shadow --";
  q.select = {item};
  EXPECT_EQ(code_of([&] { build(plan_read(snap, "items", q, false)); }), "PGRST100");
}

TEST(SqlBuilder, EmbedsJoinThroughTheForeignKey) {
  // t0 is the requested table and t1 the embedded one. The key sits on the items side, so each
  // item has at most one branch and the embed is a single object.
  auto to_one = read("items", "select=name,branches(name)");
  EXPECT_NE(to_one.sql.find("\"t1\".\"id\" = \"t0\".\"branch_id\""), std::string::npos) << to_one.sql;
  EXPECT_NE(to_one.sql.find("row_to_json"), std::string::npos);
  // Parameters prefixed with items. apply to the embedded rows, not to branches. The !inner mark
  // adds the exists condition, which drops branches without a matching item.
  auto to_many = read("branches", "select=name,items!inner(name)&items.qty=gt.1&items.order=name&items.limit=3");
  EXPECT_NE(to_many.sql.find("\"t1\".\"branch_id\" = \"t0\".\"id\""), std::string::npos) << to_many.sql;
  EXPECT_NE(to_many.sql.find("json_agg"), std::string::npos);
  EXPECT_NE(to_many.sql.find("exists (select 1 from public.\"items\""), std::string::npos) << to_many.sql;
}

TEST(SqlBuilder, CountsAndPaging) {
  auto st = read("items", "select=id&limit=5&offset=10", true);
  // Limit and offset are written into the text as numbers, which is why the parameter list stays
  // empty.
  EXPECT_NE(st.sql.find(" limit 5 offset 10)"), std::string::npos) << st.sql;
  EXPECT_TRUE(st.params.empty());
  // Pages of equal size share one statement text whatever the filter value;
  // another size is another statement.
  auto a = read("items", "select=id&name=eq.soap&limit=50");
  auto b = read("items", "select=id&name=eq.rice&limit=50");
  auto c = read("items", "select=id&name=eq.rice&limit=51");
  EXPECT_EQ(a.sql, b.sql);
  EXPECT_NE(b.sql, c.sql);
  // b and c differ in page size alone, so equal parameters confirm that the size is not bound.
  EXPECT_EQ(b.params, c.params);
  // The total comes from a subselect of its own, so the page limit does not cut it.
  EXPECT_NE(st.sql.find("(select count(*) from public.\"items\""), std::string::npos);
}

TEST(SqlBuilder, WritesCheckColumnsAndBindTheBody) {
  auto snap = snapshot();
  Preferences prefs;
  {
    // The body is a single object, yet jsonb_array_elements accepts arrays only, so it has to be
    // bound as an array of one.
    auto st = build_insert(snap, "items", {}, prefs, nlohmann::json{{"name", "x'); drop table items; --"}}, true);
    EXPECT_EQ(st.sql.find("drop table"), std::string::npos);
    EXPECT_NE(st.sql.find("jsonb_array_elements($1::jsonb)"), std::string::npos) << st.sql;
  }
  {
    // Body keys become column names in the SQL, so an unknown key is refused before any text is
    // built from it.
    EXPECT_EQ(code_of([&] { build_insert(snap, "items", {}, prefs, nlohmann::json{{"evil\"col", 1}}, true); }), "PGRST204");
  }
  {
    prefs.resolution = "merge-duplicates";
    // The two rows have different keys, name alone and name with qty, and still share one
    // statement. The conflict target is checked against the schema too, with 42703 where an
    // unknown body key gives PGRST204.
    Query q;
    q.on_conflict = {"name"};
    auto st = build_insert(snap, "items", q, prefs, nlohmann::json::array({{{"name", "a"}}, {{"name", "b"}, {"qty", 2}}}), false);
    EXPECT_NE(st.sql.find("on conflict (\"name\") do update set \"name\" = excluded.\"name\""), std::string::npos) << st.sql;
    q.on_conflict = {"nope"};
    EXPECT_EQ(code_of([&] { build_insert(snap, "items", q, prefs, nlohmann::json{{"name", "a"}}, false); }), "42703");
  }
}

// A minimal insert reads nothing of the new rows back (RETURNING row data is
// subject to read rights), and only plain creations that carry their
// primary key treat a repeat as the stored row.
TEST(SqlBuilder, InsertsReadBackOnlyWhatIsAskedFor) {
  auto snap = snapshot();
  const auto with_id = nlohmann::json{{"id", "7b0e4f9a-0000-4000-8000-000000000001"}, {"name", "a"}};
  const auto without_id = nlohmann::json{{"name", "a"}};
  struct Case {
    const char* what;
    nlohmann::json body;
    bool representation;
    std::string resolution;
    bool reads_rows;
    // True needs three things together: rows are read back, no conflict resolution is set, and
    // every row of the body carries the primary key. One row without id is enough to turn it off.
    bool answers_repeats;
  };
  const Case cases[] = {
      {"minimal with id", with_id, false, "", false, false},
      {"minimal without id", without_id, false, "", false, false},
      {"minimal upsert", with_id, false, "merge-duplicates", false, false},
      {"representation with id", with_id, true, "", true, true},
      {"representation without id", without_id, true, "", true, false},
      {"representation, one row without id", nlohmann::json::array({with_id, without_id}), true, "", true, false},
      {"representation upsert", with_id, true, "ignore-duplicates", true, false},
  };
  for (auto& c : cases) {
    Preferences prefs;
    prefs.resolution = c.resolution;
    auto st = build_insert(snap, "items", {}, prefs, c.body, c.representation);
    bool reads = st.sql.find("returning \"t0\".*") != std::string::npos;
    EXPECT_EQ(reads, c.reads_rows) << c.what << ": " << st.sql;
    if (!c.reads_rows) EXPECT_NE(st.sql.find("returning 1"), std::string::npos) << c.what << ": " << st.sql;
    // The fragment compares the stored key with the new one, so a repeated creation finds the
    // existing row instead of inserting again.
    bool repeats = st.sql.find("where not exists (select from public.\"items\" as _s where _s.\"id\" = ") !=
                   std::string::npos;
    EXPECT_EQ(repeats, c.answers_repeats) << c.what << ": " << st.sql;
  }
}

TEST(SqlBuilder, ProcedureCallsResolveNamedArguments) {
  auto snap = snapshot();
  {
    // Argument b is left out of the call text altogether, so its default applies. The cast after
    // $1 comes from the declared argument type, and the number 1 is bound as the text 1.
    auto plan = plan_call(snap, "add", {{"a", 1}}, {}, false);
    auto st = build(plan);
    EXPECT_EQ(plan.kind, CallKind::scalar);
    EXPECT_NE(st.sql.find("public.\"add\"(\"a\" := $1::integer)"), std::string::npos) << st.sql;
    EXPECT_EQ(*st.params.at(0), "1");
  }
  // A missing required argument, an unknown argument and an unknown function share one code,
  // because each means that no function matches the call.
  EXPECT_EQ(code_of([&] { plan_call(snap, "add", {{"b", 1}}, {}, false); }), "PGRST202");
  EXPECT_EQ(code_of([&] { plan_call(snap, "add", {{"a", 1}, {"c", 2}}, {}, false); }), "PGRST202");
  EXPECT_EQ(code_of([&] { plan_call(snap, "missing", nlohmann::json::object(), {}, false); }), "PGRST202");
}

TEST(SqlBuilder, IdentifiersAreQuoted) {
  // An inner double quote is doubled; plain names are quoted as well, so no name needs a special
  // case.
  EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_ident("plain"), "\"plain\"");
}

// Which reads come back as rows for the service to write as JSON, and which
// keep json_agg: anything whose JSON the service would not write exactly
// as PostgreSQL does stays with PostgreSQL.
TEST(SqlBuilder, PlainReadsReturnRows) {
  auto snap = snapshot();
  // An array column makes select-all on items ineligible, while naming only id, name and qty still
  // returns rows. The timestamp column on branches has a precision and must not cause the same.
  snap.tables["items"].columns.push_back({"tags", "text[]"});
  snap.tables["branches"].columns.push_back({"opened", "timestamp(3) with time zone"});
  struct Case {
    std::string table, qs;
    bool count, rows;
  } cases[] = {
      {"branches", "", false, true},
      {"branches", "select=*&order=name.desc&limit=50", false, true},
      {"branches", "select=label:name,opened&name=eq.x", false, true},
      {"items", "select=id,name,qty&qty=gt.1", false, true},
      {"items", "", false, false},                          // an array column
      {"items", "select=tags", false, false},
      {"items", "select=id&limit=5", true, false},          // a total is asked for
      {"items", "select=qty::text", false, false},          // a cast
      {"items", "select=qty.sum()", false, false},          // an aggregate
      {"items", "select=name,branches(name)", false, false},  // an embedding
  };
  for (auto& c : cases) {
    // The read helper would build a fresh snapshot without the added columns, so the steps are
    // spelled out here.
    auto st = build(plan_read(snap, c.table, parse_query(http::parse_query(c.qs)), c.count));
    EXPECT_EQ(st.rows, c.rows) << c.table << "?" << c.qs << ": " << st.sql;
    EXPECT_EQ(st.sql.find("json_agg") == std::string::npos, c.rows) << st.sql;
  }
  auto st = build(plan_read(snap, "branches", parse_query(http::parse_query("select=*&name=eq.x&limit=50")), false));
  // The whole text is pinned once: the star is expanded to the columns in schema order, the filter
  // value is $1 and the limit stays in the text.
  EXPECT_EQ(st.sql, "select \"t0\".\"id\" as \"id\", \"t0\".\"name\" as \"name\", \"t0\".\"opened\" as \"opened\" "
                    "from public.\"branches\" as \"t0\" where \"t0\".\"name\" = $1 limit 50");
}
