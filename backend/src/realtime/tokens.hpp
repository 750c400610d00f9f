#pragma once
// What a verified token says about its bearer, and how a refused token is
// worded to the client. Shared by sockets and the HTTP broadcast.

#include "realtime/access.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace orv::realtime {

// Seconds since the epoch, the unit of a token's exp.
long long now_seconds();
// The user and role the claims of a verified token name (role "anon" when absent).
Identity identity_from(const nlohmann::json& claims);
// The claims' expiry (seconds since the epoch), 0 when absent.
long long token_expiry(const nlohmann::json& claims);
// Why a token was refused, in the words the client shows.
std::string token_error(const std::string& token, const std::string& verifier_error);

}  // namespace orv::realtime
