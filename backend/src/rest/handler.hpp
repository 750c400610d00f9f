#pragma once
#include "app.hpp"
#include "http/types.hpp"

#include <string>

namespace orv::rest {

// `peer` is the client's address: anonymous callers are counted by it, and
// SQL reads it as `request.peer` for its per-address limits.
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer);

}  // namespace orv::rest
