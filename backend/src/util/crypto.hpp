#pragma once
// Small wrappers over libsodium: encodings, random tokens and digests.

#include <string>
#include <string_view>

namespace orv::util {

std::string base64url_encode(std::string_view bytes);
// Empty optional-like: returns false when the text is not base64url.
bool base64url_decode(std::string_view text, std::string& out);
std::string base64_encode(std::string_view bytes);

// `n` random bytes as lower-case hex (2n characters).
std::string random_hex(std::size_t n);
// A random token safe to put in URLs (base64url of `n` random bytes).
std::string random_token(std::size_t n = 32);
std::string random_uuid();

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
bool equal_constant_time(std::string_view a, std::string_view b);

// Makes sure libsodium is initialised; cheap after the first call.
void crypto_init();

}  // namespace orv::util
