/*
 * query_params() cuts the target at '?' and '&' first and decodes names and values afterwards, so
 * an escaped separator stays part of its value.
 */
#include "realtime/url_query.hpp"

namespace orv::realtime {

std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      // Skips the two digits; the loop adds the third step. In "a%20b", i goes from 1 to 3, then
      // to 4.
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_params(std::string_view target) {
  std::map<std::string, std::string> out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  auto rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto part = rest.substr(0, amp);
    auto eq = part.find('=');
    try {
      // Only the first '=' splits, so "a=b=c" gives "b=c"; a repeated name keeps its last value.
      if (eq != std::string_view::npos)
        out[url_decode(part.substr(0, eq))] = url_decode(part.substr(eq + 1));
      else
        out[url_decode(part)] = "";
    } catch (...) {
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

}  // namespace orv::realtime
