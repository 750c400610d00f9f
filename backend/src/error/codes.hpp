#pragma once
// Every error code the service answers with and the HTTP status it carries.
// A handler names the code; the status comes from here, so one code always
// means one status on the wire.
//
// Three families share the table:
// - the REST codes (PGRSTnnn) and the SQLSTATEs the database raises, both in
//   the REST error shape (message, code, details, hint);
// - storage's error names, in its own shape (statusCode, error, message);
// - the codes of the functions and of realtime's HTTP broadcast;
// - auth's error codes, in its own shape (code, msg, error_description).

#include <string_view>

namespace orv {

struct CodeStatus {
  std::string_view code;
  int status;
  // The status for a caller without a token, where it differs: a refused
  // permission asks an anonymous caller to sign in (401) and tells a signed
  // in one it may not (403).
  int anonymous_status = 0;
};

// The status for `code`. SQLSTATEs not listed by name are mapped by their
// class (400 for a class not listed); `PTnnn` (raised by our own SQL)
// carries its status in the code.
int status_of(std::string_view code, bool authenticated = true);

// Whether `code` has its own entry (not only a class or PT rule).
bool code_listed(std::string_view code);

// A storage failure: the internal key names a distinct case, `error` is
// the name the storage client reads (several cases share one name).
struct StorageCode {
  std::string_view key;
  std::string_view error;
  int status;
};

// Throws std::out_of_range for a key that is not listed.
const StorageCode& storage_code(std::string_view key);

// An auth failure: the key names a distinct case, `code` is the error code
// the auth client reads. Auth answers some codes with more than one status
// (a user missing behind a refresh token, behind a token's subject, or asked
// for by an administrator), so each case has its own key.
struct AuthCode {
  std::string_view key;
  std::string_view code;
  int status;
};

// Throws std::out_of_range for a key that is not listed.
const AuthCode& auth_code(std::string_view key);

}  // namespace orv
