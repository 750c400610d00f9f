#pragma once
// POST /realtime/v1/api/broadcast and
// /realtime/v1/api/broadcast/<channel>/events/<event>: the client's way to
// broadcast on a channel it has not joined. The bearer token gets the same
// join and send rights and the same sender stamp as on a socket.

#include "realtime/hub.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace orv::realtime {

// Blocks while the caller's identity is read; answers 202 when sent.
boost::beast::http::response<boost::beast::http::string_body> broadcast_over_http(
    const boost::beast::http::request<boost::beast::http::string_body>& req, Hub& hub);

}  // namespace orv::realtime
