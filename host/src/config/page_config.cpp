/*
 * Settles the page's two settings and writes them out as a script. resolve() fills each setting on
 * its own, so the address may come from a flag and the key from keys.json; config_script() then
 * turns the result into an assignment to a window property.
 */
#include "config/page_config.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace orv::config {

namespace {

std::optional<std::string> from_env(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset, which leaves keys.json its turn.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

struct KeysFile {
  std::optional<std::string> url;
  std::optional<std::string> anon_key;
};

KeysFile read_keys(const std::optional<std::filesystem::path>& dir) {
  KeysFile keys;
  if (!dir) return keys;
  std::ifstream in(*dir / "keys.json");
  if (!in) return keys;
  auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text such as a half-written file parses to a discarded value,
  // which is no object, and so yields no keys.
  if (!doc.is_object()) return keys;
  if (auto it = doc.find("url"); it != doc.end() && it->is_string()) keys.url = it->get<std::string>();
  if (auto it = doc.find("anon_key"); it != doc.end() && it->is_string()) {
    keys.anon_key = it->get<std::string>();
  }
  return keys;
}

}  // namespace

PageSettings resolve(const PageSettingsSource& source) {
  PageSettings out;
  auto url = source.backend_url ? source.backend_url : from_env("ORVANTA_BACKEND_URL");
  auto key = source.anon_key ? source.anon_key : from_env("ORVANTA_ANON_KEY");
  // The file is opened only while a setting is still open, and it never replaces one already
  // found.
  if (!url || !key) {
    KeysFile keys = read_keys(source.backend_data_dir);
    if (!url) url = keys.url;
    if (!key) key = keys.anon_key;
  }
  // A setting found nowhere becomes an empty string, not an error.
  out.backend_url = url.value_or("");
  out.anon_key = key.value_or("");
  return out;
}

std::string config_script(const PageSettings& settings) {
  nlohmann::json cfg = {{"backendUrl", settings.backend_url}, {"anonKey", settings.anon_key}};
  // Invalid UTF-8 in a setting is replaced rather than breaking the script;
  // '<' is escaped so the text is also safe inside an inline <script>.
  std::string json = cfg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string safe;
  safe.reserve(json.size());
  for (char c : json) {
    // In JSON '<' can occur only inside a string, where this escape reads back as the same
    // character.
    if (c == '<') safe += "\\u003c";
    else safe.push_back(c);
  }
  return "window.ORVANTA_CONFIG = " + safe + ";\n";
}

}  // namespace orv::config
