/*
 * Builds and checks HS256 tokens of three base64url parts joined by dots: header, claims,
 * signature. Signing and checking both run HMAC-SHA256 over the encoded text of the first two
 * parts. Checking goes from shape to algorithm, signature and expiry, and the first step that
 * fails ends it with a reason and no claims.
 */
#include "auth/jwt.hpp"
#include "util/json_input.hpp"

#include "util/crypto.hpp"

#include <chrono>

namespace orv::auth {

namespace {

const std::string& header_b64() {
  static const std::string h = util::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  return h;
}

void fail(std::string* error, const char* why) {
  if (error) *error = why;
}

}  // namespace

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret) {
  std::string input = header_b64() + "." + util::base64url_encode(claims.dump());
  return input + "." + util::base64url_encode(util::hmac_sha256(secret, input));
}

std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret,
                                         std::string* error) {
  const auto d1 = token.find('.');
  // With no first dot, npos is passed on as it is, since npos + 1 would wrap to 0 and search from
  // the start. For "a.b.c", d1 is 1 and d2 is 3.
  const auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
    fail(error, "malformed token");
    return std::nullopt;
  }
  std::string header_json, payload_json, signature;
  if (!util::base64url_decode(token.substr(0, d1), header_json) ||
      !util::base64url_decode(token.substr(d1 + 1, d2 - d1 - 1), payload_json) ||
      !util::base64url_decode(token.substr(d2 + 1), signature)) {
    fail(error, "malformed token");
    return std::nullopt;
  }
  auto header = orv::util::parse_json(header_json);
  if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256") {
    // Only HS256 is accepted: "none" and asymmetric algorithms would let a
    // caller choose how the token is checked.
    fail(error, "unsupported algorithm");
    return std::nullopt;
  }
  // The MAC covers the text as received, so key order or spacing in the JSON cannot change the
  // result. The claims are parsed only after it matches.
  const auto expected = util::hmac_sha256(secret, token.substr(0, d2));
  if (!util::equal_constant_time(expected, signature)) {
    fail(error, "invalid signature");
    return std::nullopt;
  }
  auto claims = orv::util::parse_json(payload_json);
  if (!claims.is_object()) {
    fail(error, "malformed claims");
    return std::nullopt;
  }
  if (claims.contains("exp")) {
    if (!claims["exp"].is_number()) {
      fail(error, "malformed claims");
      return std::nullopt;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // A token whose exp equals the current second has already expired. One without exp skips this
    // check.
    if (claims["exp"].get<double>() <= static_cast<double>(now)) {
      fail(error, "JWT expired");
      return std::nullopt;
    }
  }
  return claims;
}

}  // namespace orv::auth
