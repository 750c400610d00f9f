#pragma once
// The JSON of plain rows, written by the service from PostgreSQL's text
// output instead of by json_agg in the database. A list read is the most
// frequent request and PostgreSQL's conversion of every value to JSON cost
// it more than reading and checking the rows did; the service scales out,
// the database does not. The values come out as json_agg writes them:
// numbers and booleans bare, json and jsonb as they are, timestamps in the
// ISO 8601 form with 'T' and a zone of hours and minutes, the rest quoted.
//
// Only the column types `json_native_type` accepts are ever sent this way;
// the statement builder keeps json_agg for every other read.

#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace orv::rest {

// Whether a column of this type (as format_type writes it) is written here
// exactly as json_agg would write it.
bool json_native_type(std::string_view type_name);

// One value, in PostgreSQL's text output (DateStyle ISO), as JSON.
void append_json_value(std::string& out, Oid type, std::string_view text);

// The result's rows as a JSON array of objects keyed by the column names.
std::string rows_json(const PGresult* r);

}  // namespace orv::rest
