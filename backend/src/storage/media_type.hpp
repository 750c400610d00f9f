#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv::storage {

// A media type as a client sends it for a stored file: "type/subtype" with
// optional "; name=value" parameters (token or quoted-string values), at
// most 255 characters, printable ASCII only. The value is sent back as a
// response header when the file is read, so anything else (a line break
// above all) is refused. Surrounding blanks are dropped.
std::optional<std::string> clean_media_type(std::string_view value);

// The Content-Type to serve a stored file with: the stored value when it is
// a clean media type, else application/octet-stream (rows stored before the
// check existed).
std::string served_media_type(std::string_view stored);

}  // namespace orv::storage
