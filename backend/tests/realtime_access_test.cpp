// Who may join, send, claim presence keys and read a changed row.
#include "realtime/access.hpp"

#include <gtest/gtest.h>

using namespace orv::realtime;
using nlohmann::json;

namespace {
// Calls the access functions directly with made-up identities, so no socket or database is needed.
// A and B are the owners of two separate businesses, A1 and A2 are branches of A, and M1 is a
// manager in A1. Joins, sends and presence keys get an allowed flag, while row reads get a verdict
// that can also hand the question to the database. The ids here are lower-case, so upper-case
// spellings in the cases test that letter case is ignored.
const std::string A = "aaaaaaaa-0000-0000-0000-000000000001";
const std::string B = "bbbbbbbb-0000-0000-0000-000000000002";
const std::string A1 = "a1a1a1a1-0000-0000-0000-000000000011";
const std::string A2 = "a2a2a2a2-0000-0000-0000-000000000012";
// The m is not a hexadecimal digit, so the cases that use this id count on ids being compared as
// text, not parsed as UUIDs.
const std::string M1 = "11111111-0000-0000-0000-0000000000m1";

// An owner's user id is also the owner id of the business, and there is no branch.
Identity owner(const std::string& id) { return {id, "authenticated", "owner", id, ""}; }
// A manager has a user id of their own but carries the owner id of the business and one branch, so
// tests can tell which of the three a rule compares.
Identity manager(const std::string& uid, const std::string& owner_id, const std::string& branch) {
  return {uid, "authenticated", "branch", owner_id, branch};
}
// No owner id or branch is set, so whatever an operator may do has to come from the role.
Identity op() { return {"99999999-0000-0000-0000-000000000099", "authenticated", "sysadmin", "", ""}; }
// Signed in, but with no role and no business.
Identity nobody() { return {"77777777-0000-0000-0000-000000000077", "authenticated", "", "", ""}; }
Identity anon() { return {"", "anon", "", "", ""}; }
// Recognised by service_role alone; every other field is empty.
Identity service() { return {"", "service_role", "", "", ""}; }
}  // namespace

// Tenant channels compare the id in the name with the caller's owner id, not the user id: the
// manager of A1 joins the channel of A but not one named after A1, and nobody() is refused a
// channel with its own user id. Handshake channels also refuse the manager. Other names beginning
// with orv- are refused unless known, such as orv-other, while some-room is open to a signed-in
// owner but not to anon.
TEST(RealtimeAccess, JoinsFollowTheChannelRules) {
  struct Case {
    Identity who;
    std::string name;
    bool allowed;
  } cases[] = {
      {owner(A), "orv-tenant-" + A, true},
      {owner(A), "orv-tenant-" + lower("AAAAAAAA-0000-0000-0000-000000000001"), true},
      {owner(A), "orv-tenant-AAAAAAAA-0000-0000-0000-000000000001", true},
      {owner(B), "orv-tenant-" + A, false},
      {manager(M1, A, A1), "orv-tenant-" + A, true},
      {manager(M1, A, A1), "orv-tenant-" + A1, false},
      {manager(M1, A, A1), "orv-tenant-" + B, false},
      {nobody(), "orv-tenant-" + nobody().user_id, false},
      {op(), "orv-tenant-" + A, true},
      {op(), "orv-sysadmin", true},
      {owner(A), "orv-sysadmin", false},
      {service(), "orv-sysadmin", true},
      {owner(A), "orv-handshake-" + A, true},
      {manager(M1, A, A1), "orv-handshake-" + A, false},
      {owner(B), "orv-handshake-" + A, false},
      {op(), "orv-handshake-" + A, true},
      {nobody(), "orv-global", true},
      {anon(), "orv-global", false},
      {anon(), "some-room", false},
      {owner(A), "orv-tenant-", false},
      {owner(A), "orv-other", false},
      {owner(A), "some-room", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_join(c.who, c.name).allowed, c.allowed) << c.who.role << " " << c.name;
}

// The reserved prefix is the four characters sys_ at the start. SYS_ alone already counts, while
// system_note has a t in fourth place and xsys_toast starts with another letter, so both pass. The
// limit covers the global channel only: an owner may send sys_toast_broadcast on their own tenant
// channel.
TEST(RealtimeAccess, OnlyOperatorsSendSystemEventsOnTheGlobalChannel) {
  // The client matches listeners on the lower-cased event name, so every
  // spelling of a sys_ event is one and the same event.
  struct Case {
    Identity who;
    // Both are compared without regard to case, so ORV-GLOBAL with SYS_TOAST_BROADCAST is refused
    // like the lower-case pair.
    std::string channel, event;
    bool allowed;
  } cases[] = {
      {owner(A), "orv-global", "sys_toast_broadcast", false},
      {owner(A), "orv-global", "SYS_TOAST_BROADCAST", false},
      {owner(A), "orv-global", "Sys_Toast_Broadcast", false},
      {owner(A), "orv-global", "sYs_settings_update", false},
      {owner(A), "ORV-GLOBAL", "SYS_TOAST_BROADCAST", false},
      {owner(A), "Orv-Global", "sys_version_broadcast", false},
      {manager(M1, A, A1), "orv-global", "sys_settings_update", false},
      {manager(M1, A, A1), "orv-global", "SYS_SETTINGS_UPDATE", false},
      {nobody(), "orv-global", "SYS_", false},
      {op(), "orv-global", "sys_toast_broadcast", true},
      {op(), "orv-global", "SYS_TOAST_BROADCAST", true},
      {service(), "orv-global", "sys_version_broadcast", true},
      {owner(A), "orv-global", "hello", true},
      {owner(A), "orv-global", "system_note", true},
      {owner(A), "orv-global", "xsys_toast", true},
      {owner(A), "orv-tenant-" + A, "sys_toast_broadcast", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_send(c.who, c.channel, c.event).allowed, c.allowed) << c.who.role << " " << c.channel << " " << c.event;
}

// If case mattered, ORV-SYSADMIN would not look like a reserved name and would fall under the rule
// for ordinary rooms, which lets a signed-in owner in. The allowed cases show that folding does
// not lock out the rightful callers either.
TEST(RealtimeAccess, ChannelRulesIgnoreTheCaseOfTheName) {
  struct Case {
    Identity who;
    std::string name;
    bool allowed;
  } cases[] = {
      {owner(A), "ORV-SYSADMIN", false},
      {owner(A), "Orv-Sysadmin", false},
      {owner(B), "ORV-TENANT-" + A, false},
      {owner(B), "Orv-Tenant-" + A, false},
      {manager(M1, A, A1), "ORV-HANDSHAKE-" + A, false},
      {owner(A), "ORV-MADE-UP", false},
      {owner(A), "ORV-TENANT-" + A, true},
      {op(), "ORV-SYSADMIN", true},
      {nobody(), "ORV-GLOBAL", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_join(c.who, c.name).allowed, c.allowed) << c.who.role << " " << c.name;
}

// A caller may claim the empty key, their own user id, their own branch, or user_ followed by
// their role. A manager may not claim A, although that is their owner's id, nor the other branch
// A2. For nobody() the role is empty, so user_ would be an exact match, yet it is refused.
TEST(RealtimeAccess, PresenceKeysBelongToTheCaller) {
  struct Case {
    Identity who;
    std::string key;
    bool allowed;
  } cases[] = {
      {owner(A), "", true},           {owner(A), A, true},
      {owner(A), "AAAAAAAA-0000-0000-0000-000000000001", true},
      {owner(A), B, false},           {owner(A), "sysadmin", false},
      {owner(A), "user_owner", true}, {owner(A), "user_branch", false},
      {manager(M1, A, A1), A1, true}, {manager(M1, A, A1), M1, true},
      {manager(M1, A, A1), A2, false}, {manager(M1, A, A1), A, false},
      {op(), "sysadmin", true},       {nobody(), "user_", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_use_presence_key(c.who, c.key).allowed, c.allowed) << c.who.role << " " << c.key;
  // An empty key is replaced by the user id, so the entry still belongs to someone.
  EXPECT_EQ(presence_key_for(owner(A), ""), A);
  // A given key comes back unchanged and without a permission check; that decision is left to
  // may_use_presence_key.
  EXPECT_EQ(presence_key_for(owner(A), "x"), "x");
}

// As the cases use them, the four right strings belong to owner, manager, ordinary user and
// operator in that order, and reading needs the letter s. Scope and branch columns then narrow
// which rows the right covers.
TEST(RealtimeAccess, RowVisibilityFollowsTheTableRule) {
  TableRule sales{"branch_level", {"branch_id"}, "", "siud", "siud", "", "s"};
  // With two branch columns one match is enough: a transfer from A2 to A1 is visible to the
  // manager of A1.
  TableRule transfers{"branch_level", {"from_branch_id", "to_branch_id"}, "", "siud", "siu", "", "s"};
  TableRule capital{"owner_private", {}, "", "siud", "", "", "s"};
  TableRule messages{"tenant_shared", {"branch_id"}, "", "siud", "siu", "", "s"};
  // Without branch columns there is nothing to narrow by, so a manager sees this table's rows for
  // the whole business.
  TableRule branches{"tenant_shared", {}, "", "siud", "su", "", "s"};
  // Has a branch column, but the owner_private scope wins: a manager is refused even for a row of
  // their own branch.
  TableRule access_requests{"owner_private", {"branch_id"}, "", "siud", "", "", "s"};
  // The manager's rights lack s, so a row in the right branch still stays hidden.
  TableRule hidden{"branch_level", {"branch_id"}, "", "siud", "iu", "", "s"};
  // Rows are matched through user_id, which may hold the reader's user id or, for a manager, the
  // branch id.
  TableRule notifications{"per_user", {}, "user_id", "", "", "siud", "s"};
  TableRule banners{"platform", {}, "", "", "", "s", "siud"};
  TableRule audit{"platform", {}, "", "", "", "", "si"};

  json saleA1 = {{"id", "s1"}, {"owner_id", A}, {"branch_id", A1}};
  json saleA2 = {{"id", "s2"}, {"owner_id", A}, {"branch_id", A2}};
  json saleB = {{"id", "s3"}, {"owner_id", B}, {"branch_id", "bbbb"}};
  json upper = {{"id", "s4"}, {"owner_id", "AAAAAAAA-0000-0000-0000-000000000001"}, {"branch_id", A1}};
  // The branch is present but null, which means shared with all branches. That differs from an
  // absent column, which leaves the rule undecided.
  json shared_all = {{"id", "m"}, {"owner_id", A}, {"branch_id", nullptr}};
  json transfer_in = {{"owner_id", A}, {"from_branch_id", A2}, {"to_branch_id", A1}};
  json capA = {{"owner_id", A}};
  json note_m1 = {{"user_id", M1}};
  json note_a1 = {{"user_id", A1}};
  // Without owner_id the rule cannot be evaluated, so the expected verdict is ask_database, not a
  // plain no.
  json no_owner = {{"id", "x"}, {"branch_id", A1}};

  Identity m1 = manager(M1, A, A1);
  struct Case {
    const char* what;
    Identity who;
    // Null stands for a table with no registered rule. That leads to ask_database, except for the
    // service role, which is answered yes at once.
    const TableRule* rule;
    json row;
    Verdict want;
  } cases[] = {
      {"owner own sale", owner(A), &sales, saleA1, Verdict::yes},
      {"owner id case", owner(A), &sales, upper, Verdict::yes},
      {"owner other business", owner(A), &sales, saleB, Verdict::no},
      {"manager own branch", m1, &sales, saleA1, Verdict::yes},
      {"manager other branch", m1, &sales, saleA2, Verdict::no},
      {"manager other business", m1, &sales, saleB, Verdict::no},
      {"manager owner-private", m1, &capital, capA, Verdict::no},
      {"manager owner-private with branch", m1, &access_requests, saleA1, Verdict::no},
      {"owner owner-private", owner(A), &capital, capA, Verdict::yes},
      {"manager shared, no branch", m1, &messages, shared_all, Verdict::yes},
      {"manager shared, own branch", m1, &messages, saleA1, Verdict::yes},
      {"manager shared, other branch", m1, &messages, saleA2, Verdict::no},
      {"manager shared, no branch columns", m1, &branches, saleA2, Verdict::yes},
      {"manager transfer to own branch", m1, &transfers, transfer_in, Verdict::yes},
      {"manager without select right", m1, &hidden, saleA1, Verdict::no},
      {"operator anything", op(), &sales, saleB, Verdict::yes},
      {"operator audit", op(), &audit, json::object(), Verdict::yes},
      {"owner audit", owner(A), &audit, json::object(), Verdict::no},
      {"user banner", nobody(), &banners, json::object(), Verdict::yes},
      {"per-user own", m1, &notifications, note_m1, Verdict::yes},
      {"per-user own branch", m1, &notifications, note_a1, Verdict::yes},
      {"per-user other", owner(A), &notifications, note_m1, Verdict::no},
      {"nobody tenant row", nobody(), &sales, saleA1, Verdict::no},
      {"missing owner column", owner(A), &sales, no_owner, Verdict::ask_database},
      {"missing branch column", m1, &transfers, capA, Verdict::ask_database},
      {"unregistered table", owner(A), nullptr, saleA1, Verdict::ask_database},
      {"service role", service(), nullptr, saleB, Verdict::yes},
  };
  for (const auto& c : cases) EXPECT_EQ(may_read(c.who, c.rule, c.row), c.want) << c.what;
}

// Includes an operator, so the role rules cannot override a closed session.
TEST(RealtimeAccess, AClosedSessionJoinsNothing) {
  // Taken by value because the body changes it; the elements of an initializer list are const.
  for (Identity who : {owner(A), manager(M1, A, A1), op()}) {
    who.session_id = "5e5e5e5e-0000-0000-0000-000000000005";
    // Checked first with the session still open, so the refusal below can only come from the
    // closed flag and not from the session id.
    EXPECT_TRUE(may_join(who, "orv-tenant-" + A).allowed) << who.role;
    who.session_closed = true;
    auto d = may_join(who, "orv-tenant-" + A);
    EXPECT_FALSE(d.allowed) << who.role;
    EXPECT_EQ(d.reason, "JWT session has ended");
    // Even the channel open to every signed-in identity in the join cases is refused.
    EXPECT_FALSE(may_join(who, "orv-global").allowed) << who.role;
  }
}
