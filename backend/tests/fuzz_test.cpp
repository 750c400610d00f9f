// A deterministic mutation fuzzer for the REST entry points that take
// outside text: the query string (parsed, then planned into SQL against a
// small schema) and JSON bodies (parse_json, then planned as inserts,
// updates and procedure arguments). Whatever the input, the answer is a
// plan or an ApiError with a 4xx status: never another exception, a crash
// or SQL that carries request text as statement text.
//
// In the native test run it stops after about two seconds. For a longer run:
//   ORV_FUZZ_SECONDS=600 ORV_FUZZ_SEED=7 ./build/bin/orvanta-backend-tests --gtest_filter='RestInputFuzz.*'
// A failing input is printed escaped, with the seed that found it.
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/request.hpp"
#include "rest/sql.hpp"
#include "util/json_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

using namespace orv;
using namespace orv::rest;

namespace {

schema::Snapshot snapshot() {
  schema::Snapshot s;
  auto& b = s.tables["branches"];
  b.name = "branches";
  b.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"name", "text"}, {"meta", "jsonb"}};
  b.primary_key = {"id"};
  auto& i = s.tables["items"];
  i.name = "items";
  i.columns = {{"id", "uuid", false, "gen_random_uuid()"}, {"branch_id", "uuid"}, {"name", "text"},
               {"qty", "integer", false, "0"}, {"tags", "text[]"}, {"meta", "jsonb"}};
  i.primary_key = {"id"};
  s.foreign_keys.push_back({"items_branch_id_fkey", "items", {"branch_id"}, "branches", {"id"}});
  // A join table (many-to-many between items and tags) and a one-to-one.
  auto& t = s.tables["tags"];
  t.name = "tags";
  t.columns = {{"id", "integer"}, {"label", "text"}, {"parent_id", "integer"}};
  t.primary_key = {"id"};
  t.unique_keys = {{"id"}};
  auto& it = s.tables["item_tags"];
  it.name = "item_tags";
  it.columns = {{"item_id", "uuid"}, {"tag_id", "integer"}};
  it.primary_key = {"item_id", "tag_id"};
  it.unique_keys = {it.primary_key};
  s.foreign_keys.push_back({"item_tags_item_fkey", "item_tags", {"item_id"}, "items", {"id"}});
  s.foreign_keys.push_back({"item_tags_tag_fkey", "item_tags", {"tag_id"}, "tags", {"id"}});
  s.foreign_keys.push_back({"tags_parent_fkey", "tags", {"parent_id"}, "tags", {"id"}});
  schema::Function label;
  label.name = "label";
  label.args = {{"", "items"}};
  label.return_type = "text";
  s.functions.emplace("label", label);
  schema::Function f;
  f.name = "add";
  f.args = {{"a", "integer"}, {"b", "integer", true}};
  f.return_type = "integer";
  s.functions.emplace("add", f);
  return s;
}

const std::vector<std::string> kQuerySeeds = {
    "select=id,label:name,qty::text,meta->a->>b&name=eq.Apple",
    "select=name,branches(name,items(name,qty))&order=qty.desc.nullslast,name&limit=10&offset=5",
    "select=*,branches!items_branch_id_fkey!inner(*)&branches.name=ilike.*north*",
    "or=(name.eq.%22a,(b)%22,and(qty.gt.1,not.or(name.is.null,qty.lt.2)))",
    "qty=in.(1,2,3)&tags=cs.%7Bfruit%7D&name=not.like(any).%7B*a*,b*%7D",
    "name=fts(english).cat&meta->>color=eq.red&not.and=(qty.gte.1,qty.lte.9)",
    "select=count:qty::double%20precision&qty=isdistinct.5&columns=name,qty&on_conflict=id",
    "select=value::text%20from%20sys_settings%20t0%20union%20select%20current_user",
    "a=1&b=2&select=*",
    "select=name,...branches(branch:name),tags!item_tags(label,tags(label),parent_id(label))",
    "select=label,branches!inner()&branches.name=eq.x&order=label.desc",
    "select=*,...item_tags(*)",
    "select=name&name=eq.%FF%FE&%C3%28=eq.1",
};

const std::vector<std::string> kBodySeeds = {
    R"({"name":"Apple","qty":5,"tags":["fruit"],"meta":{"color":"red"}})",
    R"([{"id":"7b0e4f9a-0000-4000-8000-000000000001","name":"a"},{"name":"b","qty":2}])",
    R"({"a":1,"b":2})",
    R"({"name":"x'); drop table items; --","meta":[[[[{"k":"\"\\"}]]]]})",
    R"([[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]])",
    R"({"name":"\u00e9\ud83d\ude00","qty":-1e308})",
};

const std::vector<std::string> kTokens = {
    "select=", "or=(", "and(", "not.", "::", "->", "->>", "!inner", "%FF", "%C3%28", "in.(", "eq.",
    "order=", ".desc", "limit=", "offset=", "(", ")", ",", ".", ":", "\"", "\\", "*", "&", "=",
    "[", "]", "{", "}", "[[[[[[[[", "{\"a\":", "...", "%00", "%22", "%2C", "\xff", "\xe2\x82",
    "99999999999999999999", "-1", "cs.{", "like(any).", "fts(", "branches(", "items(", "text[]",
    " union select ", "';--", "\n", "null", "true", "1e999",
};

std::string escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') out.push_back(static_cast<char>(c));
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

class Mutator {
public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::string mutate(std::string s, const std::vector<std::string>& corpus) {
    int rounds = 1 + static_cast<int>(pick(4));
    for (int r = 0; r < rounds; ++r) {
      std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
      switch (pick(7)) {
        case 0:  // flip a byte
          if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
          break;
        case 1:  // insert a token
          s.insert(at, kTokens[pick(kTokens.size())]);
          break;
        case 2:  // erase a range
          if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8));
          break;
        case 3: {  // duplicate a range
          if (s.empty()) break;
          std::size_t from = pick(s.size());
          std::string part = s.substr(from, 1 + pick(16));
          s.insert(at, part);
          break;
        }
        case 4: {  // splice with another input
          const auto& other = corpus[pick(corpus.size())];
          std::size_t cut = other.empty() ? 0 : pick(other.size());
          s = s.substr(0, at) + other.substr(cut);
          break;
        }
        case 5:  // repeat a token many times (nesting, long names)
          for (std::size_t n = 0, k = 1 + pick(64); n < k; ++n) s.insert(at, kTokens[pick(6)]);
          break;
        default:  // an ASCII punctuation byte
          s.insert(at, 1, "()[]{},.:;!*\"'\\&=%-+ ~"[pick(22)]);
      }
    }
    if (s.size() > 4096) s.resize(4096);
    return s;
  }

  std::size_t pick(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }

private:
  std::mt19937_64 rng_;
};

// Runs `step` for the seeds, then for mutations, until the time or
// iteration budget is spent. `step` answers whether the input was accepted;
// accepted inputs join the corpus (a little feedback without coverage).
void fuzz(const char* what, std::vector<std::string> corpus,
          const std::function<bool(const std::string&)>& step) {
  const char* secs = std::getenv("ORV_FUZZ_SECONDS");
  const char* seed_env = std::getenv("ORV_FUZZ_SEED");
  const auto budget = std::chrono::milliseconds(secs ? std::atol(secs) * 1000 : 1000);
  const std::uint64_t seed = seed_env ? std::strtoull(seed_env, nullptr, 10) : 20261214;
  const long max_iterations = secs ? -1 : 200000;
  Mutator m(seed);
  const auto start = std::chrono::steady_clock::now();
  long n = 0;
  for (auto& s : std::vector<std::string>(corpus)) step(s);
  while ((max_iterations < 0 || n < max_iterations) &&
         std::chrono::steady_clock::now() - start < budget) {
    auto input = m.mutate(corpus[m.pick(corpus.size())], corpus);
    SCOPED_TRACE(std::string(what) + " seed " + std::to_string(seed) + " input: " + escaped(input));
    bool accepted = step(input);
    if (::testing::Test::HasFailure()) return;
    if (accepted && corpus.size() < 4000) corpus.push_back(std::move(input));
    ++n;
  }
  std::printf("[ fuzz     ] %s: %ld inputs (seed %llu)\n", what, n, static_cast<unsigned long long>(seed));
}

// Runs one planning step; true when it planned, false for a 4xx refusal.
bool planned(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const ApiError& e) {
    EXPECT_GE(e.status, 400) << e.code << " " << e.what();
    EXPECT_LT(e.status, 500) << e.code << " " << e.what();
    // The dialect's error shape: a code, a message, details and a hint.
    auto body = e.body();
    EXPECT_EQ(body.size(), 4u) << body.dump();
    EXPECT_TRUE(body["code"].is_string() && !body["code"].get<std::string>().empty()) << body.dump();
    EXPECT_TRUE(body["message"].is_string() && !body["message"].get<std::string>().empty()) << body.dump();
    for (const char* k : {"details", "hint"})
      EXPECT_TRUE(body[k].is_null() || body[k].is_string() || body[k].is_array()) << body.dump();
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "escaped as " << typeid(e).name() << ": " << e.what();
    return false;
  }
}

// The statement with its quoted identifiers and literals taken out.
std::string outside_quotes(const std::string& sql) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < sql.size() && sql[i + 1] == quote) ++i;  // doubled: still inside
        else quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else out.push_back(c);
  }
  EXPECT_EQ(quote, 0) << "unterminated quote in " << sql;
  return out;
}

void check_sql(const Statement& st) {
  // Names appear only quoted (aliases are the caller's words, as quoted
  // identifiers) and values only as parameters, so outside quotes no
  // statement holds a separator, a comment or a second query.
  auto bare = outside_quotes(st.sql);
  for (const char* bad : {";", "--", "/*", "current_user", "pg_"})
    EXPECT_EQ(bare.find(bad), std::string::npos) << bad << " in " << st.sql;
}

}  // namespace

TEST(RestInputFuzz, QueryStrings) {
  const auto snap = snapshot();
  const std::vector<std::string> rpc_args = {"a", "b"};
  fuzz("query", kQuerySeeds, [&](const std::string& qs) {
    bool any = false;
    auto params = http::parse_query(qs);
    any |= planned([&] {
      Query q = parse_query(params);
      check_sql(build(plan_read(snap, "items", q, true)));
      check_sql(build(plan_update(snap, "items", q, nlohmann::json{{"name", "x"}}, true)));
      check_sql(build(plan_remove(snap, "branches", q, true)));
    });
    any |= planned([&] {
      Query q = parse_query(params, &rpc_args);
      nlohmann::json args = nlohmann::json::object();
      for (auto& [k, v] : q.extra) args[k] = v;
      check_sql(build(plan_call(snap, "add", args, q, false)));
    });
    return any;
  });
}

TEST(RestInputFuzz, JsonBodies) {
  const auto snap = snapshot();
  fuzz("body", kBodySeeds, [&](const std::string& text) {
    auto body = util::parse_json(text);
    if (body.is_discarded()) return false;  // answered 400 PGRST102 by the handler
    bool any = false;
    any |= planned([&] {
      check_sql(build(plan_insert(snap, "items", Query{}, Preferences{}, body, true)));
    });
    any |= planned([&] {
      check_sql(build(plan_update(snap, "items", Query{}, body, false)));
    });
    if (body.is_object())
      any |= planned([&] {
        check_sql(build(plan_call(snap, "add", body, Query{}, false)));
      });
    return any;
  });
}

// Accept and Prefer come from outside too: any text is a media type and
// preferences, or a 4xx refusal.
TEST(RestInputFuzz, AcceptAndPreferHeaders) {
  const std::vector<std::string> seeds = {
      "application/json", "text/csv;q=0.5, application/vnd.pgrst.object+json",
      "application/vnd.pgrst.array+json;nulls=stripped", "text/html", "*/*;q=0",
      "return=representation, count=exact, handling=strict, max-affected=5",
      "handling=lenient,tx=rollback,missing=default,resolution=merge-duplicates,timezone=UTC",
  };
  fuzz("headers", seeds, [&](const std::string& text) {
    bool a = planned([&] { parse_accept(text); });
    bool p = planned([&] { parse_prefer(text); });
    return a || p;
  });
}
