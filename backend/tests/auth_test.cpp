// Tokens, passwords, sign-in slowing and object names.
#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "auth/session_check.hpp"
#include "auth/throttle.hpp"
#include "mail/outbox.hpp"
#include "storage/path.hpp"
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace orv;
using nlohmann::json;

namespace {

long long now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Builds a token by hand with any header text and a genuine HMAC over it. With the right secret
// the signature matches, so a refusal can only come from the header or the claims.
std::string forge(const std::string& header, const json& claims, const std::string& secret) {
  std::string input = util::base64url_encode(header) + "." + util::base64url_encode(claims.dump());
  return input + "." + util::base64url_encode(util::hmac_sha256(secret, input));
}

}  // namespace

TEST(Jwt, RoundTripAndRefusals) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  json claims = {{"sub", "u1"}, {"role", "authenticated"}, {"exp", now() + 60}};
  auto token = auth::sign_jwt(claims, secret);
  auto back = auth::verify_jwt(token, secret);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["sub"], "u1");

  // Replaces the middle part and keeps the original header and signature. `second` points at the
  // dot, so the tail already carries its separator.
  auto swap_payload = [&](const json& c) {
    auto first = token.find('.'), second = token.find('.', first + 1);
    return token.substr(0, first + 1) + util::base64url_encode(c.dump()) + token.substr(second);
  };
  struct Case {
    std::string name, token, reason;
  };
  // Each case breaks one thing and names the reason expected for it. The cases signed with
  // `secret` get past the signature check, which lets them reach the expiry and claim checks;
  // "exp" one second in the past is already expired.
  std::vector<Case> cases = {
      {"wrong secret", auth::sign_jwt(claims, "another secret"), "invalid signature"},
      {"tampered claims", swap_payload({{"sub", "u1"}, {"role", "service_role"}, {"exp", now() + 60}}), "invalid signature"},
      {"expired", auth::sign_jwt({{"sub", "u1"}, {"exp", now() - 1}}, secret), "JWT expired"},
      {"alg none", forge(R"({"alg":"none","typ":"JWT"})", claims, secret), "unsupported algorithm"},
      {"alg HS512", forge(R"({"alg":"HS512","typ":"JWT"})", claims, secret), "unsupported algorithm"},
      {"no signature", token.substr(0, token.rfind('.')), "malformed token"},
      {"garbage", "a.b.c", "malformed token"},
      {"extra part", token + ".x", "malformed token"},
      {"exp not a number", auth::sign_jwt({{"exp", "tomorrow"}}, secret), "malformed claims"},
  };
  for (auto& c : cases) {
    std::string why;
    EXPECT_FALSE(auth::verify_jwt(c.token, secret, &why)) << c.name;
    EXPECT_EQ(why, c.reason) << c.name;
  }
}

TEST(Passwords, Argon2idHashesVerifyAndDiffer) {
  auto h1 = auth::hash_password("correct horse");
  auto h2 = auth::hash_password("correct horse");
  EXPECT_TRUE(auth::is_argon2id(h1));
  // Equal passwords must give different hashes, so a stored hash can only be checked by verifying
  // it, not by hashing again and comparing text.
  EXPECT_NE(h1, h2);  // salted
  EXPECT_TRUE(auth::verify_argon2id(h1, "correct horse"));
  EXPECT_FALSE(auth::verify_argon2id(h1, "correct horsE"));
  EXPECT_FALSE(auth::verify_argon2id(h1, ""));
  // A bcrypt-style string and plain text are answered with false, not an exception, even when the
  // stored text equals the password.
  EXPECT_FALSE(auth::verify_argon2id("$2a$06$abcdefghijklmnopqrstuv", "x"));
  EXPECT_FALSE(auth::verify_argon2id("plain text", "plain text"));
}

// Every call gets its time as an argument, so the test never sleeps. Three failures are free; the
// fourth waits 1 second and the fifth 2, doubling from there up to the limit of 60.
TEST(Throttle, LocksAfterFreeFailuresWithDoublingWaits) {
  using namespace std::chrono;
  auth::Throttle t(3, seconds(60));
  auto start = auth::Throttle::Clock::now();
  for (int i = 0; i < 3; ++i) t.failed("k", start);
  EXPECT_EQ(t.wait_seconds("k", start), 0);
  t.failed("k", start);
  EXPECT_EQ(t.wait_seconds("k", start), 1);
  t.failed("k", start);
  EXPECT_EQ(t.wait_seconds("k", start), 2);
  // This makes 15 failures for the key. Doubling alone would give 2^11 = 2048 seconds, so the 60
  // shows the cap at work.
  for (int i = 0; i < 10; ++i) t.failed("k", start);
  EXPECT_EQ(t.wait_seconds("k", start), 60);
  EXPECT_EQ(t.wait_seconds("k", start + seconds(61)), 0);
  EXPECT_EQ(t.wait_seconds("other", start), 0);
  // The wait is read at `start` again, where it was 60 a moment ago, so the 0 comes from the
  // cleared key and not from time passing.
  t.succeeded("k");
  EXPECT_EQ(t.wait_seconds("k", start), 0);
}

TEST(RateLimit, AtMostMaxPerWindowPerKey) {
  using namespace std::chrono;
  auth::RateLimit r(3, seconds(900));
  auto t0 = auth::RateLimit::Clock::now();
  EXPECT_EQ(r.take("inbox", t0), 0);
  EXPECT_EQ(r.take("inbox", t0 + seconds(10)), 0);
  EXPECT_EQ(r.take("inbox", t0 + seconds(20)), 0);
  // the fourth waits until the first leaves the window, and is not counted
  EXPECT_EQ(r.take("inbox", t0 + seconds(30)), 870);
  // The first take, at 0, leaves the window at 900, so at 899 one second remains, just as 900 - 30
  // gave 870 above.
  EXPECT_EQ(r.take("inbox", t0 + seconds(899)), 1);
  EXPECT_EQ(r.take("other", t0 + seconds(30)), 0);
  // Only the takes at 10 and 20 are still in the window, so this one fits. Had the refused calls
  // at 30 and 899 been counted, the key would still be full.
  EXPECT_EQ(r.take("inbox", t0 + seconds(900)), 0);
  // The window now holds 10, 20 and 900, so the key is full again.
  EXPECT_GT(r.take("inbox", t0 + seconds(901)), 0);
}

// The callback counts how often it is asked, which tells a remembered answer from a fresh one. An
// open answer holds for less than 3000 ms: 2999 is served from memory, 3000 asks again.
TEST(SessionCheck, OpenAnswersAreFreshBrieflyClosedOnesStay) {
  using namespace std::chrono;
  int asked = 0;
  bool open_now = true;
  auth::SessionCheck check(milliseconds(3000), [&](const std::string&) {
    ++asked;
    return open_now;
  });
  auto t0 = auth::SessionCheck::Clock::now();
  EXPECT_TRUE(check.open("s1", t0));
  EXPECT_TRUE(check.open("s1", t0 + milliseconds(2999)));
  EXPECT_EQ(asked, 1);
  open_now = false;  // signed out meanwhile
  EXPECT_FALSE(check.open("s1", t0 + milliseconds(3000)));
  EXPECT_EQ(asked, 2);
  open_now = true;  // a closed session is not asked about again
  EXPECT_FALSE(check.open("s1", t0 + minutes(30)));
  EXPECT_EQ(asked, 2);
  // a local sign-out drops the remembered answer at once
  EXPECT_TRUE(check.open("s2", t0));
  open_now = false;
  // One millisecond later the open answer for "s2" would still be fresh, so only the forget makes
  // the next call ask again and see the closed session.
  check.forget("s2");
  EXPECT_FALSE(check.open("s2", t0 + milliseconds(1)));
}

TEST(MailAddress, ControlCharactersAreRefused) {
  EXPECT_TRUE(mail::valid_address("owner@shop.test"));
  for (std::string bad : {std::string("owner@shop.test\0x", 17), std::string("own\0er@shop.test", 16),
                          std::string("owner@shop.test\x01"), std::string("owner@sh\x7fop.test"),
                          std::string("owner@shop.test\r\nBcc: x@y.z"), std::string("own\ter@shop.test")})
    EXPECT_FALSE(mail::valid_address(bad)) << bad.size();
}

TEST(ObjectNames, TraversalAndOddNamesAreRefused) {
  std::vector<std::string> refused = {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/", "..",
                                      "a\\..\\b", std::string("a\0b", 3), "a/\x01", std::string(300, 'x')};
  for (auto& n : refused) EXPECT_FALSE(storage::clean_object_name(n)) << n;
  EXPECT_EQ(*storage::clean_object_name("user/chat/photo 1.png"), "user/chat/photo 1.png");
  // Dots matter only when they make up a whole segment; "..hidden" and "x..y" merely contain two
  // in a row and come back unchanged.
  EXPECT_EQ(*storage::clean_object_name("..hidden/x..y"), "..hidden/x..y");
  EXPECT_TRUE(storage::valid_bucket("chat-attachments"));
  EXPECT_FALSE(storage::valid_bucket("../x"));
}
