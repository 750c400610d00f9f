// A small HTTP/1.1 server on 127.0.0.1 for the page's origin. It runs its
// own event loop, either on a thread of its own (window mode) or on the
// calling thread (--serve).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "server/site.hpp"

namespace orv::server {

struct ListenOptions {
  std::uint16_t port = 8790;
  // Lets several host processes serve the same origin side by side: every
  // window is its own process, and the origin must not change between them.
  bool share_port = false;
  // One line per request on stderr: method, target, status, type.
  bool log_requests = false;
};

class HttpServer {
 public:
  // Binds at once; throws std::system_error when the port cannot be bound.
  HttpServer(const Site& site, ListenOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;

  void run();          // serves on this thread until stop()
  void start();        // serves on a background thread
  void stop();         // safe from any thread and from signal handlers' loop
  void stop_on_termination_signals();  // SIGTERM/SIGINT end run() cleanly

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::server
