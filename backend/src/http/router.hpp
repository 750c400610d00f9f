#pragma once
#include "app.hpp"
#include "error/error.hpp"
#include "http/types.hpp"

namespace orv::http {

// Dispatches a request to the REST, auth, storage or functions handler.
Response route(App& app, Request& req, const std::string& peer);

// Splits a target into its decoded path and raw query string.
void split_target(std::string_view target, std::string& path, std::string& query);
std::string url_decode(std::string_view s, bool plus_is_space = true);
std::string url_encode(std::string_view s);
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The caller named by the request's bearer token (or apikey). Throws a 401
// ApiError for a token that does not verify.
Caller caller_of(const App& app, const Request& req);

Response error_response(const orv::ApiError& e);

}  // namespace orv::http
