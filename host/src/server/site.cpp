/*
 * Turns a request target into a complete response without touching a socket. Site::get first
 * checks for the generated settings script, then looks the target up in the asset table, and
 * answers 404 only when that lookup finds nothing. accepts_brotli judges an Accept-Encoding value,
 * and its verdict is what get takes as its brotli flag, choosing between the stored stream and an
 * unpacked copy.
 */
#include "server/site.hpp"

#include <cctype>
#include <cstdio>
#include <utility>
#include <variant>

#include "assets/lookup.hpp"

namespace orv::server {

Site::Site(assets::AssetTable table, config::PageSettingsSource settings)
    : table_(table), settings_(std::move(settings)) {}

bool accepts_brotli(std::string_view header) {
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view coding = trim(item.substr(0, semi));
    if (coding.size() != 2 || std::tolower(static_cast<unsigned char>(coding[0])) != 'b' ||
        std::tolower(static_cast<unsigned char>(coding[1])) != 'r')
      continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trim(item.substr(semi + 1));
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return true;
    // q=0, q=0.0, q=0.000: refused; any other weight accepts
    std::string_view q = trim(param.substr(2));
    // "0.001" holds a 1 and accepts; "0.0" is nothing but zeros and dots and refuses; an empty
    // weight accepts.
    return q.find_first_not_of("0.") != std::string_view::npos || q.empty();
  }
  return false;
}

Response Site::get(std::string_view target, bool brotli) const {
  // The query is dropped before the compare, so /config.js?t=1 matches too. Settings are resolved
  // on every call, so a stored answer could be out of date.
  if (assets::request_path(target) == "/config.js") {
    return {200, "text/javascript", config::config_script(config::resolve(settings_)), "no-store", {}};
  }
  auto found = assets::resolve(table_, target);
  if (auto* missing = std::get_if<assets::NotFound>(&found)) {
    return {404, "text/plain", missing->message, "no-store", {}};
  }
  // From here on the entry's path decides, not the target: a missing /assets/ script answered with
  // the landing page keeps the default no-cache.
  const assets::AssetEntry& entry = *std::get<const assets::AssetEntry*>(found);
  Response res;
  res.varies_by_encoding = true;
  // The longest tag takes 22 bytes: 16 hex digits, two quotes, "-br" and the final zero.
  char tag[32];
  if (brotli) {
    // The stored stream is what the client would get from compressing it
    // again: no work per request. Its own tag, since the bytes differ.
    res.body.assign(reinterpret_cast<const char*>(entry.data), entry.compressed_size);
    res.content_encoding = "br";
    res.content_type = std::string(assets::content_type(entry.path, assets::head(entry, 512)));
    std::snprintf(tag, sizeof tag, "\"%016llx-br\"", static_cast<unsigned long long>(entry.digest));
  } else {
    res.body = assets::decompress(entry);
    res.content_type = std::string(assets::content_type(entry.path, res.body));
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(entry.digest));
  }
  res.etag = tag;
  // Content-hashed bundles never change under their name.
  if (entry.path.starts_with("/assets/")) res.cache_control = "public, max-age=31536000, immutable";
  return res;
}

}  // namespace orv::server
