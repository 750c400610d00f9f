// The plan stage: every name a request uses is checked against the schema
// cache, and every embedding is tied to one foreign key, before any SQL
// exists. Hostile names fail as unknown names; they never reach the query
// stage.
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::rest;

namespace {

// Plans requests against one small in-memory schema and checks either the finished plan or the
// ApiError that planning throws, so no database takes part. The snapshot supplies tables, foreign
// keys and functions, parse() turns query text into a Query, and outcome() turns a thrown error
// into a code and message that a table of cases can compare. An empty expected code means that
// planning must succeed. Tests that look inside a plan read its query tree together with the
// relation found for each embedding. Each snapshot is a local that outlives the plans made from
// it.
schema::Snapshot snapshot() {
  schema::Snapshot s;
  // The map key and the name member are set separately and must agree, because error texts and
  // relations are checked by name. Each reference is finished with before the next table is added.
  auto& b = s.tables["branches"];
  b.name = "branches";
  // The shorter initialiser leaves the last two members of the column at their defaults.
  b.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"name", "text"}};
  b.primary_key = {"id"};
  auto& i = s.tables["items"];
  i.name = "items";
  // branch_id carries the key to branches, so this table is the one side of the embedding tests
  // that points to a single row.
  i.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"branch_id", "uuid"}, {"name", "text"},
               {"qty", "integer", false, "0"}};
  i.primary_key = {"id"};
  // Two keys to the same table: embedding needs a hint.
  auto& t = s.tables["transfers"];
  t.name = "transfers";
  // Both branch columns refer to branches(id), see the key list below, so the table name alone
  // cannot pick a relationship.
  t.columns = {{"id", "uuid"}, {"from_branch", "uuid"}, {"to_branch", "uuid"}};
  t.primary_key = {"id"};
  // A key to itself.
  auto& st = s.tables["staff"];
  st.name = "staff";
  // manager_id refers back to staff.id, which makes the same key usable in two directions on one
  // table.
  st.columns = {{"id", "uuid"}, {"manager_id", "uuid"}, {"name", "text"}};
  st.primary_key = {"id"};
  // A table without a primary key.
  auto& l = s.tables["log"];
  l.name = "log";
  // With neither a primary key nor a foreign key, this table serves two failures: an upsert that
  // has no key to fall back on, and an embedding with no relationship.
  l.columns = {{"at", "timestamptz"}, {"line", "text"}};
  // Each entry gives the key's name, its table and columns, then the table and columns it points
  // to. The two transfers keys stand in the order in which the ambiguity test expects its
  // candidates.
  s.foreign_keys = {
      {"items_branch_id_fkey", "items", {"branch_id"}, "branches", {"id"}},
      {"transfers_from_fkey", "transfers", {"from_branch"}, "branches", {"id"}},
      {"transfers_to_fkey", "transfers", {"to_branch"}, "branches", {"id"}},
      {"staff_manager_fkey", "staff", {"manager_id"}, "staff", {"id"}},
  };
  schema::Function add;
  add.name = "add";
  // The true on b marks an argument that a call may leave out: {a: 1} finds the function, {b: 1}
  // does not.
  add.args = {{"a", "integer"}, {"b", "integer", true}};
  add.return_type = "integer";
  s.functions.emplace("add", add);
  schema::Function stock;
  stock.name = "stock";
  // A set of composite rows is planned as CallKind::rows, and its select, filters and order are
  // checked against result_columns instead of a table.
  stock.returns_set = stock.returns_composite = true;
  stock.result_columns = {{"branch_id", "uuid"}, {"qty", "integer"}};
  s.functions.emplace("stock", stock);
  schema::Function names;
  names.name = "names";
  // A set without composite rows becomes CallKind::scalars. Its single column goes by the
  // function's own name, so names=like.a* is a valid filter while nope=eq.1 is not.
  names.returns_set = true;
  names.return_type = "text";
  s.functions.emplace("names", names);
  return s;
}

// Two steps: the http function splits and decodes the raw text, then the rest function reads
// select, filters and order from the result. Cases can therefore hold percent-encoded names such
// as caf%C3%A9 and expect the decoded bytes in the message.
Query parse(const std::string& qs) { return parse_query(http::parse_query(qs)); }

// What planning came to, in a form that compares and prints easily in a table of cases.
struct Outcome {
  std::string code;  // empty: planned
  std::string message;
};

// Runs one planning call and reports how it ended. Only ApiError is caught; another exception
// leaves the function and fails the test, so it cannot pass for an expected refusal.
Outcome outcome(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ApiError& e) {
    return {e.code, e.what()};
  }
  // Both strings are empty here, which matches a case whose expected code is empty.
  return {};
}

// A name with a quote, for the places a name is taken whole (paths, JSON
// keys), and one without, written quoted in the query string.
const std::string kHostile = "name\"; drop table items; --";
// Cases wrap this in double quotes before encoding it, so it is read as one name, and the error
// message has to repeat it unchanged, semicolons included.
const std::string kHostileName = "name; drop table items; --";

}  // namespace

// The code tells which kind of name failed: 42703 a column, PGRST205 a table, PGRST200 no
// relationship and PGRST201 more than one. Names are checked at any nesting:
// or=(name.eq.a,and(qty.gt.1,nope.lt.2)) fails on nope although it sits inside the inner and.
TEST(Plan, ReadsCheckEveryNameTheyUse) {
  const auto snap = snapshot();
  struct Case {
    // Taken whole, not parsed: public.items is an unknown table, not a schema and a table. The
    // case built with an explicit length of 7 keeps its zero byte, so a lookup that stopped there
    // would wrongly find items.
    std::string table;
    std::string qs;
    std::string code;
    std::string message = "";  // checked when given
  } cases[] = {
      {"items", "select=id,name,qty&name=eq.a&order=qty.desc", ""},
      {"items", "select=*,branches(*)&branches.name=eq.x", ""},
      {"items", "select=nope", "42703", "column items.nope does not exist"},
      {"items", "nope=eq.1", "42703", "column items.nope does not exist"},
      {"items", "order=nope.desc", "42703"},
      {"items", "or=(name.eq.a,and(qty.gt.1,nope.lt.2))", "42703", "column items.nope does not exist"},
      {"items", "select=meta->>a", "42703", "column items.meta does not exist"},
      // Names inside an embedding are the embedded table's.
      {"items", "select=branches(qty)", "42703", "column branches.qty does not exist"},
      {"branches", "select=items(name)&items.nope=eq.1", "42703", "column items.nope does not exist"},
      {"branches", "select=items(name)&items.order=nope", "42703"},
      // A to-one embedding is never ordered, so its order names nothing.
      {"items", "select=branches(name)&branches.order=nope", ""},
      // Filters for a path no embedding has are not used.
      {"items", "ghosts.nope=eq.1", ""},
      // Unknown tables and relationships.
      {"ghosts", "", "PGRST205", "Could not find the table 'public.ghosts' in the schema cache"},
      {"items", "select=*,ghosts(*)", "PGRST200",
       "Could not find a relationship between 'items' and 'ghosts' in the schema cache"},
      {"items", "select=*,log(*)", "PGRST200"},
      {"branches", "select=transfers(*)", "PGRST201",
       "Could not embed because more than one relationship was found for 'branches' and 'transfers'"},
      {"branches", "select=transfers!transfers_to_fkey(*)", ""},
      {"branches", "select=transfers!from_branch(*)", ""},
      {"branches", "select=transfers!nope(*)", "PGRST200"},
      // Hostile names are unknown names, in every place a name goes.
      {"items", "select=" + http::url_encode("\"" + kHostileName + "\""), "42703",
       "column items." + kHostileName + " does not exist"},
      {"items", http::url_encode(kHostile) + "=eq.1", "42703"},
      {"items", "order=" + http::url_encode("\"" + kHostileName + "\"") + ".asc", "42703"},
      {"items", "select=" + http::url_encode("\"" + kHostileName + "\"") + "(*)", "PGRST200"},
      {"items", "select=branches!" + http::url_encode("\"" + kHostileName + "\"") + "(*)", "PGRST200"},
      {"items", "select=" + http::url_encode("\"items\"\"\"") + "(*)", "PGRST200"},
      {kHostile, "", "PGRST205"},
      {std::string("items\0x", 7), "", "PGRST205"},
      {"public.items", "", "PGRST205"},
      {"items", "select=caf%C3%A9", "42703", "column items.caf\xc3\xa9 does not exist"},
  };
  for (auto& c : cases) {
    // Parsing happens inside the callable, so an ApiError from the parser would also show up as a
    // code instead of ending the loop.
    auto got = outcome([&] { plan_read(snap, c.table, parse(c.qs), false); });
    EXPECT_EQ(got.code, c.code) << c.table << "?" << c.qs << ": " << got.message;
    // Cases without a message pin the code only, such as order=nope.desc.
    if (!c.message.empty()) EXPECT_EQ(got.message, c.message) << c.table << "?" << c.qs;
  }
}

// The direction depends on which table holds the key. Items holds branch_id, so items to branches
// is to-one, and the same key read from branches gives many items. An embedding can be named by
// table, key column or key name, with a hint after the exclamation mark.
TEST(Plan, EmbeddingsFollowOneForeignKey) {
  const auto snap = snapshot();
  struct Case {
    std::string table;
    std::string select;
    std::string fk;
    // True when the embedded side is a single row.
    bool to_one;
    std::string target;
  } cases[] = {
      {"items", "branches(*)", "items_branch_id_fkey", true, "branches"},
      {"branches", "items(*)", "items_branch_id_fkey", false, "items"},
      {"items", "branch_id(*)", "items_branch_id_fkey", true, "branches"},           // by column
      {"items", "items_branch_id_fkey(*)", "items_branch_id_fkey", true, "branches"},  // by key name
      {"branches", "transfers!to_branch(*)", "transfers_to_fkey", false, "transfers"},
      {"transfers", "branches!transfers_from_fkey(*)", "transfers_from_fkey", true, "branches"},
      // A self-reference by the table's name is the rows pointing here, with
      // or without a hint; by the key's column it is the row pointed to.
      {"staff", "staff(*)", "staff_manager_fkey", false, "staff"},
      {"staff", "staff!manager_id(*)", "staff_manager_fkey", false, "staff"},
      {"staff", "staff!staff_manager_fkey(*)", "staff_manager_fkey", false, "staff"},
      {"staff", "manager_id(*)", "staff_manager_fkey", true, "staff"},
  };
  for (auto& c : cases) {
    auto p = plan_read(snap, c.table, parse("select=" + c.select), false);
    // A select of one embedding parses to one item whose embed is set. The reference points into
    // the plan's own query, so p has to stay alive while it is used.
    auto& embed = *p.query.select.at(0).embed;
    // The relation is looked up by the embedding itself, so the same object from the plan's query
    // must be passed.
    auto& rel = p.relation(embed);
    EXPECT_EQ(rel.fk->name, c.fk) << c.table << " " << c.select;
    EXPECT_EQ(rel.to_one, c.to_one) << c.table << " " << c.select;
    EXPECT_EQ(rel.target->name, c.target) << c.table << " " << c.select;
  }
  // Nested embeddings are resolved at every level, each against its parent.
  auto p = plan_read(snap, "branches", parse("select=items(name,branches(name))"), false);
  auto& outer = *p.query.select.at(0).embed;
  // Index 1, because the plain column name comes first in items(name,branches(name)).
  auto& inner = *outer.select.at(1).embed;
  EXPECT_FALSE(p.relation(outer).to_one);
  EXPECT_TRUE(p.relation(inner).to_one);
  // One relation for each embedding, not for each key: both levels use items_branch_id_fkey, from
  // opposite ends.
  EXPECT_EQ(p.relations.size(), 2u);
}

// Catches the error by hand because outcome() keeps only code and message, while this test needs
// status, details and hint.
TEST(Plan, AmbiguousEmbeddingsNameTheCandidates) {
  const auto snap = snapshot();
  try {
    plan_read(snap, "branches", parse("select=transfers(*)"), false);
    // Reached only if planning did not throw; without it the test would pass with nothing checked.
    ADD_FAILURE() << "planned";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 300);
    // Stops the test on a wrong count, before the entries are indexed.
    ASSERT_EQ(e.details.size(), 2u);
    EXPECT_EQ(e.details[0]["relationship"], "transfers_from_fkey using branches(id) and transfers(from_branch)");
    EXPECT_EQ(e.details[0]["embedding"], "branches with transfers");
    // The keys sit on transfers, so seen from branches each candidate leads to many rows.
    EXPECT_EQ(e.details[1]["cardinality"], "one-to-many");
    EXPECT_EQ(e.hint,
              "Try changing 'transfers' to one of the following: 'transfers!transfers_from_fkey', "
              "'transfers!transfers_to_fkey'. Find the desired relationship in the 'details' key.");
  }
}

// The code shows where a bad name came from: PGRST204 for a column of the body or the columns
// list, 42703 for one in a filter, select or on_conflict. PGRST102 means that the body has the
// wrong shape.
TEST(Plan, WritesCheckTheirColumns) {
  const auto snap = snapshot();
  // In a nlohmann brace list, pairs that start with a string make an object, so this is {"name":
  // "a"}.
  const nlohmann::json row = {{"name", "a"}};
  Preferences none, upsert;
  // This makes the insert an upsert, which needs a key: either on_conflict or the table's primary
  // key. The log table has no primary key, so its upsert fails with PGRST100.
  upsert.resolution = "merge-duplicates";
  struct Case {
    std::string what;
    // The lambdas capture snap, row and the preferences by reference and run in the loop below,
    // while those locals still exist. The last argument tells whether rows are to be returned.
    std::function<void()> plan;
    std::string code;
    std::string message = "";
  } cases[] = {
      {"insert", [&] { plan_insert(snap, "items", {}, none, row, true); }, ""},
      {"insert unknown column",
       [&] { plan_insert(snap, "items", {}, none, {{kHostile, 1}}, true); }, "PGRST204",
       "Could not find the '" + kHostile + "' column of 'items' in the schema cache"},
      {"insert columns=", [&] { plan_insert(snap, "items", parse("columns=name,nope"), none, row, false); },
       "PGRST204"},
      {"insert rows not objects", [&] { plan_insert(snap, "items", {}, none, nlohmann::json::array({1}), true); },
       "PGRST102"},
      // The table is known before its body is read.
      {"insert unknown table", [&] { plan_insert(snap, "ghosts", {}, none, nlohmann::json::array({1}), true); },
       "PGRST205"},
      {"upsert key", [&] { plan_insert(snap, "items", parse("on_conflict=nope"), upsert, row, false); }, "42703",
       "column items.nope does not exist"},
      {"upsert without a key", [&] { plan_insert(snap, "log", {}, upsert, {{"line", "x"}}, false); }, "PGRST100"},
      {"on_conflict without upsert", [&] { plan_insert(snap, "items", parse("on_conflict=nope"), none, row, false); },
       "42703"},
      // Without representation nothing is read back, so the select names nothing.
      {"minimal insert ignores select", [&] { plan_insert(snap, "items", parse("select=nope"), none, row, false); },
       ""},
      {"represented insert checks select",
       [&] { plan_insert(snap, "items", parse("select=nope"), none, row, true); }, "42703"},
      {"update", [&] { plan_update(snap, "items", parse("id=eq.1"), row, true); }, ""},
      {"update unknown column", [&] { plan_update(snap, "items", {}, {{"nope", 1}}, false); }, "PGRST204"},
      {"update skips columns not listed",
       [&] { plan_update(snap, "items", parse("columns=name"), {{"name", 1}, {"nope", 1}}, false); }, ""},
      {"update not an object", [&] { plan_update(snap, "items", {}, nlohmann::json::array(), false); }, "PGRST102"},
      {"update filter", [&] { plan_update(snap, "items", parse("nope=eq.1"), row, false); }, "42703"},
      {"delete filter", [&] { plan_remove(snap, "items", parse("nope=eq.1"), false); }, "42703"},
      {"delete select", [&] { plan_remove(snap, "items", parse("select=branches(nope)"), true); }, "42703"},
      {"delete unknown table", [&] { plan_remove(snap, kHostile, {}, false); }, "PGRST205"},
  };
  for (auto& c : cases) {
    auto got = outcome(c.plan);
    EXPECT_EQ(got.code, c.code) << c.what << ": " << got.message;
    if (!c.message.empty()) EXPECT_EQ(got.message, c.message) << c.what;
  }
}

// The columns are the union of the keys in all rows. The first row has name and the second qty and
// name, giving name and qty, and same_keys is false because the first lacks qty.
TEST(Plan, InsertsKnowTheirColumnsAndRepeats) {
  const auto snap = snapshot();
  Preferences none;
  auto p = plan_insert(snap, "items", {}, none,
                       nlohmann::json::array({{{"name", "a"}}, {{"qty", 1}, {"name", "b"}}}), true);
  EXPECT_EQ(p.columns, (std::vector<std::string>{"name", "qty"}));
  EXPECT_FALSE(p.same_keys);
  EXPECT_FALSE(p.answers_repeats);
  auto with_id = plan_insert(snap, "items", {}, none, {{"id", "x"}, {"name", "a"}}, true);
  EXPECT_TRUE(with_id.same_keys);
  // The row brings its own id and the result is wanted back; the insert above had no id and gets
  // false.
  EXPECT_TRUE(with_id.answers_repeats);
  // The id is given here too, but no representation is asked for.
  EXPECT_FALSE(plan_insert(snap, "items", {}, none, {{"id", "x"}}, false).answers_repeats);
}

// Arguments are matched by name: a missing required one and an undeclared one both give PGRST202.
// The result kind comes from the function's declaration, not from the query.
TEST(Plan, CallsFindTheFunctionAndItsResultShape) {
  const auto snap = snapshot();
  struct Case {
    std::string name;
    nlohmann::json args;
    std::string qs;
    std::string code;
    // Keeps its default in failing cases, where it is not compared.
    CallKind kind = CallKind::rows;
  } cases[] = {
      {"add", {{"a", 1}}, "", "", CallKind::scalar},
      {"add", {{"a", 1}, {"b", 2}}, "", "", CallKind::scalar},
      // A scalar result is not filtered: its query names nothing.
      {"add", {{"a", 1}}, "nope=eq.1", "", CallKind::scalar},
      {"add", {{"b", 1}}, "", "PGRST202"},
      {"add", {{"a", 1}, {kHostile, 2}}, "", "PGRST202"},
      {kHostile, nlohmann::json::object(), "", "PGRST202"},
      {"stock", nlohmann::json::object(), "select=qty,branch_id&qty=gt.1&order=qty", "", CallKind::rows},
      {"stock", nlohmann::json::object(), "select=nope", "42703"},
      {"stock", nlohmann::json::object(), "select=items(*)", "PGRST200"},
      {"names", nlohmann::json::object(), "names=like.a*&order=names", "", CallKind::scalars},
      {"names", nlohmann::json::object(), "nope=eq.1", "42703"},
  };
  for (auto& c : cases) {
    // Filled inside the lambda and left empty when planning throws.
    std::optional<Plan> p;
    auto got = outcome([&] { p = plan_call(snap, c.name, c.args, parse(c.qs), false); });
    EXPECT_EQ(got.code, c.code) << c.name << "?" << c.qs << ": " << got.message;
    // The kind is read only when a plan was expected and made, so a case that fails unexpectedly
    // reports its code without touching an empty optional.
    if (c.code.empty() && p) EXPECT_EQ(p->kind, c.kind) << c.name;
  }
  auto missing = outcome([&] { plan_call(snap, "add", {{"b", 1}, {"c", 2}}, {}, false); });
  // The message lists the argument names the caller sent, b and c, not the declared a and b.
  EXPECT_EQ(missing.message, "Could not find the function public.add(b, c) in the schema cache");
}
