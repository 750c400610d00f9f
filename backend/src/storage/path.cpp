/*
 * Checks bucket ids and object names, refusing bad ones rather than repairing them, before callers
 * build file paths.
 */
#include "storage/path.hpp"

namespace orv::storage {

std::optional<std::string> clean_object_name(std::string_view name) {
  if (name.empty() || name.size() > 1024) return std::nullopt;
  if (name.front() == '/') return std::nullopt;  // absolute paths are refused, not rebased
  std::string out;
  std::size_t start = 0;
  // With `<=`, a trailing slash still yields an empty last segment, so "a/" is refused like
  // "a//b".
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    auto seg = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == ".." || seg.size() > 255) return std::nullopt;
    // Unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative.
    for (unsigned char c : seg)
      if (c < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out += seg;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool valid_bucket(std::string_view id) {
  if (id.empty() || id.size() > 63) return false;
  // Without dots or slashes, an id stays a single directory name.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace orv::storage
