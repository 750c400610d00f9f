#include "storage/media_type.hpp"

namespace orv::storage {

namespace {

bool tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads a token at `i`; false when there is none.
bool token(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && tchar(s[i])) ++i;
  return i > start;
}

void blanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool quoted(std::string_view s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    if (s[i] == '\\' && ++i >= s.size()) return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> clean_media_type(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty() || value.size() > 255) return std::nullopt;
  // Printable ASCII and inner blanks only: no line breaks, no other control
  // characters, nothing a header could be split or smuggled with.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c >= 0x7f) return std::nullopt;
  std::size_t i = 0;
  if (!token(value, i) || i >= value.size() || value[i] != '/') return std::nullopt;
  ++i;
  if (!token(value, i)) return std::nullopt;
  for (;;) {
    blanks(value, i);
    if (i == value.size()) break;
    if (value[i] != ';') return std::nullopt;
    ++i;
    blanks(value, i);
    if (i == value.size()) break;  // a trailing ';' is tolerated, as browsers do
    if (!token(value, i) || i >= value.size() || value[i] != '=') return std::nullopt;
    ++i;
    if (!(value.substr(i, 1) == "\"" ? quoted(value, i) : token(value, i))) return std::nullopt;
  }
  return std::string(value);
}

std::string served_media_type(std::string_view stored) {
  if (auto clean = clean_media_type(stored)) return *clean;
  return "application/octet-stream";
}

}  // namespace orv::storage
