#include "auth/password.hpp"

#include "util/crypto.hpp"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>
#include <string>

namespace orv::auth {

namespace {

// Each Argon2id run takes 64 MiB; a burst of sign-ins waits for a slot
// instead of taking the machine's memory.
std::counting_semaphore<4>& hashing_slots() {
  static std::counting_semaphore<4> slots(4);
  return slots;
}

struct Slot {
  Slot() { hashing_slots().acquire(); }
  ~Slot() { hashing_slots().release(); }
};

}  // namespace

std::string hash_password(std::string_view password) {
  util::crypto_init();
  char out[crypto_pwhash_STRBYTES];
  Slot slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool is_argon2id(std::string_view hash) { return hash.rfind("$argon2id$", 0) == 0; }

bool verify_argon2id(std::string_view hash, std::string_view password) {
  util::crypto_init();
  if (!is_argon2id(hash)) return false;
  std::string h(hash);  // needs a terminated string
  Slot slot;
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

}  // namespace orv::auth
