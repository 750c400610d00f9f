#pragma once
// The query stage: writes the one parametrised statement that answers a
// plan. Every name it writes was checked by the plan stage against the
// schema cache and is quoted; every value is a parameter.
//
// Each statement returns one row: (body json text, rows in body, total or
// null); a plain read marked `rows` returns its rows instead, and the service
// writes their JSON (rest/row_json.hpp).

#include "db/pool.hpp"
#include "rest/plan.hpp"

#include <string>

namespace orv::rest {

struct Statement {
  std::string sql;
  db::Params params;
  bool rows = false;
  // The bound on the answer's bytes (0: none); statements that build their
  // JSON in the database check it there, `rows` ones in the service.
  std::size_t max_answer = 0;
};

std::string quote_ident(std::string_view name);

Statement build(const Plan& plan);

}  // namespace orv::rest
