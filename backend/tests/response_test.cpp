// The response stage: status, body and Content-Range from the typed request
// and the statement's row, for every kind of request.
#include "error/error.hpp"
#include "rest/response.hpp"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::rest;

namespace {

// Checks how a typed request, a call kind and a statement's result become status, body and
// Content-Range, by calling the response functions directly on hand-made values. The helper here
// builds the requests; each row of the big table pairs one with a result made of JSON text, a row
// count and an optional total. The later tests take smaller pieces by themselves: the one-object
// rule and its error, the CSV writer, and the choice between 200, 206 and 416.
ApiRequest request(Action action, bool mutation, bool representation = true, bool singular = false,
                   long long range_start = 0) {
  ApiRequest r;
  r.action = action;
  r.mutation = mutation;
  r.representation = representation;
  r.singular = singular;
  r.range_start = range_start;
  return r;
}

}  // namespace

TEST(Response, StatusBodyAndRange) {
  struct Case {
    const char* what;
    ApiRequest req;
    CallKind kind;
    Result result;
    unsigned status;
    std::string body;
    // For reads this is first-last/total, where last is offset + rows - 1: offset 10 with one row
    // of 57 gives 10-10/57. A star stands for an unknown total, or for the span when there are no
    // rows. Inserts, updates and deletes put the star first and the affected rows after the slash.
    std::string range;
  } cases[] = {
      {"read", request(Action::read, false), CallKind::rows, {"[{\"a\":1},{\"a\":2}]", 2, std::nullopt}, 200,
       "[{\"a\":1},{\"a\":2}]", "0-1/*"},
      // A counted read that returns part of the total is partial content.
      {"read from an offset with a count", request(Action::read, false, true, false, 10), CallKind::rows,
       {"[{\"a\":1}]", 1, 57}, 206, "[{\"a\":1}]", "10-10/57"},
      {"whole counted read", request(Action::read, false), CallKind::rows, {"[{\"a\":1}]", 1, 1}, 200,
       "[{\"a\":1}]", "0-0/1"},
      {"empty read", request(Action::read, false), CallKind::rows, {"[]", 0, 0}, 200, "[]", "*/0"},
      {"one object", request(Action::read, false, true, true), CallKind::rows, {"[{\"a\":1}]", 1, std::nullopt},
       200, "{\"a\":1}", "0-0/*"},
      {"insert read back", request(Action::insert, true), CallKind::rows, {"[{\"a\":1}]", 1, std::nullopt}, 201,
       "[{\"a\":1}]", "*/1"},
      {"minimal insert", request(Action::insert, true, false), CallKind::rows, {"", 3, std::nullopt}, 201, "",
       "*/3"},
      {"minimal update", request(Action::update, true, false), CallKind::rows, {"", 2, std::nullopt}, 204, "",
       "*/2"},
      {"delete read back", request(Action::remove, true), CallKind::rows, {"[{\"a\":1}]", 1, std::nullopt}, 200,
       "[{\"a\":1}]", "*/1"},
      {"call returning a row", request(Action::call, true), CallKind::row, {"[{\"a\":1}]", 1, std::nullopt}, 200,
       "{\"a\":1}", "0-0/*"},
      {"call returning no row", request(Action::call, false), CallKind::row, {"[]", 0, std::nullopt}, 200, "null",
       "*/*"},
      {"call returning a scalar", request(Action::call, false), CallKind::scalar, {"3", 1, std::nullopt}, 200, "3",
       "0-0/*"},
      {"call returning nothing", request(Action::call, true), CallKind::none, {"", 1, std::nullopt}, 204, "",
       "0-0/*"},
  };
  for (auto& c : cases) {
    auto res = respond(c.req, c.kind, c.result);
    EXPECT_EQ(res.result_int(), c.status) << c.what;
    EXPECT_EQ(res.body(), c.body) << c.what;
    // Beast yields an empty string for an absent header, so a missing Content-Range fails the
    // comparison instead of crashing.
    EXPECT_EQ(std::string(res[http::bhttp::field::content_range]), c.range) << c.what;
    // A 204 has no body, so no body type either.
    EXPECT_EQ(res.count(http::bhttp::field::content_type) == 0, c.status == 204) << c.what;
  }
}

TEST(Response, OneObjectNeedsExactlyOneRow) {
  auto singular = request(Action::read, false, true, true);
  EXPECT_TRUE(answers_singular(singular, CallKind::rows, 1));
  EXPECT_FALSE(answers_singular(singular, CallKind::rows, 0));
  EXPECT_FALSE(answers_singular(singular, CallKind::rows, 2));
  // Scalar and empty calls pass with zero rows, because the one-row rule applies to row results.
  EXPECT_TRUE(answers_singular(singular, CallKind::scalar, 0));
  EXPECT_TRUE(answers_singular(singular, CallKind::none, 0));
  EXPECT_TRUE(answers_singular(request(Action::read, false), CallKind::rows, 5));
  auto e = not_one_row(2);
  EXPECT_EQ(e.status, 406);
  EXPECT_EQ(e.code, "PGRST116");
  EXPECT_EQ(e.details, "The result contains 2 rows");
}

// CSV keeps the select list's column order, quotes what needs it and
// writes nested JSON as its text.
TEST(Response, CsvOfRows) {
  // Null becomes an empty field, and a comma, quote or line break puts the field in quotes with
  // inner quotes doubled.
  EXPECT_EQ(csv_of(R"([{"name":"Apple","qty":5,"note":null},{"name":"Dates, \"dried\"","qty":30,"note":"a\nb"}])"),
            "name,qty,note\nApple,5,\n\"Dates, \"\"dried\"\"\",30,\"a\nb\"");
  // The key z comes before a to prove that the header follows the text, not a sorted parse.
  EXPECT_EQ(csv_of(R"([{"z":1,"a":{"k":[1,2]}}])"), "z,a\n1,\"{\"\"k\"\":[1,2]}\"");
  EXPECT_EQ(csv_of("[]"), "");
}

TEST(Response, RangeStatus) {
  struct Case {
    // With a total of 5, offset 3 plus 2 rows reaches the end but skipped the start, so it is 206;
    // offset 5 is still accepted and 6 is past the end.
    long long offset, rows;
    std::optional<long long> total;
    unsigned status;
  } cases[] = {
      {0, 5, std::nullopt, 200},  // no count: nothing known about the rest
      {0, 5, 5, 200}, {0, 2, 5, 206}, {3, 2, 5, 206}, {5, 0, 5, 206}, {6, 0, 5, 416}, {0, 0, 0, 200},
  };
  for (auto& c : cases)
    EXPECT_EQ(range_status(c.offset, c.rows, c.total), c.status) << c.offset << "+" << c.rows;
}
