// The realtime service: owns the websocket sessions, the channel registry and
// the database listener that feeds them.

#include "realtime/service.hpp"

#include <boost/beast/websocket.hpp>

namespace orv::realtime {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

class MinimalService final : public Service, public std::enable_shared_from_this<MinimalService> {
public:
  MinimalService(boost::asio::io_context& ioc, Config cfg) : ioc_(ioc), cfg_(std::move(cfg)) {}

  void accept(beast::tcp_stream stream,
              beast::http::request<beast::http::string_body> req) override {
    // Until channels are served, the upgrade is completed and the socket
    // closed at once, so clients see a clean close rather than a hang.
    auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(stream));
    ws->async_accept(req, [ws](beast::error_code ec) {
      if (ec) return;
      ws->async_close(websocket::close_code::going_away, [ws](beast::error_code) {});
    });
  }

  void stop() override {}

private:
  boost::asio::io_context& ioc_;
  Config cfg_;
};

}  // namespace

std::shared_ptr<Service> Service::create(boost::asio::io_context& ioc, Config cfg) {
  return std::make_shared<MinimalService>(ioc, std::move(cfg));
}

}  // namespace orv::realtime
