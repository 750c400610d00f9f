/*
 * Maps a SQLSTATE to the HTTP status a client receives. Exact codes are tested before their
 * two-character class, so 25006 gives 405 while the rest of class 25 gives 500.
 */
#include "error/error.hpp"

namespace orv {

int status_for_sqlstate(const std::string& s, bool authenticated) {
  auto cls = s.substr(0, 2);
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;
  if (s == "42883" || s == "42P01") return 404;
  if (s == "42501") return authenticated ? 403 : 401;
  if (s == "P0001") return 400;
  // The status follows the prefix: PT404 returns 404, and text stoi cannot convert gives 500.
  if (cls == "PT" && s.size() == 5) {
    try {
      return std::stoi(s.substr(2));
    } catch (...) {
      return 500;
    }
  }
  if (cls == "08" || cls == "53") return 503;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  if (cls == "09" || cls == "25" || cls == "2D" || cls == "38" || cls == "39" || cls == "3B" ||
      cls == "40" || cls == "54" || cls == "55" || cls == "57" || cls == "58" || cls == "F0" ||
      cls == "HV" || cls == "P0" || cls == "XX")
    return 500;
  return 400;
}

}  // namespace orv
