#pragma once
// One error type for every failure a request can meet, carrying the wire
// shape the client reads: message, code, details, hint, and the HTTP status.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace orv {

struct ApiError : std::runtime_error {
  int status;
  std::string code;
  nlohmann::json details;
  nlohmann::json hint;

  ApiError(int status_, std::string code_, const std::string& message,
           nlohmann::json details_ = nullptr, nlohmann::json hint_ = nullptr)
      : std::runtime_error(message),
        status(status_),
        code(std::move(code_)),
        details(std::move(details_)),
        hint(std::move(hint_)) {}

  nlohmann::json body() const {
    return {{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
  }
};

// HTTP status for a PostgreSQL SQLSTATE, as the REST interface maps them.
int status_for_sqlstate(const std::string& state, bool authenticated);

}  // namespace orv
