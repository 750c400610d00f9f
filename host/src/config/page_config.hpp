// The deployment settings the page needs (which backend, its public key),
// handed to it as the generated script /config.js. Nothing is built in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orv::config {

struct PageSettingsSource {
  std::optional<std::string> backend_url;               // --backend-url
  std::optional<std::string> anon_key;                  // --anon-key
  std::optional<std::filesystem::path> backend_data_dir;  // --backend-data-dir
};

struct PageSettings {
  std::string backend_url;
  std::string anon_key;
};

// Each setting from the first place that has it: flag, environment
// (ORVANTA_BACKEND_URL, ORVANTA_ANON_KEY), then the backend's keys.json
// (`url`, `anon_key`). Read per call: the backend may write keys.json after
// the host has started. Only those two keys are ever read from the file.
PageSettings resolve(const PageSettingsSource& source);

// window.ORVANTA_CONFIG = {"backendUrl":...,"anonKey":...};
std::string config_script(const PageSettings& settings);

}  // namespace orv::config
