#pragma once
// The query stage: writes the one parametrised statement that answers a
// plan. Every name it writes was checked by the plan stage against the
// schema cache and is quoted; every value is a parameter.
//
// Each statement returns one row: (body json text, rows in body, total or null).

#include "db/pool.hpp"
#include "rest/plan.hpp"

#include <string>

namespace orv::rest {

struct Statement {
  std::string sql;
  db::Params params;
};

std::string quote_ident(std::string_view name);

Statement build(const Plan& plan);

}  // namespace orv::rest
