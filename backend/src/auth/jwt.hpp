#pragma once
// HS256 JSON Web Tokens: the access tokens, the anon and service keys.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orv::auth {

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret);

// The claims of a token signed with `secret` (HS256 only) that has not
// expired; nothing otherwise, with the reason in `error` when given.
std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret,
                                         std::string* error = nullptr);

}  // namespace orv::auth
