#pragma once
#include <string>
#include <string_view>

namespace orv::auth {

// Argon2id (libsodium's interactive limits), in the PHC string format.
std::string hash_password(std::string_view password);
bool is_argon2id(std::string_view hash);
bool verify_argon2id(std::string_view hash, std::string_view password);

}  // namespace orv::auth
