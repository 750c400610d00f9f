// How a request path finds its asset, and what type it is served as.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "assets/asset_table.hpp"

namespace orv::assets {

// The path part of a request target: no query, no fragment, no scheme and
// authority (for absolute-form targets).
std::string_view request_path(std::string_view target);

// "%41" → "A"; malformed escapes are kept as they stand.
std::string percent_decode(std::string_view s);

struct NotFound {
  std::string message;  // "asset not found: <path>"
};

// Drops one trailing "/", percent-decodes, and tries P, P + ".html",
// P + "/index.html", then "/index.html": an unknown path shows the landing page.
std::variant<const AssetEntry*, NotFound> resolve(AssetTable table, std::string_view target);

// The type of a served file: the content's own signature first (never for
// .svg, which is text that sniffs as markup), then the extension.
std::string_view content_type(std::string_view path, std::string_view bytes);

}  // namespace orv::assets
