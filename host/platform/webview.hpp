// The one interface between the host and the desktop it runs on: a native
// window holding a web view on the page's origin, with the page bridge
// installed. Linux has a GTK + WebKitGTK implementation (platform/gtk/); a
// Windows web-view layer would sit beside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

struct WindowOptions {
  std::string label = "main";
  std::string title = "Orvanta";
  int width = 800;   // logical pixels
  int height = 600;
  std::string start_url;  // absolute URL on the page's origin
  // Bytes of a file of the page, for the window icon and notification images.
  std::function<std::optional<std::string>(std::string_view path)> read_asset;
};

// Opens the window and runs its event loop on this (the main) thread until
// the window is closed or the process is asked to terminate. Returns the
// process exit status. When the web view cannot be created the user is told
// in a native dialog titled "Error" what is missing and how to install it,
// and a non-zero status is returned.
int run_window(const WindowOptions& options, int argc, char** argv);

}  // namespace orv::platform
