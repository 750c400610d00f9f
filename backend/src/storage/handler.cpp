#include "storage/handler.hpp"

namespace orv::storage {

http::Response handle(App&, http::Request&, const std::string&, const std::string&) {
  return http::json_response(501, R"({"message":"not yet available"})");
}

}  // namespace orv::storage
