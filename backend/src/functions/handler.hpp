#pragma once
#include "app.hpp"
#include "http/types.hpp"

#include <string>

namespace orv::functions {

http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query);

// POST /api/push/task-alert: the notice of a newly assigned task, for its branch.
http::Response task_alert(App& app, http::Request& req);

}  // namespace orv::functions
