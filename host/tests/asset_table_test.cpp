// The embedded asset table: how request paths find their files, the types
// they are served as, and that every entry decompresses to the page's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <variant>

#include "assets/asset_table.hpp"
#include "assets/lookup.hpp"

using namespace orv::assets;

namespace {

// Folds both outcomes of a lookup into one string, the path of the file found or the failure
// message, so that a single column of expected strings can check either.
std::string resolved_path(AssetTable table, std::string_view target) {
  auto found = resolve(table, target);
  if (auto* missing = std::get_if<NotFound>(&found)) return missing->message;
  return std::string(std::get<const AssetEntry*>(found)->path);
}

// Bundle names carry a content hash that changes with every edit, so tests find them by the fixed
// parts around it. Gives the first match in table order, or nullptr when there is none.
const AssetEntry* first_with_prefix(std::string_view prefix, std::string_view suffix) {
  for (const auto& e : embedded_table()) {
    if (e.path.starts_with(prefix) && e.path.ends_with(suffix)) return &e;
  }
  return nullptr;
}

}  // namespace

TEST(AssetLookup, RequestPathsFindTheirFiles) {
  struct Case { const char* target; const char* expected; };
  // The cases cover one rewriting rule each: a directory leads to its index.html with or without
  // the slash, a bare name may gain .html, query and fragment are cut, percent escapes are
  // decoded, and a full URL is reduced to its path. A broken escape such as %zz is no error; it
  // ends at the landing page like any unknown path.
  const Case cases[] = {
      {"/app/", "/app/index.html"},
      {"/app", "/app/index.html"},
      {"/app/index.html", "/app/index.html"},
      {"/terms", "/terms/index.html"},
      {"/terms/", "/terms/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/manifest.json?v=2.9.32", "/manifest.json"},
      {"/manifest.json?v=2.9.32#top", "/manifest.json"},
      {"/site-verification", "/site-verification.html"},
      {"/%61pp/%69ndex.html", "/app/index.html"},
      {"http://orvanta.localhost:8790/terms?lang=sw", "/terms/index.html"},
      // Anything unknown shows the landing page, a missing script included.
      {"/assets/view-missing-ABCDEFGH.js", "/index.html"},
      {"/api/chat", "/index.html"},
      {"/app/index.html/", "/app/index.html"},
      // Routes of the application page open the application, not the landing page.
      {"/app/systemadmin", "/app/index.html"},
      {"/app/systemadmin/", "/app/index.html"},
      {"/app/missing-chunk.js", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolved_path(embedded_table(), c.target), c.expected) << "request " << c.target;
  }
}

// The table holds no /index.html, so the usual fallback has nothing to land on and the lookup has
// to report a failure.
TEST(AssetLookup, WithoutALandingPageTheRequestFails) {
  // The entry below only points into this string, so it has to stay alive and unchanged while the
  // table is in use.
  std::string body = compress("x");
  const auto* data = reinterpret_cast<const unsigned char*>(body.data());
  // The two sizes differ in meaning: body.size() is the packed length, while 1 is the length of
  // the unpacked "x". The digest is also taken over the unpacked text.
  const AssetEntry entries[] = {{"/app/index.html", data, body.size(), 1, content_digest("x")}};
  AssetTable table(entries);
  EXPECT_EQ(resolved_path(table, "/app/"), "/app/index.html");
  EXPECT_EQ(resolved_path(table, "/nothing"), "asset not found: /nothing");
  // The message names the path after rewriting: the query and the closing slash are gone and %20
  // has become a space. In the same way "/" is reported as /index.html below.
  EXPECT_EQ(resolved_path(table, "/a%20b/?q=1"), "asset not found: /a b");
  EXPECT_EQ(resolved_path(table, "/"), "asset not found: /index.html");
}

TEST(ContentType, ServedFilesOfThePage) {
  struct Case { const char* path; const char* expected; };
  const Case cases[] = {
      {"/sw.js", "text/javascript"},
      {"/manifest.json", "application/json"},
      {"/release_notes.json", "application/json"},
      {"/logo.png", "image/png"},
      {"/logo.jpg", "image/jpeg"},
      {"/loading.gif", "image/gif"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/chatbot.svg", "image/svg+xml"},
      {"/logout.svg", "image/svg+xml"},
      {"/app/index.html", "text/html"},
      {"/robots.txt", "text/plain"},
      {"/sitemap.xml", "text/xml"},
      {"/orvanta.mobileconfig", "text/xml"},
  };
  for (const auto& c : cases) {
    // An exact lookup matters here. Going through resolve, a missing file would quietly turn into
    // the landing page, and the failure would show up as a wrong type instead of a missing entry.
    const AssetEntry* entry = find_exact(embedded_table(), c.path);
    // Has to be an ASSERT: the next line dereferences the entry.
    ASSERT_NE(entry, nullptr) << c.path << " is missing from the table";
    EXPECT_EQ(content_type(entry->path, decompress(*entry)), c.expected) << c.path;
  }
  const AssetEntry* css = first_with_prefix("/assets/styles-", ".css");
  ASSERT_NE(css, nullptr);
  EXPECT_EQ(content_type(css->path, decompress(*css)), "text/css");
  const AssetEntry* main = first_with_prefix("/assets/main-", ".js");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(content_type(main->path, decompress(*main)), "text/javascript");
}

// A known signature in the bytes decides first, and the extension only counts when there is none.
// An extension that is not known gives text/html, while a name without one gives
// application/octet-stream. Extensions match in either case, and a dot in a directory name is not
// taken for one, as /dir.with.dot/LICENSE shows.
TEST(ContentType, SignatureFirstThenExtension) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; as a plain C string the text would end at the first of
  // them, before IHDR.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
  const std::string svg_text = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  struct Case { const char* path; std::string bytes; const char* expected; };
  const Case cases[] = {
      {"/picture.bin", png, "image/png"},          // the content wins over the name
      {"/picture.js", png, "image/png"},
      {"/icon.svg", svg_text, "image/svg+xml"},     // svg is never sniffed
      {"/data.xml", svg_text, "text/xml"},
      {"/doc.pdf", "%PDF-1.7\n"s, "application/pdf"},
      {"/audio/cue.mp3", "\xFF\xFB\x90\xC4"s, "audio/mpeg"},
      {"/audio/tagged.mp3", "ID3\x04\0"s, "audio/mpeg"},
      {"/font.woff2", "wOF2\0\1\0\0"s, "font/woff2"},
      {"/table.csv", "a,b\n1,2\n", "text/csv"},
      {"/data.jsonld", "{}", "application/ld+json"},
      {"/letter.rtf", "{\\rtf1}", "application/rtf"},
      {"/clip.mp4", "not really a movie", "video/mp4"},
      {"/notes.txt", "plain words", "text/plain"},
      {"/blob.bin", "plain words", "application/octet-stream"},
      {"/module.mjs", "export {}", "text/javascript"},
      {"/STYLE.CSS", "body{}", "text/css"},
      {"/page.unknownext", "plain words", "text/html"},
      {"/LICENSE", "plain words", "application/octet-stream"},
      {"/dir.with.dot/LICENSE", "plain words", "application/octet-stream"},
      {"/empty.js", "", "text/javascript"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type(c.path, c.bytes), c.expected) << c.path;
  }
}

// Every entry decompresses to exactly the bytes that were packed, and the
// table is the whole site: sorted, unique paths, the start page and the
// landing page included.
TEST(AssetTable, BrotliRoundTripOfTheWholeTable) {
  AssetTable table = embedded_table();
  // A lower bound rather than an exact count, so files can be added to the site without touching
  // this test.
  ASSERT_GT(table.size(), 40u);
  std::size_t original = 0, packed = 0;
  std::string previous;
  for (const auto& entry : table) {
    // A strict less-than checks both rules at once: a path out of order fails, and so does one
    // equal to its predecessor. As previous starts out empty, the first path must not be empty
    // either.
    EXPECT_LT(previous, entry.path) << "sorted and unique";
    previous = entry.path;
    std::string bytes = decompress(entry);
    ASSERT_EQ(bytes.size(), entry.size) << entry.path;
    EXPECT_EQ(content_digest(bytes), entry.digest) << entry.path;
    original += entry.size;
    packed += entry.compressed_size;
  }
  for (const char* path : {"/app/index.html", "/index.html", "/manifest.json", "/sw.js", "/favicon.ico"}) {
    EXPECT_NE(find_exact(table, path), nullptr) << path;
  }
  // Only the totals are compared. A single file that grows when packed, as already compressed
  // images may, does not fail the test.
  EXPECT_LT(packed, original);
}

// The site's fixed files: pages, support files and every image made from the logo.
TEST(AssetTable, HoldsEveryFileOfTheSite) {
  std::vector<std::string> paths = {
      "/app/index.html", "/index.html", "/about/index.html", "/privacy/index.html", "/terms/index.html",
      "/support/index.html", "/sw.js", "/manifest.json", "/release_notes.json", "/robots.txt", "/sitemap.xml",
      "/orvanta.mobileconfig", "/favicon.ico", "/favicon-16x16.png", "/favicon-32x32.png",
      "/apple-touch-icon.png", "/apple-touch-icon-152x152.png", "/logo.png", "/logo.jpg", "/orvantalogo.png",
      "/orvnofficiallogo.png", "/bg_logo.png", "/splash-screen.png", "/loading.gif", "/chatbot.svg",
      "/logout.svg", "/enterpriseimage.png", "/exclusiveimage.png"};
  // Size 48 gives /icon-48x48.png; the icons are square, so one number is enough.
  for (int size : {48, 64, 96, 128, 144, 192, 384, 512}) {
    paths.push_back("/icon-" + std::to_string(size) + "x" + std::to_string(size) + ".png");
  }
  // Splash images are not square, so the whole width and height pair is listed and put into the
  // name as it stands.
  for (const char* splash : {"640x1136", "750x1334", "828x1792", "1125x2436", "1170x2532", "1242x2688",
                             "1284x2778", "1290x2796", "1536x2048", "1668x2388", "2048x2732"}) {
    paths.push_back(std::string("/apple-splash-") + splash + ".png");
  }
  // EXPECT rather than ASSERT, so one run names every missing file.
  for (const auto& path : paths) EXPECT_NE(find_exact(embedded_table(), path), nullptr) << path;

  // The site-verification page sits at the root and names only this site.
  const auto* verification = find_exact(embedded_table(), "/site-verification.html");
  ASSERT_NE(verification, nullptr);
  EXPECT_EQ(decompress(*verification), "site-verification: orvanta\n");
}

// The intact entry is unpacked first. That shows the stream, size and digest are good, so each
// throw after it comes from the one field that was changed.
TEST(AssetTable, DamagedEntriesAreRefused) {
  std::string text(4000, 'a');
  std::string body = compress(text);
  const auto* data = reinterpret_cast<const unsigned char*>(body.data());
  const auto digest = content_digest(text);
  EXPECT_EQ(decompress(AssetEntry{"/ok", data, body.size(), text.size(), digest}), text);
  // Half of the stream with the true size and digest: the data ends too early.
  EXPECT_THROW(decompress(AssetEntry{"/cut", data, body.size() / 2, text.size(), digest}), std::runtime_error);
  // The stream is whole, but the entry claims 3999 bytes where 4000 come out. A mismatch has to
  // throw rather than return a shortened file.
  EXPECT_THROW(decompress(AssetEntry{"/size", data, body.size(), text.size() - 1, digest}), std::runtime_error);
}
