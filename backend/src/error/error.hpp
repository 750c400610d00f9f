#pragma once
// One error type for every failure a request can meet, carrying the wire
// shape the client reads: message, code, details, hint, and the HTTP status.
// The status is never chosen by the thrower: it comes from the code's entry
// in the table of error codes (error/codes.hpp).

#include "error/codes.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace orv {

struct ApiError : std::runtime_error {
  int status;
  std::string code;
  nlohmann::json details;
  nlohmann::json hint;

  ApiError(std::string code_, const std::string& message, nlohmann::json details_ = nullptr,
           nlohmann::json hint_ = nullptr)
      : ApiError(status_of(code_), code_, message, std::move(details_), std::move(hint_), 0) {}

  // A failure the database raised: a refused permission answers differently
  // for an anonymous caller.
  static ApiError from_database(const std::string& sqlstate, bool authenticated, const std::string& message,
                                nlohmann::json details_ = nullptr, nlohmann::json hint_ = nullptr) {
    return ApiError(status_of(sqlstate, authenticated), sqlstate, message, std::move(details_),
                    std::move(hint_), 0);
  }

  // An answer whose status the raiser chose (the dialect's RAISE SQLSTATE
  // 'PGRST' form).
  static ApiError with_status(int status_, std::string code_, const std::string& message,
                              nlohmann::json details_ = nullptr, nlohmann::json hint_ = nullptr) {
    return ApiError(status_, std::move(code_), message, std::move(details_), std::move(hint_), 0);
  }

  nlohmann::json body() const {
    return {{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
  }

private:
  ApiError(int status_, std::string code_, const std::string& message, nlohmann::json details_,
           nlohmann::json hint_, int)
      : std::runtime_error(message),
        status(status_),
        code(std::move(code_)),
        details(std::move(details_)),
        hint(std::move(hint_)) {}
};

}  // namespace orv
