#pragma once
// JSON that arrives from outside (request bodies, websocket frames, change
// notices) is parsed here and nowhere else. Deeply nested documents are
// refused before they are parsed: every later step that walks a document
// (dumping it, copying it, destroying it) recurses once per level, and a few
// hundred kilobytes of brackets would otherwise exhaust the stack.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace orv::util {

inline constexpr std::size_t kMaxJsonDepth = 256;

// Deepest nesting of arrays and objects in `text`, counting only brackets
// outside strings. Stops counting once `limit` is passed.
std::size_t json_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The parsed document, or a discarded value (`is_discarded()`) when the text
// is not JSON or nests deeper than `max_depth`. Never throws.
nlohmann::json parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace orv::util
