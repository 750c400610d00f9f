#pragma once
// Resolves a typed request against the schema cache and builds the one
// parametrised statement that answers it. Every identifier in the output
// comes from the cache; every value is a parameter.
//
// Each statement returns one row: (body json text, rows in body, total or null).

#include "db/pool.hpp"
#include "rest/request.hpp"
#include "schema/cache.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace orv::rest {

struct Statement {
  std::string sql;
  db::Params params;
};

std::string quote_ident(std::string_view name);

class Builder {
public:
  explicit Builder(const schema::Snapshot& snap) : snap_(snap) {}

  Statement read(const std::string& table, const Query& q, bool with_count);
  Statement insert(const std::string& table, const Query& q, const Preferences& prefs,
                   const nlohmann::json& body, bool representation);
  Statement update(const std::string& table, const Query& q, const nlohmann::json& body,
                   bool representation);
  Statement remove(const std::string& table, const Query& q, bool representation);

  // A procedure call; `args` as named JSON values. `kind` tells how to
  // shape the body: set of rows, one row, or a scalar.
  enum class CallKind { rows, row, scalar, scalars, none };
  Statement call(const std::string& name, const nlohmann::json& args, const Query& q,
                 bool with_count, CallKind& kind);

private:
  struct Source {
    const schema::Table* table = nullptr;  // columns to check against
    std::string alias;
    std::string label;  // table name in messages
  };
  std::string param(std::string value);
  std::string next_alias();
  const schema::Column& column(const Source& src, const std::string& name);
  std::string field_sql(const Source& src, const Field& f);
  std::string select_list(const Source& src, const std::vector<SelectItem>& items,
                          const std::string& path, const Query& q);
  std::string embed_sql(const Source& parent, const Embed& e, const std::string& path,
                        const Query& q, std::string* inner_condition);
  std::string conditions_sql(const Source& src, const std::vector<Condition>& conds);
  std::string condition_sql(const Source& src, const Condition& c);
  std::string filter_sql(const Source& src, const Filter& f);
  std::string order_sql(const Source& src, const std::vector<OrderTerm>& order);
  std::string where_of(const Source& src, const Query& q, const std::string& path,
                       const std::string& extra);
  std::string paging_of(const Query& q, const std::string& path);
  std::string shaped(const std::string& from_sql, const Source& src, const Query& q,
                     bool with_count, const std::string& count_from,
                     const std::string& default_order = "");
  const schema::Table& table_of(const std::string& name);

  const schema::Snapshot& snap_;
  db::Params params_;
  int alias_counter_ = 0;
  std::vector<std::unique_ptr<schema::Table>> synthetic_;
};

}  // namespace orv::rest
