// orvanta: the desktop host. One window on the page's origin, served from
// the asset table inside this executable; or, with --serve, the same origin
// without a window.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "assets/asset_table.hpp"
#include "assets/lookup.hpp"
#include "config/page_config.hpp"
#include "platform/webview.hpp"
#include "server/http_server.hpp"
#include "server/site.hpp"

namespace {

constexpr std::uint16_t kDefaultPort = 8790;

std::string origin(std::uint16_t port) { return "http://orvanta.localhost:" + std::to_string(port); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Orvanta desktop host", "orvanta"};
  bool serve = false;
  std::uint16_t port = kDefaultPort;
  orv::config::PageSettingsSource settings;
  std::string backend_url, anon_key, data_dir;
  app.add_flag("--serve", serve, "Serve the page's origin without a window (until SIGTERM)");
  app.add_option("--port", port, "Port of the origin http://orvanta.localhost:<port>")->capture_default_str();
  auto* url_opt = app.add_option("--backend-url", backend_url, "Backend address handed to the page");
  auto* key_opt = app.add_option("--anon-key", anon_key, "The backend's public (anon) key handed to the page");
  auto* dir_opt = app.add_option("--backend-data-dir", data_dir, "Backend data folder holding keys.json");
  bool log_requests = false;
  std::string start_url;
  app.add_flag("--log-requests", log_requests, "Print every request the origin answers (stderr)");
  app.add_option("--start-url", start_url, "Open this address instead of the start page (development)");
  app.set_version_flag("--version", "orvanta 0.1.0");
  CLI11_PARSE(app, argc, argv);
  // An option tests true only if it was given. Otherwise the optional stays empty, and the
  // environment and keys.json are consulted; assigning the empty string regardless would hide
  // both.
  if (*url_opt) settings.backend_url = backend_url;
  if (*key_opt) settings.anon_key = anon_key;
  if (*dir_opt) settings.backend_data_dir = data_dir;

  auto table = orv::assets::embedded_table();
  // Declared ahead of the servers, which keep a reference to it and must be gone before it is.
  orv::server::Site site(table, settings);

  try {
    if (serve) {
      // The port is not shared here, so a second --serve on the same port fails at bind and ends
      // in the handler below with status 1.
      orv::server::HttpServer server(site, {port, /*share_port=*/false, log_requests});
      server.stop_on_termination_signals();
      // Asks the server for its port instead of printing the option: with --port 0 the system
      // picks the number.
      std::cout << "Orvanta serving " << origin(server.port()) << "/app/index.html (127.0.0.1:"
                << server.port() << ")" << std::endl;
      server.run();
      std::cout << "Orvanta stopped" << std::endl;
      return 0;
    }

    // Sharing lets several windowed hosts listen on the same port at once, each with its own
    // server.
    orv::server::HttpServer server(site, {port, /*share_port=*/true, log_requests});
    // Runs on a thread of its own, because run_window() holds the main thread until the window
    // closes. The listening socket is already open, so the page can connect at once.
    server.start();
    orv::platform::WindowOptions window;
    window.start_url = start_url.empty() ? origin(server.port()) + "/app/index.html" : start_url;
    // Uses the exact search and not resolve(), so a missing file gives nullopt instead of the
    // landing page's bytes. The capture copies only the span, not the assets.
    window.read_asset = [table](std::string_view path) -> std::optional<std::string> {
      if (const auto* entry = orv::assets::find_exact(table, path)) return orv::assets::decompress(*entry);
      return std::nullopt;
    };
    int status = orv::platform::run_window(window, argc, argv);
    // If run_window() throws, this line is skipped and the server's destructor stops and joins the
    // thread instead.
    server.stop();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "orvanta: fatal: " << e.what() << std::endl;
    return 1;
  }
}
