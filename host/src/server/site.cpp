#include "server/site.hpp"

#include <cstdio>
#include <utility>
#include <variant>

#include "assets/lookup.hpp"

namespace orv::server {

Site::Site(assets::AssetTable table, config::PageSettingsSource settings)
    : table_(table), settings_(std::move(settings)) {}

Response Site::get(std::string_view target) const {
  if (assets::request_path(target) == "/config.js") {
    return {200, "text/javascript", config::config_script(config::resolve(settings_)), "no-store", {}};
  }
  auto found = assets::resolve(table_, target);
  if (auto* missing = std::get_if<assets::NotFound>(&found)) {
    return {404, "text/plain", missing->message, "no-store", {}};
  }
  const assets::AssetEntry& entry = *std::get<const assets::AssetEntry*>(found);
  Response res;
  res.body = assets::decompress(entry);
  res.content_type = std::string(assets::content_type(entry.path, res.body));
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(entry.digest));
  res.etag = tag;
  // Content-hashed bundles never change under their name.
  if (entry.path.starts_with("/assets/")) res.cache_control = "public, max-age=31536000, immutable";
  return res;
}

}  // namespace orv::server
