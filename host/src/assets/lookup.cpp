/*
 * Maps a request target to an entry of the asset table and names the media type for a file's
 * bytes. resolve() cuts the target down with request_path(), decodes it and probes the table with
 * find_exact() until a candidate or a fallback page is there. content_type() is a separate step:
 * it tries the signatures in sniff() and leaves the rest to by_extension(). The types it returns
 * are string literals, so they outlive the arguments.
 */
#include "assets/lookup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace orv::assets {

std::string_view request_path(std::string_view target) {
  // absolute-form: http://host:port/path
  if (auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
  }
  if (auto cut = target.find_first_of("?#"); cut != std::string_view::npos) target = target.substr(0, cut);
  return target;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the '%': for "%41" i + 2 is 2 and the size 3, while "%4" fails
    // the test and is copied as it stands. Decoded output is not scanned again, so "%2541" becomes
    // "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::variant<const AssetEntry*, NotFound> resolve(AssetTable table, std::string_view target) {
  std::string_view raw = request_path(target);
  // Done before decoding, so only a literal slash is dropped; a trailing "%2F" stays in the path
  // as "/". The target "/" becomes empty here and "/index.html" below.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "/index.html";

  // The order decides: for "/help" a file of exactly that name wins over "/help.html", and that
  // one over "/help/index.html".
  const std::array<std::string, 3> candidates = {path, path + ".html", path + "/index.html"};
  for (const auto& candidate : candidates) {
    if (const AssetEntry* entry = find_exact(table, candidate)) return entry;
  }
  // The application's own addresses (such as "/app/systemadmin", the
  // operator's entry) are routes of the application page, not files: an
  // unknown path under /app/ without a file extension opens the application.
  // A missing file (it has an extension) still falls through to the landing page.
  if (path.starts_with("/app/") && path.find('.', path.rfind('/')) == std::string::npos) {
    if (const AssetEntry* entry = find_exact(table, "/app/index.html")) return entry;
  }
  if (const AssetEntry* entry = find_exact(table, "/index.html")) return entry;
  // Reached only when the table has no "/index.html" either.
  return NotFound{"asset not found: " + path};
}

namespace {

bool starts_with(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

using namespace std::string_view_literals;

// `tag` must be in lower case, because only the bytes are folded before the comparison. A UTF-8
// byte order mark and leading white space are skipped first.
bool starts_with_markup(std::string_view bytes, std::string_view tag) {
  std::size_t i = 0;
  if (starts_with(bytes, "\xEF\xBB\xBF"sv)) i = 3;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  // i never passes bytes.size(), so the subtraction cannot wrap around.
  if (bytes.size() - i < tag.size()) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(bytes[i + k])) != tag[k]) return false;
  }
  return true;
}

// Formats that announce themselves in their first bytes.
std::optional<std::string_view> sniff(std::string_view b) {
  if (starts_with(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "image/gif";
  // The sv suffix carries the literal's full length. As a plain C string this signature would end
  // at its first zero byte, be empty and match every file.
  if (starts_with(b, "\x00\x00\x01\x00"sv) && b.size() >= 22) return "image/vnd.microsoft.icon";
  // RIFF is a container shared by several formats; the name at byte 8 tells them apart.
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) return "image/webp";
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WAVE"sv, 8)) return "audio/x-wav";
  // Two letters alone could open an ordinary text file, so the size and the bytes at 14 and 15
  // have to fit too.
  if (starts_with(b, "BM"sv) && b.size() >= 26 && b[14] != 0 && b[15] == 0) return "image/bmp";
  if (starts_with(b, "ftyp"sv, 4)) return "video/mp4";
  if (starts_with(b, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (starts_with(b, "ID3"sv)) return "audio/mpeg";
  // An MPEG audio frame without a tag in front (layer III, as sound tools write it).
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
      (static_cast<unsigned char>(b[1]) == 0xFB || static_cast<unsigned char>(b[1]) == 0xF3 ||
       static_cast<unsigned char>(b[1]) == 0xF2)) {
    return "audio/mpeg";
  }
  if (starts_with(b, "OggS"sv)) return "audio/ogg";
  if (starts_with(b, "fLaC"sv)) return "audio/x-flac";
  if (starts_with(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with(b, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with(b, "\x1F\x8B"sv)) return "application/gzip";
  // The literal is split because a hex escape takes in every hex digit after it: "\x00asm" would
  // read the 'a' as part of the number.
  if (starts_with(b, "\x00" "asm"sv)) return "application/wasm";
  if (starts_with(b, "wOFF"sv)) return "font/woff";
  if (starts_with(b, "wOF2"sv)) return "font/woff2";
  if (starts_with(b, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with(b, "OTTO"sv)) return "font/otf";
  // Markup documents say what they are as well.
  if (starts_with_markup(b, "<?xml")) return "text/xml";
  if (starts_with_markup(b, "<!doctype html") || starts_with_markup(b, "<html")) return "text/html";
  return std::nullopt;
}

std::string_view extension_of(std::string_view path) {
  // Only the last segment counts: "/v1.2/readme" has no extension, and "/a.min.js" has "js".
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

std::string_view by_extension(std::string_view path) {
  std::string ext(extension_of(path));
  if (ext.empty()) return "application/octet-stream";
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  // Reached for an extension that is not listed; a name without one was answered above as a plain
  // byte stream.
  return "text/html";
}

}  // namespace

std::string_view content_type(std::string_view path, std::string_view bytes) {
  std::string_view ext = extension_of(path);
  // Compared without regard to case, so "LOGO.SVG" is also kept from sniff(), where an opening
  // "<?xml" would make it text/xml.
  bool svg = ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 's' &&
             std::tolower(static_cast<unsigned char>(ext[1])) == 'v' &&
             std::tolower(static_cast<unsigned char>(ext[2])) == 'g';
  if (!svg) {
    if (auto sniffed = sniff(bytes)) return *sniffed;
  }
  return by_extension(path);
}

}  // namespace orv::assets
