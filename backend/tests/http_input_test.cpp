// What the HTTP layer checks before any handler runs, and the per-caller
// limit on REST requests.
#include "app.hpp"
#include "auth/jwt.hpp"
#include "error/error.hpp"
#include "http/router.hpp"
#include "rest/caller_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace orv;
using namespace std::chrono_literals;

// The refused sequences decode to something if the bits are simply joined: c0 af gives 0x2f, ed a0
// 80 gives 0xd800 and f4 90 80 80 gives 0x110000. A check that only counts continuation bytes
// would therefore let them through.
TEST(HttpInput, Utf8IsCheckedStrictly) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"items", true},
      {"caf\xc3\xa9", true},                  // é
      {"\xe2\x82\xac", true},                  // €
      {"\xf0\x9f\x98\x80", true},              // 😀
      {"\xff", false},                         // never valid
      {"\xc3\x28", false},                     // continuation missing
      {"\xc3", false},                         // truncated at the end
      {"\xe2\x82", false},
      {"\xc0\xaf", false},                     // overlong '/'
      {"\xe0\x80\xaf", false},                 // overlong, three bytes
      {"\xed\xa0\x80", false},                 // surrogate
      {"\xf4\x90\x80\x80", false},             // past U+10FFFF
      {"\x80", false},                         // stray continuation
  };
  for (auto& c : cases) EXPECT_EQ(http::is_utf8(c.text), c.ok) << testing::PrintToString(c.text);
}

// By default nlohmann throws when it dumps a string that is not UTF-8, so a message quoting
// request bytes could break the error answer itself. The status and code must come through intact.
TEST(HttpInput, ErrorAnswersSurviveStrayBytes) {
  ApiError e("42703", "column items.\xff\xfe does not exist", "\xc3");
  auto res = http::error_response(e);
  EXPECT_EQ(res.result_int(), 400);
  auto body = nlohmann::json::parse(res.body());
  EXPECT_EQ(body["code"], "42703");
  EXPECT_TRUE(http::is_utf8(res.body()));
}

TEST(HttpInput, CallersAreCountedBySubjectElseAddress) {
  Caller anon;
  EXPECT_EQ(http::caller_key(anon, "10.0.0.1"), "addr:10.0.0.1");
  Caller user;
  user.role = "authenticated";
  user.claims = {{"sub", "u-1"}, {"role", "authenticated"}};
  EXPECT_EQ(http::caller_key(user, "10.0.0.1"), "sub:u-1");
  EXPECT_EQ(http::caller_key(user, "10.0.0.2"), "sub:u-1");
  Caller service;
  service.role = "service_role";
  // "sub" is a number here, and only a string counts as a subject, so this caller falls back to
  // the address.
  service.claims = {{"role", "service_role"}, {"sub", 5}};
  EXPECT_EQ(http::caller_key(service, "10.0.0.3"), "addr:10.0.0.3");
}

TEST(CallerLimitTest, RefusesBeyondTheLimitAfterAShortWait) {
  // Two places per key, and a third request waits up to 100 ms before it is refused. The slots are
  // kept in `a` and `b` because a place is given back when its slot is destroyed.
  rest::CallerLimit limit(2, 100ms);
  auto a = limit.enter("sub:a");
  auto b = limit.enter("sub:a");
  auto started = std::chrono::steady_clock::now();
  try {
    limit.enter("sub:a");
    ADD_FAILURE() << "a third place was given";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 429);
    // The bound is 90 ms, a little under the configured wait, and shows that the refusal was not
    // immediate.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 90ms);
  }
  // Another caller is not affected.
  auto other = limit.enter("addr:10.0.0.1");
  EXPECT_EQ(limit.in_use("sub:a"), 2u);
  EXPECT_EQ(limit.in_use("addr:10.0.0.1"), 1u);
}

TEST(CallerLimitTest, AWaitingRequestTakesTheFreedPlace) {
  rest::CallerLimit limit(1, 2s);
  std::optional<rest::CallerLimit::Slot> first;
  // The optional lets the test give the place back at a chosen moment, by reset, instead of at the
  // end of the scope.
  first.emplace(limit.enter("sub:a"));
  auto waiting = std::async(std::launch::async, [&] {
    auto s = limit.enter("sub:a");
    // The count is read while `s` still holds the place, so it is 1; the slot is released before
    // get() returns, hence the 0 at the end.
    return limit.in_use("sub:a");
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  first.reset();
  // Had the waiter not been given the place within its 2 seconds, enter would have thrown and
  // get() would rethrow it here.
  EXPECT_EQ(waiting.get(), 1u);
  EXPECT_EQ(limit.in_use("sub:a"), 0u);
}

TEST(HttpInput, ACheckedTokenIsTrustedOnlyWithItsSecretAndUntilItExpires) {
  // Tokens are checked once per thread and then recognised by their text; the
  // shortcut must not outlive the token or let another secret accept it.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  App first, other;
  first.jwt_secret = "first-secret-of-at-least-32-bytes-long";
  other.jwt_secret = "other-secret-of-at-least-32-bytes-long";
  // `now` is cut to whole seconds, so the token really lives between one and two seconds, and the
  // checks before the sleep must finish within that time.
  auto token = auth::sign_jwt({{"sub", "4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40"}, {"role", "authenticated"},
                               {"exp", now + 2}},
                              first.jwt_secret);
  http::Request req;
  req.set(boost::beast::http::field::authorization, "Bearer " + token);
  // Folds both outcomes into one string, role and subject or the error code, so each step is a
  // single comparison.
  auto code_of = [&](const App& app) -> std::string {
    try {
      auto caller = http::caller_of(app, req);
      return caller.role + " " + caller.claims.value("sub", "");
    } catch (const ApiError& e) {
      return e.code;
    }
  };
  for (int i = 0; i < 2; ++i)  // checked, then recognised
    EXPECT_EQ(code_of(first), "authenticated 4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40");
  // The same text under another secret must fail as a bad token, even though this thread has just
  // accepted it; the next line shows that this refusal does not disturb the first app.
  EXPECT_EQ(code_of(other), "PGRST301");
  EXPECT_EQ(code_of(first), "authenticated 4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40");
  // Wakes 50 ms after the expiry second begins. The code is now PGRST303, not PGRST301: the
  // signature still holds and only the time has run out.
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(now + 2)) + 50ms);
  EXPECT_EQ(code_of(first), "PGRST303");
}
