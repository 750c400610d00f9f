#pragma once
// Percent-decoding and the query string of a request target, for the
// websocket upgrade (apikey, vsn) and the broadcast path's channel and event.

#include <map>
#include <string>
#include <string_view>

namespace orv::realtime {

// Decodes %XX and '+'; throws std::invalid_argument on a malformed escape.
std::string url_decode(std::string_view s);
// Every name=value of the target's query; pairs that do not decode are skipped.
std::map<std::string, std::string> query_params(std::string_view target);

}  // namespace orv::realtime
