#include "rest/row_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orv::rest {

namespace {

// Type ids of the built-in types (pg_type.h); stable across versions.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kJson = 114, kFloat4 = 700, kFloat8 = 701,
              kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kJsonb = 3802;

// Whether any of the eight bytes in `w` is a control character, '"' or '\\'.
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zero_byte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return (below_space | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

// Writes into a string's spare room through its size: callers make room
// for a value's worst case first, so single bytes go in without a check or
// a call each. The string is cut to what was written when the writer ends.
class Out {
public:
  // The room the string has already reserved is used first.
  explicit Out(std::string& s) : s_(s), at_(s.size()) { s_.resize(s_.capacity()); }
  ~Out() { s_.resize(at_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void room(std::size_t n) {
    if (s_.size() - at_ < n) s_.resize(std::max(s_.size() * 2, at_ + n));
  }
  void put(char c) { s_.data()[at_++] = c; }
  void put(const char* d, std::size_t n) {
    std::memcpy(s_.data() + at_, d, n);
    at_ += n;
  }
  void put(std::string_view v) { put(v.data(), v.size()); }

private:
  std::string& s_;
  std::size_t at_;
};

void append_quoted(Out& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.room(s.size() + 2);
  out.put('"');
  std::size_t run = 0;  // start of the stretch that needs no escape
  std::size_t i = 0;
  // Most text needs no escape at all: skip it a word at a time.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (word_needs_escape(w)) break;
  }
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // The stretch, the escape (at most six bytes) and what is left of the
    // text unescaped, with its closing quote.
    out.room(6 + (s.size() - run) + 1);
    out.put(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\"", 2); break;
      case '\\': out.put("\\\\", 2); break;
      case '\b': out.put("\\b", 2); break;
      case '\f': out.put("\\f", 2); break;
      case '\n': out.put("\\n", 2); break;
      case '\r': out.put("\\r", 2); break;
      case '\t': out.put("\\t", 2); break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.put(u, 6);
      }
    }
  }
  out.put(s.data() + run, s.size() - run);
  out.put('"');
}

bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "2026-12-14 18:45:00[.123456]" and what follows it (zone or nothing), or
// npos when the text is not of that shape (infinity, a year before Christ).
std::size_t date_time_end(std::string_view s) {
  if (!(digits(s, 0, 4) && s[4] == '-' && digits(s, 5, 2) && s[7] == '-' && digits(s, 8, 2) && s[10] == ' ' &&
        digits(s, 11, 2) && s[13] == ':' && digits(s, 14, 2) && s[16] == ':' && digits(s, 17, 2)))
    return std::string_view::npos;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  return i;
}

void append_timestamp(Out& out, std::string_view s, bool zoned) {
  std::size_t end = date_time_end(s);
  if (end == std::string_view::npos) return append_quoted(out, s);
  std::string_view zone = s.substr(end);
  // The text output writes a zone as +HH, +HH:MM or +HH:MM:SS; JSON always
  // carries the minutes.
  bool zone_ok = zoned ? (zone.size() >= 3 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
                          (zone.size() == 3 || (zone[3] == ':' && digits(zone, 4, 2) &&
                                                (zone.size() == 6 || (zone.size() == 9 && zone[6] == ':' &&
                                                                      digits(zone, 7, 2))))))
                       : zone.empty();
  if (!zone_ok) return append_quoted(out, s);
  out.room(s.size() + 5);
  out.put('"');
  out.put(s.data(), 10);
  out.put('T');
  out.put(s.data() + 11, end - 11);
  out.put(zone);
  if (zoned && zone.size() == 3) out.put(":00", 3);
  out.put('"');
}

}  // namespace

bool json_native_type(std::string_view t) {
  // numeric(12,2), character varying(40), timestamp(3) with time zone: the
  // modifier does not change how a value is written.
  std::string name(t);
  if (auto open = name.find('('); open != std::string::npos) {
    auto close = name.find(')', open);
    if (close == std::string::npos) return false;
    name.erase(open, close - open + 1);
  }
  static constexpr std::array<std::string_view, 16> names = {
      "text",     "uuid", "boolean", "smallint", "integer", "bigint", "numeric", "real", "double precision",
      "date",     "json", "jsonb",   "timestamp with time zone", "timestamp without time zone",
      "character varying", "character"};
  for (auto n : names)
    if (name == n) return true;
  return false;
}

namespace {

void append_value(Out& out, Oid type, std::string_view text) {
  switch (type) {
    case kBool:
      out.room(5);
      if (text == "t") out.put("true", 4);
      else out.put("false", 5);
      return;
    case kInt2:
    case kInt4:
    case kInt8:
      out.room(text.size());
      out.put(text);
      return;
    case kFloat4:
    case kFloat8:
    case kNumeric:
      // NaN and the infinities are not JSON numbers; json_agg quotes them.
      if (text == "NaN" || text == "Infinity" || text == "-Infinity") return append_quoted(out, text);
      out.room(text.size());
      out.put(text);
      return;
    case kJson:
    case kJsonb:
      out.room(text.size());
      out.put(text);
      return;
    case kTimestamp:
      return append_timestamp(out, text, false);
    case kTimestampTz:
      return append_timestamp(out, text, true);
    default:
      // Text, uuid, dates and the other types json_agg writes as their text.
      return append_quoted(out, text);
  }
}

}  // namespace

void append_json_value(std::string& out, Oid type, std::string_view text) {
  Out w(out);
  append_value(w, type, text);
}

std::string rows_json(const PGresult* r) {
  const int rows = PQntuples(r), cols = PQnfields(r);
  if (rows == 0) return "[]";
  std::string out;
  std::vector<std::string> keys(cols);
  std::vector<Oid> types(cols);
  std::size_t guess = 2;
  for (int c = 0; c < cols; ++c) {
    std::string quoted;
    {
      Out k(quoted);
      append_quoted(k, PQfname(r, c));
    }
    keys[c] = (c ? "," : "") + quoted + ':';
    types[c] = PQftype(r, c);
    guess += keys[c].size() + 4;
  }
  for (int c = 0; c < cols; ++c) guess += static_cast<std::size_t>(PQgetlength(r, 0, c)) + 2;
  out.reserve(guess * static_cast<std::size_t>(rows) + 2);
  {
    Out w(out);
    w.room(1);
    w.put('[');
    for (int i = 0; i < rows; ++i) {
      w.room(2);
      if (i) w.put(',');
      w.put('{');
      for (int c = 0; c < cols; ++c) {
        w.room(keys[c].size() + 4);
        w.put(keys[c]);
        // Only an empty value can be a null; most values are not, and asking
        // for each cell costs a call into libpq.
        int len = PQgetlength(r, i, c);
        if (len == 0 && PQgetisnull(r, i, c)) w.put("null", 4);
        else append_value(w, types[c], std::string_view(PQgetvalue(r, i, c), static_cast<std::size_t>(len)));
      }
      w.room(2);
      w.put('}');
    }
    w.room(1);
    w.put(']');
  }
  return out;
}

}  // namespace orv::rest
