#pragma once
#include <boost/beast/http.hpp>

namespace orv::http {
namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;

Response json_response(unsigned status, std::string body);
}  // namespace orv::http
