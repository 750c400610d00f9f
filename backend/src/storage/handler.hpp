/*
 * Serves stored objects over HTTP; `path` arrives without a leading slash.
 */
#pragma once
#include "app.hpp"
#include "http/types.hpp"

#include <string>

namespace orv::storage {

http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query);

}  // namespace orv::storage
