#pragma once
#include "app.hpp"
#include "http/types.hpp"

#include <string>

namespace orv::rest {

// `peer` is the client's network address, handed to SQL as `request.peer`.
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer = {});

}  // namespace orv::rest
