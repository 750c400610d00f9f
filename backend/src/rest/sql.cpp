#include "rest/sql.hpp"

#include "error/error.hpp"
#include "rest/row_json.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace orv::rest {

using nlohmann::json;

namespace {

std::string literal(std::string_view s) {
  // Only ever used for names that come from the catalogue.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out + "'";
}

// The schema part of a name: public as it always was, any other exposed
// schema quoted.
std::string schema_prefix(const std::string& schema) {
  return schema == "public" ? "public." : quote_ident(schema) + ".";
}

std::string qualified(const schema::Table& t) { return schema_prefix(t.schema) + quote_ident(t.name); }

// A PostgreSQL array literal of text elements, each quoted.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('"');
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out + "}";
}

std::string like_pattern(std::string v) {
  std::replace(v.begin(), v.end(), '*', '%');
  return v;
}

// The text a JSON argument is sent as, for a parameter cast to `type`.
std::optional<std::string> arg_text(const json& v, const std::string& type) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  bool is_array_type = type.size() > 2 && type.substr(type.size() - 2) == "[]";
  if (v.is_array() && is_array_type) {
    std::vector<std::string> items;
    for (auto& e : v) items.push_back(e.is_string() ? e.get<std::string>() : e.dump());
    return array_literal(items);
  }
  return v.dump();
}

class Builder {
public:
  explicit Builder(const Plan& plan) : plan_(plan) {}

  // The answer's JSON text, refused by the database once it is longer than
  // the plan allows: the service never receives (nor holds) more.
  std::string bounded(const std::string& body) const {
    if (plan_.max_answer == 0) return body;
    return "orv.bounded_answer(" + body + ", " + std::to_string(plan_.max_answer) + ")";
  }

  Statement build() {
    std::string sql;
    switch (plan_.action) {
      case Action::read: sql = read(); break;
      case Action::insert: sql = insert(); break;
      case Action::update: sql = update(); break;
      case Action::remove: sql = remove(); break;
      case Action::call: sql = call(); break;
    }
    return {std::move(sql), std::move(params_), rows_};
  }

private:
  struct Source {
    const schema::Table* table = nullptr;
    std::string alias;
  };

  std::string read();
  bool plain_rows(const Source& src, const Query& q) const;
  std::string insert();
  std::string update();
  std::string remove();
  std::string call();

  std::string param(std::string value) {
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
  }
  std::string next_alias() { return "t" + std::to_string(alias_counter_++); }
  std::string field_sql(const Source& src, const Field& f);
  std::string select_list(const Source& src, const std::vector<SelectItem>& items, const std::string& path,
                          const Query& q);
  std::vector<std::pair<std::string, std::string>> item_exprs(const Source& src, const std::vector<SelectItem>& items,
                                                              const std::string& path, const Query& q);
  std::size_t outputs(const schema::Table& t, const std::vector<SelectItem>& items);
  std::string group_by(const schema::Table& t, const std::vector<SelectItem>& items);
  std::string embed_sql(const Source& parent, const Embed& e, const std::string& path, const Query& q,
                        std::string* inner_condition);
  std::string conditions_sql(const Source& src, const std::vector<Condition>& conds);
  std::string condition_sql(const Source& src, const Condition& c);
  std::string filter_sql(const Source& src, const Filter& f);
  std::string order_sql(const Source& src, const std::vector<OrderTerm>& order);
  std::string where_of(const Source& src, const Query& q, const std::string& path, const std::string& extra);
  std::string paging_of(const Query& q, const std::string& path);
  std::string shaped(const std::string& from_sql, const Source& src, const Query& q, bool with_count,
                     const std::string& default_order = "");
  std::string answer_of(const std::string& dml, const Source& src);
  std::string replay_match(const std::string& stored, const std::string& target);

  const Plan& plan_;
  db::Params params_;
  bool rows_ = false;
  int alias_counter_ = 0;
};

std::string Builder::field_sql(const Source& src, const Field& f) {
  // The plan checked every column; one it did not is a fault of ours.
  std::string sql;
  if (src.table->column(f.name)) {
    sql = quote_ident(src.alias) + "." + quote_ident(f.name);
  } else if (auto it = plan_.computed.find({src.table, f.name}); it != plan_.computed.end()) {
    // A computed field: its function applied to the row.
    sql = schema_prefix(it->second->schema) + quote_ident(it->second->name) + "(" + quote_ident(src.alias) + ")";
  } else {
    throw std::logic_error("column " + src.table->name + "." + f.name + " was not planned");
  }
  for (auto& [text_arrow, key] : f.path) {
    bool index = !key.empty() && key.size() < 9 && key.find_first_not_of("0123456789") == std::string::npos;
    sql = "(" + sql + (text_arrow ? "->>" : "->") + param(key) + (index ? "::int" : "::text") + ")";
  }
  return sql;
}

std::string Builder::embed_sql(const Source& parent, const Embed& e, const std::string& path, const Query& q,
                               std::string* inner_condition) {
  const Relation& rel = plan_.relation(e);
  auto source = [&](const std::string& alias) {
    Source s{rel.target, alias};
    std::string join;
    if (rel.junction) {
      // Target rows paired with the parent by a row of the join table.
      std::string j = next_alias();
      join = "exists (select 1 from " + qualified(*rel.junction) + " as " + quote_ident(j) + " where ";
      for (std::size_t i = 0; i < rel.fk->columns.size(); ++i)
        join += (i ? " and " : "") + quote_ident(j) + "." + quote_ident(rel.fk->columns[i]) + " = " +
                quote_ident(parent.alias) + "." + quote_ident(rel.fk->ref_columns[i]);
      for (std::size_t i = 0; i < rel.far_fk->columns.size(); ++i)
        join += " and " + quote_ident(j) + "." + quote_ident(rel.far_fk->columns[i]) + " = " + quote_ident(alias) +
                "." + quote_ident(rel.far_fk->ref_columns[i]);
      return std::make_pair(s, join + ")");
    }
    for (std::size_t i = 0; i < rel.fk->columns.size(); ++i) {
      if (i) join += " and ";
      if (rel.to_one)
        join += quote_ident(alias) + "." + quote_ident(rel.fk->ref_columns[i]) + " = " +
                quote_ident(parent.alias) + "." + quote_ident(rel.fk->columns[i]);
      else
        join += quote_ident(alias) + "." + quote_ident(rel.fk->columns[i]) + " = " + quote_ident(parent.alias) +
                "." + quote_ident(rel.fk->ref_columns[i]);
    }
    return std::make_pair(s, join);
  };

  std::string sql;
  // An empty embedding answers nothing: only the !inner condition below is
  // written (its filters' parameters must not appear twice, once unused).
  if (!e.empty) {
    auto [src, join] = source(next_alias());
    std::string where = where_of(src, q, path, join);
    std::string from = qualified(*rel.target) + " as " + quote_ident(src.alias);
    if (e.spread) {
      // Each column on its own, from the one related row.
      std::vector<std::string> parts;
      for (auto& [expr, name] : item_exprs(src, e.select, path, q))
        parts.push_back("(select " + expr + " from " + from + " where " + where + " limit 1) as " + quote_ident(name));
      for (std::size_t i = 0; i < parts.size(); ++i) sql += (i ? ", " : "") + parts[i];
    } else if (rel.single()) {
      std::string list = select_list(src, e.select, path, q);
      sql = "(select row_to_json(_e) from (select " + list + " from " + from + " where " + where + " limit 1) _e)";
    } else {
      std::string list = select_list(src, e.select, path, q);
      std::string order;
      if (auto it = q.scopes.find(path); it != q.scopes.end()) order = order_sql(src, it->second.order);
      sql = "coalesce((select json_agg(_e) from (select " + list + " from " + from + " where " + where +
            group_by(*rel.target, e.select) + order + paging_of(q, path) + ") _e), '[]'::json)";
    }
  }
  if (e.inner && inner_condition) {
    auto [isrc, ijoin] = source(next_alias());
    *inner_condition = "exists (select 1 from " + qualified(*rel.target) + " as " +
                       quote_ident(isrc.alias) + " where " + where_of(isrc, q, path, ijoin) + ")";
  }
  return sql;
}

// Each item of a select list as its SQL expression and its key in the
// answer. An empty embedding has none; a spread one has a key per column.
std::vector<std::pair<std::string, std::string>> Builder::item_exprs(const Source& src,
                                                                     const std::vector<SelectItem>& items,
                                                                     const std::string& path, const Query& q) {
  std::vector<std::pair<std::string, std::string>> out;
  auto star = [&] {
    for (auto& c : src.table->columns) out.emplace_back(quote_ident(src.alias) + "." + quote_ident(c.name), c.name);
  };
  if (items.empty()) star();
  for (auto& it : items) {
    if (it.star) {
      star();
    } else if (it.embed) {
      if (it.embed->empty || it.embed->spread) continue;
      std::string sub = path.empty() ? it.embed->alias : path + "." + it.embed->alias;
      out.emplace_back(embed_sql(src, *it.embed, sub, q, nullptr), it.embed->alias);
    } else {
      // The parser already refuses unknown type names; a SelectItem built
      // any other way is checked again before its text reaches SQL.
      auto cast = [](const std::string& expr, const std::string& name) {
        if (name.empty()) return expr;
        auto type = known_cast(name);
        if (!type) throw ApiError("PGRST100", "Invalid cast: only known type names are allowed", name);
        return "(" + expr + ")::" + *type;
      };
      std::string expr;
      if (!it.aggregate.empty()) {
        static const std::set<std::string> kAggregates = {"count", "sum", "avg", "min", "max"};
        if (!kAggregates.count(it.aggregate)) throw std::logic_error("unknown aggregate " + it.aggregate);
        std::string arg = it.field.name.empty() ? "*" : cast(field_sql(src, it.field), it.field_cast);
        expr = cast(it.aggregate + "(" + arg + ")", it.cast);
      } else {
        expr = cast(field_sql(src, it.field), it.cast);
      }
      out.emplace_back(expr, it.alias.empty() ? it.field.name : it.alias);
    }
  }
  return out;
}

// How many columns a select list gives, in the order select_list writes
// them.
std::size_t Builder::outputs(const schema::Table& t, const std::vector<SelectItem>& items) {
  if (items.empty()) return t.columns.size();
  std::size_t n = 0;
  for (auto& it : items) {
    if (it.star) n += t.columns.size();
    else if (!it.embed) n += 1;
    else if (it.embed->spread) n += outputs(*plan_.relation(*it.embed).target, it.embed->select);
    else if (!it.embed->empty) n += 1;
  }
  return n;
}

// With an aggregate in the list, its other columns group the rows. They are
// named by position: a column's expression may hold parameters, which
// would not match a second rendering of it.
std::string Builder::group_by(const schema::Table& t, const std::vector<SelectItem>& items) {
  bool any = std::any_of(items.begin(), items.end(), [](auto& it) { return !it.aggregate.empty(); });
  if (!any) return "";
  std::string out;
  std::size_t pos = 0;
  for (auto& it : items) {
    std::size_t n = outputs(t, {it});
    if (it.aggregate.empty())
      for (std::size_t k = 1; k <= n; ++k) out += (out.empty() ? " group by " : ", ") + std::to_string(pos + k);
    pos += n;
  }
  return out;
}

std::string Builder::select_list(const Source& src, const std::vector<SelectItem>& items, const std::string& path,
                                 const Query& q) {
  std::vector<std::string> parts;
  auto add = [&](const std::vector<SelectItem>& some) {
    for (auto& [expr, name] : item_exprs(src, some, path, q)) parts.push_back(expr + " as " + quote_ident(name));
  };
  if (items.empty()) add(items);
  for (auto& it : items) {
    if (it.embed && it.embed->spread) {
      // A spread embedding's columns stand where it stands.
      std::string sub = path.empty() ? it.embed->alias : path + "." + it.embed->alias;
      parts.push_back(embed_sql(src, *it.embed, sub, q, nullptr));
    } else {
      add({it});
    }
  }
  if (parts.empty()) return "null as \"\"";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::string Builder::filter_sql(const Source& src, const Filter& f) {
  std::string e = field_sql(src, f.field);
  const std::string& op = f.op;
  std::string sql;
  static const std::map<std::string, std::string> simple = {
      {"eq", "="},   {"neq", "<>"}, {"gt", ">"},    {"gte", ">="},  {"lt", "<"},  {"lte", "<="},
      {"cs", "@>"},  {"cd", "<@"},  {"ov", "&&"},   {"sl", "<<"},   {"sr", ">>"}, {"nxr", "&<"},
      {"nxl", "&>"}, {"adj", "-|-"}, {"match", "~"}, {"imatch", "~*"}};
  if (f.modifier == "any" || f.modifier == "all") {
    std::string sqlop = op == "like" ? "like" : op == "ilike" ? "ilike" : simple.at(op);
    std::vector<std::string> items = f.list;
    if (op == "like" || op == "ilike")
      for (auto& i : items) i = like_pattern(i);
    bool textual = op == "like" || op == "ilike" || op == "match" || op == "imatch";
    sql = (textual ? e + "::text " : e + " ") + sqlop + " " + f.modifier + "(" + param(array_literal(items)) +
          (textual ? "::text[])" : ")");
  } else if (op == "in") {
    sql = e + " = any(" + param(array_literal(f.list)) + ")";
  } else if (op == "is") {
    if (f.value == "null") sql = e + " is null";
    else if (f.value == "not_null") sql = e + " is not null";
    else if (f.value == "true") sql = e + " is true";
    else if (f.value == "false") sql = e + " is false";
    else sql = e + " is unknown";
  } else if (op == "isdistinct") {
    sql = e + " is distinct from " + param(f.value);
  } else if (op == "like" || op == "ilike") {
    sql = e + "::text " + op + " " + param(like_pattern(f.value));
  } else if (op == "fts" || op == "plfts" || op == "phfts" || op == "wfts") {
    std::string fn = op == "fts" ? "to_tsquery" : op == "plfts" ? "plainto_tsquery"
                   : op == "phfts" ? "phraseto_tsquery" : "websearch_to_tsquery";
    std::string cfg = f.modifier.empty() ? "" : param(f.modifier) + "::regconfig, ";
    sql = e + " @@ " + fn + "(" + cfg + param(f.value) + ")";
  } else if (op == "match" || op == "imatch") {
    sql = e + "::text " + simple.at(op) + " " + param(f.value);
  } else {
    sql = e + " " + simple.at(op) + " " + param(f.value);
  }
  return f.negate ? "not (" + sql + ")" : sql;
}

std::string Builder::condition_sql(const Source& src, const Condition& c) {
  if (auto* f = std::get_if<Filter>(&c)) return filter_sql(src, *f);
  auto& l = *std::get<std::shared_ptr<Logic>>(c);
  std::string out;
  for (std::size_t i = 0; i < l.items.size(); ++i)
    out += (i ? (l.is_or ? " or " : " and ") : "") + condition_sql(src, l.items[i]);
  if (out.empty()) out = l.is_or ? "false" : "true";
  out = "(" + out + ")";
  return l.negate ? "not " + out : out;
}

std::string Builder::conditions_sql(const Source& src, const std::vector<Condition>& conds) {
  std::string out;
  for (std::size_t i = 0; i < conds.size(); ++i) out += (i ? " and " : "") + condition_sql(src, conds[i]);
  return out;
}

std::string Builder::order_sql(const Source& src, const std::vector<OrderTerm>& order) {
  if (order.empty()) return "";
  std::string out = " order by ";
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& t = order[i];
    out += (i ? ", " : "") + field_sql(src, t.field) + (t.desc ? " desc" : " asc");
    if (t.nulls_first) out += *t.nulls_first ? " nulls first" : " nulls last";
  }
  return out;
}

std::string Builder::paging_of(const Query& q, const std::string& path) {
  auto it = q.scopes.find(path);
  if (it == q.scopes.end()) return "";
  // Written into the text, not sent as parameters: equal pages then share
  // one prepared statement whose plan PostgreSQL keeps, where a parameter
  // made it plan every request again. Both are integers already (the parser
  // and the Range header reader produce nothing else); a negative one from
  // a reversed Range keeps the database's own refusal.
  auto number = [](long long v) { return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v); };
  std::string out;
  if (it->second.limit) out += " limit " + number(*it->second.limit);
  if (it->second.offset) out += " offset " + number(*it->second.offset);
  return out;
}

std::string Builder::where_of(const Source& src, const Query& q, const std::string& path, const std::string& extra) {
  std::vector<std::string> parts;
  if (!extra.empty()) parts.push_back(extra);
  if (auto it = q.scopes.find(path); it != q.scopes.end() && !it->second.conditions.empty())
    parts.push_back(conditions_sql(src, it->second.conditions));
  if (parts.empty()) return "true";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " and " : "") + parts[i];
  return out;
}

// The read shape shared by tables, mutations and procedures: the rows of
// `from_sql` (aliased as src.alias), filtered, ordered and paged, as a JSON
// array, with their number and optionally the total before paging.
std::string Builder::shaped(const std::string& from_sql, const Source& src, const Query& q, bool with_count,
                            const std::string& default_order) {
  const std::vector<SelectItem>& items = q.select;
  // Inner embeddings at the root add conditions on the root rows.
  std::vector<std::string> inner;
  std::string list;
  {
    std::vector<std::string> parts;
    auto star = [&] {
      for (auto& c : src.table->columns) parts.push_back(quote_ident(src.alias) + "." + quote_ident(c.name));
    };
    if (items.empty()) star();
    for (auto& it : items) {
      if (it.embed) {
        std::string cond;
        std::string sql = embed_sql(src, *it.embed, it.embed->alias, q, &cond);
        // An empty embedding answers nothing; a spread one brings its own keys.
        if (it.embed->spread) parts.push_back(sql);
        else if (!it.embed->empty) parts.push_back(sql + " as " + quote_ident(it.embed->alias));
        if (!cond.empty()) inner.push_back(cond);
      } else {
        std::vector<SelectItem> one{it};
        parts.push_back(select_list(src, one, "", q));
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) list += (i ? ", " : "") + parts[i];
    if (list.empty()) list = "null as \"\"";
  }
  std::string extra;
  for (auto& c : inner) extra += (extra.empty() ? "" : " and ") + c;
  std::string where = where_of(src, q, "", extra);
  std::string order;
  if (auto it = q.scopes.find(""); it != q.scopes.end()) order = order_sql(src, it->second.order);
  if (order.empty() && !default_order.empty()) order = " order by " + default_order;
  std::string sql = "with _src as (select " + list + " from " + from_sql + " where " + where +
                    group_by(*src.table, items) + order + paging_of(q, "") +
                    ") select " + bounded("coalesce(json_agg(_src), '[]'::json)::text") + ", count(*)::bigint, ";
  if (with_count)
    sql += "(select count(*) from " + from_sql + " where " + where + ")::bigint";
  else
    sql += "null::bigint";
  return sql + " from _src";
}

// A read of plain columns, each of a type whose JSON the service writes as
// json_agg would, with no total asked for: the most frequent request, and
// the one where building the JSON cost PostgreSQL more than finding and
// checking the rows.
bool Builder::plain_rows(const Source& src, const Query& q) const {
  if (plan_.with_count) return false;
  auto native = [&](const std::string& name) {
    const schema::Column* c = src.table->column(name);
    return c && json_native_type(c->type);
  };
  auto all_native = [&] {
    for (auto& c : src.table->columns)
      if (!json_native_type(c.type)) return false;
    return true;
  };
  if (q.select.empty()) return all_native();
  for (auto& it : q.select) {
    if (it.star) {
      if (!all_native()) return false;
    } else if (it.embed || !it.aggregate.empty() || !it.cast.empty() || !it.field_cast.empty() ||
               !it.field.path.empty() || !native(it.field.name)) {
      return false;
    }
  }
  return true;
}

std::string Builder::read() {
  const auto& t = *plan_.table;
  const Query& q = plan_.query;
  Source src{&t, next_alias()};
  std::string from = qualified(t) + " as " + quote_ident(src.alias);
  if (!plain_rows(src, q)) return shaped(from, src, q, plan_.with_count);
  rows_ = true;
  std::string order;
  if (auto it = q.scopes.find(""); it != q.scopes.end()) order = order_sql(src, it->second.order);
  return "select " + select_list(src, q.select, "", q) + " from " + from + " where " + where_of(src, q, "", "") +
         order + paging_of(q, "");
}

std::string Builder::insert() {
  const auto& t = *plan_.table;
  const Query& q = plan_.query;
  const auto& cols = plan_.columns;
  Source src{&t, next_alias()};
  std::string target = qualified(t);

  // The posted rows with their position, so answers keep the input order.
  std::string input = "_in as (select _j, _o from jsonb_array_elements(" + param(plan_.payload.dump()) +
                      "::jsonb) with ordinality as _e(_j, _o))";
  auto key_of = [&](const std::string& k) {
    return "(jsonb_populate_record(null::" + target + ", _in._j))." + quote_ident(k);
  };
  auto key_match = [&](const std::string& alias) {
    std::string out;
    for (std::size_t i = 0; i < t.primary_key.size(); ++i)
      out += (i ? " and " : "") + alias + "." + quote_ident(t.primary_key[i]) + " = " + key_of(t.primary_key[i]);
    return out;
  };

  std::string dml;
  if (cols.empty()) {
    // Every row takes its defaults.
    dml = "insert into " + target + " as " + quote_ident(src.alias) + " select from _in";
  } else {
    std::string collist, values;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      collist += (i ? ", " : "") + quote_ident(cols[i]);
      const auto* c = t.column(cols[i]);
      std::string value = "(jsonb_populate_record(null::" + target + ", _in._j))." + quote_ident(cols[i]);
      if (plan_.prefs.missing_default && !plan_.same_keys) {
        std::string def = c->default_expr.empty() ? "null" : "(" + c->default_expr + ")";
        if (c->identity)
          def = "nextval(pg_get_serial_sequence(" + literal(qualified(t)) + ", " +
                literal(c->name) + "))";
        value = "case when _in._j ? " + literal(c->name) + " then " + value + " else " + def + " end";
      }
      values += (i ? ", " : "") + value;
    }
    dml = "insert into " + target + " as " + quote_ident(src.alias) + " (" + collist + ") select " + values +
          " from _in";
  }
  // Repeats are recognised by reading the stored row under the caller's
  // rights. Only an exact replay (every posted column equal to the stored
  // value) is skipped here and answered below with the stored row. A row
  // that differs, or one the caller cannot see, is inserted again and fails
  // with the database's own unique violation: the caller is never told a
  // write succeeded that did not happen, nothing about a hidden row is
  // disclosed, and nothing of the request is written.
  if (plan_.answers_repeats)
    dml += " where not exists (select from " + target + " as _s where " + key_match("_s") + " and " +
           replay_match("_s", target) + ")";
  dml += " order by _in._o";
  if (!plan_.prefs.resolution.empty()) {
    std::string keylist;
    for (std::size_t i = 0; i < plan_.conflict_keys.size(); ++i)
      keylist += (i ? ", " : "") + quote_ident(plan_.conflict_keys[i]);
    if (plan_.prefs.resolution == "ignore-duplicates" || cols.empty()) {
      dml += " on conflict (" + keylist + ") do nothing";
    } else {
      std::string set;
      for (std::size_t i = 0; i < cols.size(); ++i)
        set += (i ? ", " : "") + quote_ident(cols[i]) + " = excluded." + quote_ident(cols[i]);
      dml += " on conflict (" + keylist + ") do update set " + set;
    }
  }
  // A merging upsert also says how many of its rows were new (a row a
  // statement inserted has no xmax yet): all updated is 200, not 201.
  const bool merging = plan_.prefs.resolution == "merge-duplicates" && !cols.empty() && !plan_.answers_repeats;
  const std::string inserted = merging ? " (xmax = 0) as _orv_new" : "";
  if (!plan_.representation) {
    // Nothing is read back: RETURNING is subject to the table's read rights
    // and policies, which a caller who may only add rows does not pass (so
    // a quiet upsert is not told apart either, and answers 201).
    dml += " returning 1";
    return "with " + input + ", _m as (" + dml + ") select ''::text, count(*)::bigint, null::bigint from _m";
  }
  dml += " returning " + quote_ident(src.alias) + ".*" + (merging ? "," + inserted : "");
  if (plan_.answers_repeats) {
    // Each posted row in input order: the new row, or the stored one it
    // repeats (the statement's snapshot holds only rows stored before it).
    std::string rows_sql = "_r as (select _in._o as _ord, _m.* from _in join _m on " + key_match("_m") +
                           " union all select _in._o, _s.* from _in join " + target + " as _s on " +
                           key_match("_s") + ")";
    std::string shaped_sql =
        shaped("_r as " + quote_ident(src.alias), src, q, false, quote_ident(src.alias) + "._ord");
    return "with " + input + ", _m as (" + dml + "), " + rows_sql + ", " + shaped_sql.substr(5);
  }
  std::string shaped_sql = shaped("_m as " + quote_ident(src.alias), src, q, false);
  if (merging) {
    const std::string tail = " from _src";
    shaped_sql = shaped_sql.substr(0, shaped_sql.size() - tail.size()) +
                 ", (select count(*) from _m where _m._orv_new)::bigint" + tail;
  }
  return "with " + input + ", _m as (" + dml + "), " + shaped_sql.substr(5);
}

// Whether the stored row `stored` holds every column the posted row _in._j
// names, with the same value once read as the column's type. Values are
// compared as jsonb so that types without an equality operator (json,
// point, ...) compare too, and 1.50 equals 1.5 as it does in the column.
std::string Builder::replay_match(const std::string& stored, const std::string& target) {
  std::string out = "true";
  for (auto& c : plan_.columns) {
    std::string posted = "(jsonb_populate_record(null::" + target + ", _in._j))." + quote_ident(c);
    out += " and (not _in._j ? " + literal(c) + " or to_jsonb(" + stored + "." + quote_ident(c) +
           ") is not distinct from to_jsonb(" + posted + "))";
  }
  return out;
}

// A mutation's answer: the changed rows through the select list and order
// (the filters chose them already, paging does not apply), or only their
// number.
std::string Builder::answer_of(const std::string& dml, const Source& src) {
  if (!plan_.representation)
    return "with _m as (" + dml + ") select ''::text, count(*)::bigint, null::bigint from _m";
  Query rep = plan_.query;
  rep.scopes[""].conditions.clear();
  rep.scopes[""].limit.reset();
  rep.scopes[""].offset.reset();
  std::string shaped_sql = shaped("_m as " + quote_ident(src.alias), src, rep, false);
  return "with _m as (" + dml + "), " + shaped_sql.substr(5);
}

std::string Builder::update() {
  const auto& t = *plan_.table;
  Source src{&t, next_alias()};
  std::string target = qualified(t);
  const auto& cols = plan_.columns;
  std::string where = where_of(src, plan_.query, "", "");
  std::string dml;
  if (cols.empty()) {
    // Nothing to change: answer with the rows the filters name.
    dml = "select " + quote_ident(src.alias) + ".* from " + target + " as " + quote_ident(src.alias) + " where " +
          where;
  } else {
    std::string set;
    for (std::size_t i = 0; i < cols.size(); ++i)
      set += (i ? ", " : "") + quote_ident(cols[i]) + " = _j." + quote_ident(cols[i]);
    dml = "update " + target + " as " + quote_ident(src.alias) + " set " + set + " from jsonb_populate_record(null::" +
          target + ", " + param(plan_.payload.dump()) + "::jsonb) _j where " + where + " returning " +
          quote_ident(src.alias) + ".*";
  }
  return answer_of(dml, src);
}

std::string Builder::remove() {
  const auto& t = *plan_.table;
  Source src{&t, next_alias()};
  std::string target = qualified(t);
  std::string dml = "delete from " + target + " as " + quote_ident(src.alias) + " where " +
                    where_of(src, plan_.query, "", "") + " returning " + quote_ident(src.alias) + ".*";
  return answer_of(dml, src);
}

std::string Builder::call() {
  const auto& fn = *plan_.function;
  const json& args = plan_.payload;
  const Query& q = plan_.query;
  std::string call = schema_prefix(fn.schema) + quote_ident(fn.name) + "(";
  bool first = true;
  for (auto& a : fn.args) {
    if (!args.contains(a.name)) continue;
    params_.push_back(arg_text(args[a.name], a.type));
    call += (first ? "" : ", ") + quote_ident(a.name) + " := $" + std::to_string(params_.size()) + "::" + a.type;
    first = false;
  }
  call += ")";
  switch (plan_.kind) {
    case CallKind::none:
      return "with _v as (select " + call + ") select null::text, (select count(*) from _v)::bigint, null::bigint";
    case CallKind::scalar:
      // One value is one row: a count asked for is 1, as the dialect says.
      return "select " + bounded("to_json(" + call + ")::text") + ", 1::bigint, " +
             (plan_.with_count ? "1::bigint" : "null::bigint");
    case CallKind::rows:
    case CallKind::row: {
      Source src{plan_.table, next_alias()};
      return shaped(call + " as " + quote_ident(src.alias), src, q, plan_.with_count);
    }
    case CallKind::scalars:
      break;
  }
  Source src{plan_.table, next_alias()};
  std::string where = where_of(src, q, "", "");
  std::string order;
  if (auto it = q.scopes.find(""); it != q.scopes.end()) order = order_sql(src, it->second.order);
  std::string from = call + " as " + quote_ident(src.alias) + "(" + quote_ident(fn.name) + ")";
  return "with _src as (select " + quote_ident(src.alias) + "." + quote_ident(fn.name) + " as v from " + from +
         " where " + where + order + paging_of(q, "") +
         ") select " + bounded("coalesce(json_agg(_src.v), '[]'::json)::text") + ", count(*)::bigint, null::bigint from _src";
}

}  // namespace

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += "\"\"";
    else if (c == '\0') continue;
    else out.push_back(c);
  }
  return out + "\"";
}

Statement build(const Plan& plan) { return Builder(plan).build(); }

}  // namespace orv::rest
