// What the page's origin answers: the generated /config.js and the asset
// table. Independent of the transport so it can be tested directly.
#pragma once

#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "config/page_config.hpp"

namespace orv::server {

struct Response {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  std::string cache_control = "no-cache";
  std::string etag;  // assets only: lets the web view revalidate without a download
  // "br" when the body is the stored brotli stream as it is; assets always
  // answer with Vary: Accept-Encoding.
  std::string content_encoding;
  bool varies_by_encoding = false;
};

// Whether an Accept-Encoding header value takes brotli ("br" listed, and not
// with q=0).
bool accepts_brotli(std::string_view accept_encoding);

class Site {
 public:
  Site(assets::AssetTable table, config::PageSettingsSource settings);
  // `brotli`: the client accepts brotli, so a stored file is sent as it is
  // kept; otherwise it is unpacked for this answer.
  Response get(std::string_view target, bool brotli = false) const;

 private:
  assets::AssetTable table_;
  config::PageSettingsSource settings_;
};

}  // namespace orv::server
