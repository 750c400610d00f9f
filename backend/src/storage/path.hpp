#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv::storage {

// An object name made safe to use as a relative file path: segments joined
// by '/', none empty, "." or "..", no backslashes or control characters.
// Nothing when the name is not acceptable.
std::optional<std::string> clean_object_name(std::string_view name);

// A bucket id: lower-case letters, digits, '-' and '_'.
bool valid_bucket(std::string_view id);

}  // namespace orv::storage
