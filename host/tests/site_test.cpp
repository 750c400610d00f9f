// What the origin answers: the generated /config.js (settings from flags,
// environment or the backend's keys.json) and assets with their types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "assets/asset_table.hpp"
#include "config/page_config.hpp"
#include "server/site.hpp"

using orv::config::PageSettingsSource;
using orv::server::Site;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory for keys.json and an environment without the two settings.
// The variables are cleared before as well as after, since a value inherited from the shell would
// win over the file and change the results.
class ConfigScript : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    unsetenv("ORVANTA_BACKEND_URL");
    unsetenv("ORVANTA_ANON_KEY");
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("orvanta-host-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("ORVANTA_BACKEND_URL");
    unsetenv("ORVANTA_ANON_KEY");
    fs::remove_all(dir);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next request reads it. An earlier file is replaced.
  void write_keys(const std::string& text) { std::ofstream(dir / "keys.json") << text; }

  // Runs the served script's object literal back through a JSON parser.
  static nlohmann::json served(const Site& site) {
    // The query must not matter: the target still has to reach the generated script.
    auto res = site.get("/config.js?t=1");
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.content_type, "text/javascript");
    EXPECT_EQ(res.cache_control, "no-store");
    const std::string prefix = "window.ORVANTA_CONFIG = ";
    EXPECT_EQ(res.body.rfind(prefix, 0), 0u) << res.body;
    std::string literal = res.body.substr(prefix.size());
    // Cuts at the last semicolon, not the first, because a setting may itself contain one, as the
    // hostile URL further down does.
    literal = literal.substr(0, literal.rfind(';'));
    return nlohmann::json::parse(literal);
  }
};

}  // namespace

TEST_F(ConfigScript, EachSettingComesFromFlagThenEnvironmentThenKeysFile) {
  write_keys(R"({"url":"http://127.0.0.1:8791","anon_key":"anon-from-file","service_role_key":"SECRET-SERVICE"})");
  struct Case {
    // An empty optional means that this source does not give the setting.
    std::optional<std::string> flag_url, flag_key, env_url, env_key;
    const char* url;
    const char* key;
  };
  // Sources are added step by step. The fourth case takes the URL from the flag and the key from
  // the environment, which shows that each setting is looked up by itself and not as a pair.
  const Case cases[] = {
      {{}, {}, {}, {}, "http://127.0.0.1:8791", "anon-from-file"},
      {{}, {}, "http://env:1", {}, "http://env:1", "anon-from-file"},
      {{}, {}, "http://env:1", "anon-env", "http://env:1", "anon-env"},
      {"http://flag:2", {}, "http://env:1", "anon-env", "http://flag:2", "anon-env"},
      {"http://flag:2", "anon-flag", "http://env:1", "anon-env", "http://flag:2", "anon-flag"},
  };
  for (const auto& c : cases) {
    // The unsetenv branches are needed because a variable set for one case would otherwise still
    // be there in the next.
    if (c.env_url) setenv("ORVANTA_BACKEND_URL", c.env_url->c_str(), 1); else unsetenv("ORVANTA_BACKEND_URL");
    if (c.env_key) setenv("ORVANTA_ANON_KEY", c.env_key->c_str(), 1); else unsetenv("ORVANTA_ANON_KEY");
    Site site(orv::assets::embedded_table(), PageSettingsSource{c.flag_url, c.flag_key, dir});
    auto cfg = served(site);
    EXPECT_EQ(cfg["backendUrl"], c.url);
    EXPECT_EQ(cfg["anonKey"], c.key);
    // keys.json also holds the service role key, which must not reach the page in any of the
    // cases.
    EXPECT_EQ(site.get("/config.js").body.find("SECRET-SERVICE"), std::string::npos);
  }
}

TEST_F(ConfigScript, KeysWrittenAfterStartAreSeenAndBadFilesAreIgnored) {
  // One Site serves the whole test, so every change below is only seen if the file is read again
  // for each request.
  Site site(orv::assets::embedded_table(), PageSettingsSource{{}, {}, dir});
  EXPECT_EQ(served(site), nlohmann::json({{"backendUrl", ""}, {"anonKey", ""}}));
  write_keys("{ not json");
  EXPECT_EQ(served(site), nlohmann::json({{"backendUrl", ""}, {"anonKey", ""}}));
  // A value of the wrong type drops only that setting: the numeric url becomes empty while the key
  // is still taken.
  write_keys(R"({"url": 42, "anon_key": "k"})");
  EXPECT_EQ(served(site), nlohmann::json({{"backendUrl", ""}, {"anonKey", "k"}}));
  write_keys(R"({"url":"http://127.0.0.1:9","anon_key":"k2"})");
  EXPECT_EQ(served(site), nlohmann::json({{"backendUrl", "http://127.0.0.1:9"}, {"anonKey", "k2"}}));
}

TEST_F(ConfigScript, SettingsAreEscapedAsData) {
  // Holds what could break out of the string or the script element: a quote, a closing tag, a
  // backslash, a line feed and U+2028, which older JavaScript treats as a line end.
  const std::string hostile = "x\";alert(1);//</script><script>\\\n\u2028";
  Site site(orv::assets::embedded_table(), PageSettingsSource{hostile, "k\"'`", {}});
  auto res = site.get("/config.js");
  EXPECT_EQ(res.body.find("</script>"), std::string::npos);
  // The one line feed is the script's own; the one inside the setting has to be written as an
  // escape.
  EXPECT_EQ(std::count(res.body.begin(), res.body.end(), '\n'), 1);
  auto cfg = served(site);
  // Escaping may change only the written form, so parsing gives back the exact input.
  EXPECT_EQ(cfg["backendUrl"], hostile);
  EXPECT_EQ(cfg["anonKey"], "k\"'`");
}

TEST(SiteAnswers, AssetsAndTheMissingAssetFailure) {
  Site site(orv::assets::embedded_table(), PageSettingsSource{});
  auto app = site.get("/app/");
  EXPECT_EQ(app.status, 200u);
  EXPECT_EQ(app.content_type, "text/html");
  EXPECT_NE(app.body.find("/config.js"), std::string::npos);
  auto missing_script = site.get("/assets/gone-12345678.js");
  EXPECT_EQ(missing_script.status, 200u);
  EXPECT_EQ(missing_script.body, site.get("/index.html").body);
  // The landing page must not get the long-lived caching of /assets/ here, or a client could keep
  // HTML under a script's name.
  EXPECT_EQ(missing_script.cache_control, "no-cache");
  EXPECT_EQ(site.get("/manifest.json?v=2.9.32").body, site.get("/manifest.json").body);
  // Entity tags follow the content: one per file, the same on every answer.
  EXPECT_EQ(site.get("/manifest.json?v=2").etag, site.get("/manifest.json").etag);
  EXPECT_NE(site.get("/sw.js").etag, site.get("/manifest.json").etag);
  // Both targets end at the same entry, so they share its tag.
  EXPECT_EQ(site.get("/assets/gone-12345678.js").etag, site.get("/").etag);
  EXPECT_EQ(site.get("/config.js").etag, "");

  // With an empty table even the landing page is missing, and only then does the 404 come out.
  Site empty(orv::assets::AssetTable{}, PageSettingsSource{});
  auto none = empty.get("/app/index.html?x=1");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(none.body, "asset not found: /app/index.html");
}

TEST(SiteAnswers, StoredBrotliGoesOutAsItIsToClientsThatTakeIt) {
  Site site(orv::assets::embedded_table(), PageSettingsSource{});
  for (const auto& entry : orv::assets::embedded_table()) {
    std::string path(entry.path);
    auto plain = site.get(path);
    auto packed = site.get(path, true);
    SCOPED_TRACE(path);
    EXPECT_EQ(plain.content_encoding, "");
    EXPECT_EQ(packed.content_encoding, "br");
    EXPECT_TRUE(plain.varies_by_encoding && packed.varies_by_encoding);
    EXPECT_EQ(packed.body, std::string(reinterpret_cast<const char*>(entry.data), entry.compressed_size));
    // Puts the sent bytes back into an entry with the table's size and digest, so the body is
    // unpacked just as a stored file would be and must equal the plain answer.
    EXPECT_EQ(orv::assets::decompress({entry.path, reinterpret_cast<const unsigned char*>(packed.body.data()),
                                       packed.body.size(), entry.size, entry.digest}),
              plain.body);
    // the type is read from the start of the file in both forms
    EXPECT_EQ(packed.content_type, plain.content_type);
    EXPECT_EQ(packed.cache_control, plain.cache_control);
    EXPECT_NE(packed.etag, plain.etag);
  }
  // the generated settings script is never stored packed
  EXPECT_EQ(site.get("/config.js", true).content_encoding, "");
}

TEST(SiteAnswers, AcceptEncodingTakesBrotliUnlessWeightedZero) {
  struct Case { const char* header; bool br; };
  // The refusals include near misses: "brotli" is not the coding's name, and "*" is not counted as
  // listing br.
  const Case cases[] = {
      {"gzip, deflate, br", true}, {"br", true}, {"BR;q=0.5", true}, {" gzip ,br ; q=1", true},
      {"br;q=0.001", true}, {"", false}, {"gzip, deflate", false}, {"br;q=0", false},
      {"gzip, br;q=0.0", false}, {"brotli", false}, {"*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::server::accepts_brotli(c.header), c.br) << c.header;
}
