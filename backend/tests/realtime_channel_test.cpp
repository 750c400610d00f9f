// Join configuration, row-change filters and presence bookkeeping.
#include "realtime/channel_config.hpp"
#include "realtime/registry.hpp"

#include <gtest/gtest.h>

using namespace orv::realtime;
using nlohmann::json;

// Covers three pieces that together decide who hears about what: the parser that turns a join
// payload into a configuration, the row-change bindings it yields, and the registry that tracks
// members and presence by topic. Nothing is sent over a network; the fake peer drops what it is
// given and the tests read return values. The registry test is one running sequence, where each
// step depends on the state left by the steps before it.
TEST(RealtimeChannel, ParsesTheClientsJoinPayload) {
  auto cfg = parse_join(json::parse(R"({
    "config": {"broadcast": {"self": true, "ack": false}, "presence": {"key": "k1", "enabled": true},
               "postgres_changes": [
                 {"event": "*", "schema": "public", "table": "sales", "filter": "branch_id=eq.b1"},
                 {"event": "insert", "schema": "public", "table": "messages"},
                 {"event": "*", "schema": "public"}],
               "private": false},
    "access_token": "tok"})"));
  EXPECT_TRUE(cfg.broadcast_self);
  EXPECT_FALSE(cfg.broadcast_ack);
  EXPECT_TRUE(cfg.presence_enabled);
  EXPECT_EQ(cfg.presence_key, "k1");
  EXPECT_EQ(cfg.access_token, "tok");
  // Ends the test here if the count is wrong, before the entries are indexed.
  ASSERT_EQ(cfg.changes.size(), 3u);
  // The reply echoes each subscription as sent, with an id.
  EXPECT_EQ(cfg.changes[0].reply(), (json{{"id", cfg.changes[0].id}, {"event", "*"}, {"schema", "public"},
                                          {"table", "sales"}, {"filter", "branch_id=eq.b1"}}));
  // The event is echoed in the client's own spelling, although matching ignores its case.
  EXPECT_EQ(cfg.changes[1].reply()["event"], "insert");
  // Fields the client left out stay out of the reply instead of appearing as null or empty.
  EXPECT_FALSE(cfg.changes[2].reply().contains("table"));
  EXPECT_FALSE(cfg.changes[2].reply().contains("filter"));
  // Ids are the same for the same subscription on any socket or process.
  auto again = parse_join(json::parse(R"({"config":{"postgres_changes":[
    {"event":"*","schema":"public","table":"sales","filter":"branch_id=eq.b1"}]}})"));
  // The second payload is parsed on its own and carries one subscription only, so an equal id must
  // come from the content, not from a counter or a position.
  EXPECT_EQ(again.changes[0].id, cfg.changes[0].id);
  EXPECT_NE(cfg.changes[0].id, cfg.changes[1].id);

  auto empty = parse_join(json::object());
  EXPECT_FALSE(empty.broadcast_self);
  EXPECT_TRUE(empty.changes.empty());
  // The token is optional, so an absent one can be told from an empty string.
  EXPECT_FALSE(empty.access_token);
  // A number in place of an object and list entries that are not objects are tolerated.
  EXPECT_NO_THROW(parse_join(json::parse(R"({"config": {"broadcast": 3, "postgres_changes": [1, "x"]}})")));
  // Fields of the wrong type count as absent instead of throwing.
  JoinConfig odd;
  // The variable is declared outside the macro so that its result can be checked afterwards.
  ASSERT_NO_THROW(odd = parse_join(json::parse(R"({"access_token": 5, "config": {
    "broadcast": {"self": "yes", "ack": 1}, "presence": {"key": 5, "enabled": "true"}, "private": "no",
    "postgres_changes": [{"event": 5, "schema": [], "table": 7, "filter": {}}]}})")));
  // The text "yes" is not accepted as true; only a real boolean counts.
  EXPECT_FALSE(odd.broadcast_self);
  EXPECT_FALSE(odd.presence_enabled);
  EXPECT_EQ(odd.presence_key, "");
  // The entry itself is an object, so it is kept even though all its fields have the wrong type.
  // Its event and schema fall back to * and public.
  ASSERT_EQ(odd.changes.size(), 1u);
  EXPECT_EQ(odd.changes[0].event, "*");
  EXPECT_EQ(odd.changes[0].schema, "public");
}

TEST(RealtimeChannel, FiltersMatchTheRowOfTheChange) {
  // Builds each binding through parse_join, so the filter text takes the same route as in a real
  // join.
  auto binding = [](const char* event, const char* table, const char* filter) {
    json c = {{"event", event}, {"schema", "public"}, {"table", table}};
    // A null pointer means no filter, and the key is then left out of the payload altogether.
    if (filter) c["filter"] = filter;
    // The return type is deduced as a value, so the binding is copied out before the temporary
    // configuration is destroyed.
    return parse_join(json{{"config", {{"postgres_changes", {c}}}}}).changes.at(0);
  };
  // The values have different JSON types because filters arrive as text: amount=eq.10 has to match
  // the number 10, done=eq.true the boolean and note=eq.null the null. The name contains a comma
  // to test quoting.
  json row = {{"id", "AB12CD34-0000-0000-0000-000000000001"}, {"branch_id", "b1"}, {"amount", 10},
              {"done", true}, {"note", nullptr}, {"name", "a,b"}};
  // Conditions joined by commas must all hold: amount=eq.10,branch_id=eq.b9 fails on its second
  // half. A quoted comma belongs to the value. A column missing from the row does not match.
  struct Case {
    const char* event;
    const char* table;
    const char* filter;
    const char* change_table;
    const char* type;
    bool want;
  } cases[] = {
      {"*", "sales", nullptr, "sales", "INSERT", true},
      {"*", "sales", nullptr, "expenses", "INSERT", false},
      {"*", "*", nullptr, "expenses", "DELETE", true},
      {"INSERT", "sales", nullptr, "sales", "UPDATE", false},
      {"update", "sales", nullptr, "sales", "UPDATE", true},
      {"*", "sales", "branch_id=eq.b1", "sales", "INSERT", true},
      {"*", "sales", "branch_id=eq.b2", "sales", "INSERT", false},
      {"*", "sales", "branch_id=neq.b2", "sales", "INSERT", true},
      {"*", "sales", "amount=eq.10", "sales", "INSERT", true},
      {"*", "sales", "done=eq.true", "sales", "INSERT", true},
      {"*", "sales", "note=eq.null", "sales", "INSERT", true},
      {"*", "sales", "id=eq.ab12cd34-0000-0000-0000-000000000001", "sales", "INSERT", true},
      {"*", "sales", "branch_id=in.(b2,b1)", "sales", "INSERT", true},
      {"*", "sales", "branch_id=in.(b2,b3)", "sales", "INSERT", false},
      {"*", "sales", "name=eq.\"a,b\"", "sales", "INSERT", true},
      {"*", "sales", "amount=eq.10,branch_id=eq.b1", "sales", "INSERT", true},
      {"*", "sales", "amount=eq.10,branch_id=eq.b9", "sales", "INSERT", false},
      {"*", "sales", "missing=eq.1", "sales", "INSERT", false},
      {"*", "sales", "amount=gt.1", "sales", "INSERT", false},  // unsupported: never matches
      {"*", "sales", "garbage", "sales", "INSERT", false},
  };
  for (const auto& c : cases) {
    auto b = binding(c.event, c.table, c.filter);
    EXPECT_EQ(b.matches("public", c.change_table, c.type, row), c.want)
        << c.event << " " << c.table << " " << (c.filter ? c.filter : "") << " " << c.change_table;
  }
  EXPECT_FALSE(binding("*", "sales", nullptr).matches("private", "sales", "INSERT", row));
  // A filter that cannot be used also leaves an error text on the binding, so a caller can tell it
  // from one that simply matched nothing.
  EXPECT_FALSE(binding("*", "sales", "amount=gt.1").error.empty());
}

namespace {
// The least a Registry needs as a member: a fixed id. Delivery and revocation do nothing, since
// the test looks only at what the registry returns.
struct FakePeer : Peer {
  explicit FakePeer(std::uint64_t i) : i_(i) {}
  std::uint64_t id() const override { return i_; }
  Vsn vsn() const override { return Vsn::v2; }
  void deliver(std::shared_ptr<const std::string>, bool) override {}
  void revoke(const std::string&, const std::string&) override {}
  std::uint64_t i_;
};
// Fills in just the topic and presence key. The pointer is to const, so the subscription cannot be
// changed through it once joined.
std::shared_ptr<const Subscription> sub(const std::string& topic, const std::string& key) {
  auto s = std::make_shared<Subscription>();
  s->topic = topic;
  s->presence_key = key;
  return s;
}
}  // namespace

TEST(RealtimeChannel, PresenceDiffsAcrossSocketsAndProcesses) {
  Registry r;
  // These numbers are the socket ids passed to track, leave_all, find and untrack below.
  auto p1 = std::make_shared<FakePeer>(1), p2 = std::make_shared<FakePeer>(2);
  auto s1 = sub("realtime:t", "k1"), s2 = sub("realtime:t", "k2");
  r.join(p1, s1);
  r.join(p2, s2);
  EXPECT_EQ(r.members("realtime:t")->size(), 2u);

  // The result is the change, not the full state. It is keyed by presence key, each with a metas
  // list, and the last argument ends up as phx_ref.
  auto d = r.track("me", 1, *s1, {{"name", "one"}}, "ref1");
  EXPECT_EQ(d.joins["k1"]["metas"][0]["name"], "one");
  EXPECT_EQ(d.joins["k1"]["metas"][0]["phx_ref"], "ref1");
  EXPECT_TRUE(d.leaves.empty());

  // Tracking again replaces the entry: one leave, one join.
  d = r.track("me", 1, *s1, {{"name", "uno"}}, "ref2");
  // The leave carries the old reference and the join the new one, so a receiver can tell which
  // entry was replaced.
  EXPECT_EQ(d.leaves["k1"]["metas"][0]["phx_ref"], "ref1");
  EXPECT_EQ(d.joins["k1"]["metas"][0]["phx_ref"], "ref2");
  EXPECT_EQ(r.presence_state("realtime:t")["k1"]["metas"].size(), 1u);

  // Another process's presence shows in the state, and goes with it.
  auto remote = r.apply_remote("other", "realtime:t", {{"k9", {{"metas", {{{"phx_ref", "x"}}}}}}}, json::object());
  EXPECT_TRUE(remote.joins.contains("k9"));
  // Applying the same remote entry again changes nothing, so the difference is empty and there is
  // nothing to announce.
  EXPECT_TRUE(r.apply_remote("other", "realtime:t", {{"k9", {{"metas", {{{"phx_ref", "x"}}}}}}}, json::object()).empty());
  EXPECT_TRUE(r.presence_state("realtime:t").contains("k9"));
  // Returns only what this process tracked itself; k9 is visible in the shared state but must not
  // be reported as local.
  auto local = r.local_presence("me");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_FALSE(local[0].joins.contains("k9"));
  // Dropping a process removes its entries and returns the leaves by topic, here a single one.
  auto gone = r.drop_node("other");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_TRUE(gone[0].leaves.contains("k9"));
  EXPECT_FALSE(r.presence_state("realtime:t").contains("k9"));

  // Leaving the socket takes its presence away; the other stays.
  r.track("me", 2, *s2, {{"name", "two"}}, "ref3");
  // Ends the membership as well as the presence of socket 1, which the member count and the failed
  // lookup below confirm.
  auto left = r.leave_all(1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].leaves.contains("k1"));
  EXPECT_FALSE(r.presence_state("realtime:t").contains("k1"));
  EXPECT_TRUE(r.presence_state("realtime:t").contains("k2"));
  EXPECT_EQ(r.members("realtime:t")->size(), 1u);
  EXPECT_FALSE(r.find(1, "realtime:t"));
  // The key is not passed in; the registry finds k2 from the socket and the topic.
  EXPECT_TRUE(r.untrack(2, "realtime:t").leaves.contains("k2"));
}
