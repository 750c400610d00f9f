// The page bridge script (src/bridge/bridge.js), embedded at build time.
#pragma once

#include <string>
#include <string_view>

namespace orv::bridge {

// The bridge function's source: `(function installBridge(post, initialPermission) {...})`.
std::string_view source();

// A complete user script: the bridge called with the platform's message
// channel (a JavaScript expression of a function returning a promise) and
// the permission the page's notifications start with.
std::string user_script(std::string_view post_expression, std::string_view initial_permission);

}  // namespace orv::bridge
