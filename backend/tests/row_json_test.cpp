// The JSON the service writes for plain rows must be what json_agg writes:
// clients compare timestamps as text and read numbers as numbers.
#include "rest/row_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace orv::rest;

TEST(RowJson, ValuesAsPostgresWritesThem) {
  struct Case {
    Oid type;
    std::string text, json;
  } cases[] = {
      {16, "t", "true"},
      {16, "f", "false"},
      {23, "-42", "-42"},
      {20, "9007199254740993", "9007199254740993"},
      {1700, "1250.50", "1250.50"},
      {1700, "NaN", "\"NaN\""},
      {701, "-Infinity", "\"-Infinity\""},
      {701, "1e+20", "1e+20"},
      {3802, "{\"a\": [1, \"x\"]}", "{\"a\": [1, \"x\"]}"},
      {114, "[1,2]", "[1,2]"},
      {25, "Say \"hi\"\\\n\tbye\x01", "\"Say \\\"hi\\\"\\\\\\n\\tbye\\u0001\""},
      {25, "Ndizi \xc3\xa9", "\"Ndizi \xc3\xa9\""},
      {2950, "4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40", "\"4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40\""},
      {1082, "2026-12-14", "\"2026-12-14\""},
      {1184, "2026-12-14 18:45:00.123+00", "\"2026-12-14T18:45:00.123+00:00\""},
      {1184, "2026-12-14 18:45:00+05:30", "\"2026-12-14T18:45:00+05:30\""},
      {1184, "1890-01-01 00:00:00+02:27:16", "\"1890-01-01T00:00:00+02:27:16\""},
      {1184, "infinity", "\"infinity\""},
      {1114, "2026-12-14 18:45:00.5", "\"2026-12-14T18:45:00.5\""},
      {1114, "0044-03-15 12:00:00 BC", "\"0044-03-15 12:00:00 BC\""},
  };
  for (auto& c : cases) {
    std::string out;
    append_json_value(out, c.type, c.text);
    EXPECT_EQ(out, c.json) << "type " << c.type << ": " << c.text;
  }
}

TEST(RowJson, EscapesFoundAtEveryPositionOfLongText) {
  // Text is skipped a word at a time; a character that needs escaping must be
  // found wherever it falls in or after a word, and bytes above 0x7f
  // (UTF-8) never count as control characters.
  for (const auto& [ch, escaped] : std::vector<std::pair<char, std::string>>{
           {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}}) {
    for (std::size_t len = 1; len <= 19; ++len) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string text(len, '\xc3'), want = "\"";
        text[at] = ch;
        for (std::size_t k = 0; k < len; ++k) want += k == at ? escaped : std::string(1, '\xc3');
        want += '"';
        std::string out;
        append_json_value(out, 25, text);
        ASSERT_EQ(out, want) << "length " << len << ", escape at " << at;
      }
    }
  }
}

TEST(RowJson, TypesWrittenHereAreKnownOnes) {
  for (const char* t : {"text", "uuid", "numeric(12,2)", "timestamp with time zone", "timestamp(3) with time zone",
                        "character varying(40)", "boolean", "jsonb", "date", "integer"})
    EXPECT_TRUE(json_native_type(t)) << t;
  // Arrays, domains, enums, intervals, composites and anything unknown stay
  // with json_agg.
  for (const char* t : {"text[]", "interval", "money", "public.mood", "inet", "numeric(12", "bytea", ""})
    EXPECT_FALSE(json_native_type(t)) << t;
}
