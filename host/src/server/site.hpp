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
};

class Site {
 public:
  Site(assets::AssetTable table, config::PageSettingsSource settings);
  Response get(std::string_view target) const;

 private:
  assets::AssetTable table_;
  config::PageSettingsSource settings_;
};

}  // namespace orv::server
