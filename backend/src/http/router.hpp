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

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF). Names in paths and query strings must be: they end
// up in messages, JSON and SQL identifiers, none of which take stray bytes.
bool is_utf8(std::string_view s);
// Throws a 400 ApiError when the path or the decoded query string is not
// UTF-8.
void check_names(const std::string& path, const std::string& query);

// The caller named by the request's bearer token (or apikey). Throws a 401
// ApiError for a token that does not verify. With `would_wait`, a caller
// whose session would have to be looked up in the database is not looked up:
// *would_wait is set and an empty caller returned.
Caller caller_of(const App& app, const Request& req, bool* would_wait = nullptr);

// Who a request counts against for per-caller limits: the token's subject,
// else the client's address.
std::string caller_key(const Caller& caller, const std::string& peer);

Response error_response(const orv::ApiError& e);

}  // namespace orv::http
