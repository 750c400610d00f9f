/*
 * Puts libsodium behind std::string and std::string_view: base64 encoders, random values, digests
 * and a comparison. Raw bytes also travel as std::string, so the output of hmac_sha256 can go
 * straight into base64url_encode. The encoding, random and digest functions run crypto_init
 * themselves, which leaves callers no set-up order to keep.
 */
#include "util/crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace orv::util {

void crypto_init() {
  // The static is set once, even with several threads arriving together, and its result is kept,
  // so after a failure each later call throws again. sodium_init returns 1 when the library was
  // already set up, so only a negative value is an error.
  static const int rc = sodium_init();
  if (rc < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string base64url_encode(std::string_view bytes) {
  crypto_init();
  const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  // The encoded length counts a terminating NUL: one input byte gives a buffer of 3 for 2
  // characters. Cutting at the NUL keeps it out of the result.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  crypto_init();
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
  crypto_init();
  out.assign(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium stops at the first foreign character and still reports
  // success; comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

std::string random_hex(std::size_t n) {
  crypto_init();
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  std::string hex(2 * n + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
  hex.resize(2 * n);
  return hex;
}

std::string random_token(std::size_t n) {
  crypto_init();
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  return base64url_encode(bytes);
}

std::string random_uuid() {
  crypto_init();
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the UUID version to 4 and, on the next line, the variant bits to 10: 0xff becomes 0x4f
  // here and 0xbf there.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  std::string h(hex, 32);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

std::string sha256_hex(std::string_view data) {
  crypto_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, 2 * crypto_hash_sha256_BYTES);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  crypto_init();
  crypto_auth_hmacsha256_state st;
  // The init/update/final form takes a key of any length, while the one-shot call expects exactly
  // 32 bytes.
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&st, mac);
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // sodium_memcmp takes a single length for both buffers, so differing sizes must be answered
  // first.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orv::util
