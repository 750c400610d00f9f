// Media types of stored files: what a client may give at upload, and what
// a stored value is served as (it becomes a response header).
#include "storage/media_type.hpp"

#include <gtest/gtest.h>

using orv::storage::clean_media_type;
using orv::storage::served_media_type;

// Checks the two ends of a file's media type: the strict test on upload, which returns the type or
// nothing, and the lenient one on serving, which always has to give something usable as a header.
// The table goes through accepted forms first, then control characters and non-ASCII bytes, then
// broken type/subtype and parameter syntax. The second test feeds bad stored values to the serving
// side.
TEST(StorageMediaType, OnlyCleanTypeSubtypeWithParametersIsAccepted) {
  struct Case {
    // A std::string, so that the case built with length 11 keeps its null byte and the x after it;
    // a C string would end at image/png and pass.
    std::string given;
    // Nothing means refused. Accepted values lose their surrounding spaces and otherwise keep
    // their exact text, letter case included.
    std::optional<std::string> want;
  } cases[] = {
      {"image/png", "image/png"},
      {"  image/png  ", "image/png"},
      {"text/plain;charset=UTF-8", "text/plain;charset=UTF-8"},
      {"text/plain; charset=utf-8; format=flowed", "text/plain; charset=utf-8; format=flowed"},
      {"multipart/x; boundary=\"a b;c\"", "multipart/x; boundary=\"a b;c\""},
      {"application/vnd.ms-excel", "application/vnd.ms-excel"},
      {"audio/webm;codecs=opus", "audio/webm;codecs=opus"},
      {"text/plain;", "text/plain;"},
      // Header injection: line breaks and other control characters.
      {"text/html\r\nX-Content-Type-Options: none", std::nullopt},
      {"text/html\nContent-Security-Policy: none", std::nullopt},
      {"text/html\r", std::nullopt},
      {"image/png\r\n\r\n<script>alert(1)</script>", std::nullopt},
      {std::string("image/png\0x", 11), std::nullopt},
      {"image/png\x7f", std::nullopt},
      {"image/p\xc3\xa9ng", std::nullopt},
      // Not the type/subtype form.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"png", std::nullopt},
      {"image/", std::nullopt},
      {"/png", std::nullopt},
      {"image/png/x", std::nullopt},
      {"image png", std::nullopt},
      {"text/html, text/plain", std::nullopt},
      {"text/plain; charset", std::nullopt},
      {"text/plain; =utf-8", std::nullopt},
      {"text/plain; charset=\"unterminated", std::nullopt},
      {"text/plain; charset=a b", std::nullopt},
      {"image/" + std::string(300, 'x'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_media_type(c.given), c.want) << c.given;
}

TEST(StorageMediaType, StoredValuesThatAreNotCleanAreServedAsBytes) {
  EXPECT_EQ(served_media_type("image/png"), "image/png");
  // A bad stored value, the empty one included, falls back to the generic byte type instead of
  // failing the download.
  EXPECT_EQ(served_media_type("text/html\r\nX-Injected: 1"), "application/octet-stream");
  EXPECT_EQ(served_media_type(""), "application/octet-stream");
}
