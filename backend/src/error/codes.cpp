#include "error/codes.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace orv {

namespace {

constexpr CodeStatus kCodes[] = {
    // Request text the grammar cannot read.
    {"PGRST100", 400},  // query string, select, filter, order, cast, embedding depth
    {"PGRST101", 405},  // procedures answer GET, HEAD and POST only
    {"PGRST102", 400},  // body is not the JSON the request needs
    {"PGRST103", 416},  // an offset past the end of a counted result
    {"PGRST106", 406},  // a schema that is not exposed
    {"PGRST107", 406},  // an Accept this service does not answer
    {"PGRST116", 406},  // one object asked for, not one row found
    {"PGRST117", 405},  // a method tables do not answer
    {"PGRST119", 400},  // a spread embedding on a to-many relationship
    {"PGRST122", 400},  // a preference not understood, under handling=strict
    {"PGRST123", 400},  // aggregates while they are turned off
    {"PGRST124", 400},  // a write affecting more rows than max-affected allows
    {"PGRST125", 404},  // a path that names no resource
    // Names the schema cache does not know.
    {"PGRST200", 400},  // no relationship for an embedding
    {"PGRST201", 300},  // more than one relationship for an embedding
    {"PGRST202", 404},  // no function with these arguments
    {"PGRST204", 400},  // a written column the table does not have
    {"PGRST205", 404},  // no such table or view
    // Tokens.
    {"PGRST301", 401},  // token not readable, or an unknown role
    {"PGRST303", 401},  // token expired
    // Load.
    {"PGRST000", 503},  // the database cannot be reached
    {"PGRST429", 429},  // the caller has too many requests at the database
    // SQLSTATEs the database raises, and the one the planner raises itself.
    {"42703", 400},       // undefined column
    {"42712", 400},       // one name for two embeddings
    {"23503", 409},       // foreign key violation
    {"23505", 409},       // unique violation
    {"25006", 405},       // read-only transaction
    {"42883", 404},       // undefined function
    {"42P01", 404},       // undefined table
    {"42501", 403, 401},  // insufficient privilege
    {"P0001", 400},       // raise exception
    {"54000", 500},       // program limit: also an answer past the byte bound
    // Functions (the body carries only the message).
    {"fn_bad_request", 400},
    {"fn_unauthorized", 401},
    {"fn_forbidden", 403},
    {"fn_not_found", 404},
    {"fn_method", 405},
    {"fn_throttled", 429},
    {"fn_database", 500},
    // Realtime's HTTP broadcast (its code is the status as text).
    {"400", 400},
    {"401", 401},
    {"403", 403},
    {"404", 404},
    {"405", 405},
    {"503", 503},
};

// SQLSTATE classes, for the states not listed above.
constexpr CodeStatus kSqlStateClasses[] = {
    {"08", 503}, {"53", 503},                                                   // connection, resources
    {"0L", 403}, {"0P", 403}, {"28", 403},                                      // grantor, role, authorization
    {"09", 500}, {"25", 500}, {"2D", 500}, {"38", 500}, {"39", 500}, {"3B", 500},
    {"40", 500}, {"54", 500}, {"55", 500}, {"57", 500}, {"58", 500}, {"F0", 500},
    {"HV", 500}, {"P0", 500}, {"XX", 500},
};

constexpr StorageCode kStorageCodes[] = {
    {"InvalidRequest", "InvalidRequest", 400},
    {"InvalidMimeType", "InvalidMimeType", 400},
    {"InvalidKey", "InvalidKey", 400},
    {"InvalidBucketName", "InvalidBucketName", 400},
    {"BucketNotPublic", "not_found", 400},  // a public read of a bucket that is missing or private
    {"Unauthorized", "Unauthorized", 403},
    {"NotFound", "not_found", 404},
    {"BucketNotFound", "Bucket not found", 404},
    {"Duplicate", "Duplicate", 409},
    {"PayloadTooLarge", "Payload too large", 413},
    {"InternalError", "InternalError", 500},
};

constexpr AuthCode kAuthCodes[] = {
    {"validation_failed", "validation_failed", 400},
    {"password_too_long", "validation_failed", 422},
    {"weak_password", "weak_password", 422},
    {"invalid_credentials", "invalid_credentials", 400},
    {"email_not_confirmed", "email_not_confirmed", 400},
    {"user_banned", "user_banned", 400},
    {"refresh_token_not_found", "refresh_token_not_found", 400},
    {"refresh_token_already_used", "refresh_token_already_used", 400},
    {"session_expired", "session_expired", 400},
    {"refresh_user_not_found", "user_not_found", 400},
    {"database_input", "unexpected_failure", 400},
    {"no_authorization", "no_authorization", 401},
    {"bad_jwt", "bad_jwt", 403},
    {"session_not_found", "session_not_found", 403},
    {"not_admin", "not_admin", 403},
    {"manager_email_locked", "email_address_not_authorized", 403},
    {"token_user_not_found", "user_not_found", 403},
    {"otp_expired", "otp_expired", 403},
    {"admin_user_not_found", "user_not_found", 404},
    {"not_found", "not_found", 404},
    {"user_already_exists", "user_already_exists", 422},
    {"email_exists", "email_exists", 422},
    {"over_request_rate_limit", "over_request_rate_limit", 429},
    {"over_email_send_rate_limit", "over_email_send_rate_limit", 429},
    {"unexpected_failure", "unexpected_failure", 500},
};

}  // namespace

int status_of(std::string_view code, bool authenticated) {
  for (const auto& c : kCodes)
    if (c.code == code) return !authenticated && c.anonymous_status ? c.anonymous_status : c.status;
  if (code.size() == 5 && code.substr(0, 2) == "PT") {
    int status = 0;
    auto digits = code.substr(2);
    // Leading digits, as our SQL writes them (PT403).
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    return ec == std::errc() ? status : 500;
  }
  for (const auto& c : kSqlStateClasses)
    if (c.code == code.substr(0, 2)) return c.status;
  return 400;
}

bool code_listed(std::string_view code) {
  for (const auto& c : kCodes)
    if (c.code == code) return true;
  return false;
}

const StorageCode& storage_code(std::string_view key) {
  for (const auto& c : kStorageCodes)
    if (c.key == key) return c;
  throw std::out_of_range("unknown storage error " + std::string(key));
}

const AuthCode& auth_code(std::string_view key) {
  for (const auto& c : kAuthCodes)
    if (c.key == key) return c;
  throw std::out_of_range("unknown auth error " + std::string(key));
}

}  // namespace orv
