#pragma once
// The response stage: the status, body and headers of a REST answer, from
// the typed request and the statement's one row. Knows nothing about the
// database.

#include "error/error.hpp"
#include "http/types.hpp"
#include "rest/plan.hpp"
#include "rest/request.hpp"

#include <optional>
#include <string>

namespace orv::rest {

// The statement's one row: the body as JSON text, the rows in it, and the
// total when a count was asked for.
struct Result {
  std::string body;
  long long rows = 0;
  std::optional<long long> total;
  // An upsert that merges: how many of its rows were new (none: each one
  // updated a stored row, and the dialect answers 200 instead of 201).
  std::optional<long long> inserted;
};

// Whether an Accept for one object is answered: scalars and procedures that
// return nothing always are, rows only when exactly one was found. When not,
// `not_one_row` is the refusal (a write is rolled back first).
bool answers_singular(const ApiRequest& req, CallKind kind, long long rows);
ApiError not_one_row(long long rows);

// A JSON array of rows as CSV: a header line of the first row's keys, then
// one line per row; text is quoted when it holds a comma, quote or line
// break, and nested JSON is written as its JSON text.
std::string csv_of(const std::string& json_text);

// 200 for a whole result, 206 when a known total is larger than the rows
// returned, 416 when the offset lies past the total.
unsigned range_status(long long offset, long long rows, std::optional<long long> total);

http::Response respond(const ApiRequest& req, CallKind kind, Result result);

}  // namespace orv::rest
