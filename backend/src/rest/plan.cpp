#include "rest/plan.hpp"

#include "error/error.hpp"

#include <algorithm>
#include <set>

namespace orv::rest {

using nlohmann::json;

namespace {

// Walks the parts of a request that name columns and relations, in the
// order the statement uses them, so that of several faults the same one is
// reported every time.
class Planner {
public:
  Planner(const schema::Snapshot& snap, Plan& plan) : snap_(snap), plan_(plan) {}

  const schema::Table& table_of(const std::string& name) {
    auto* t = snap_.table(name);
    if (!t)
      throw ApiError("PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
    return *t;
  }

  void column(const schema::Table& t, const std::string& name) {
    if (!t.column(name)) throw ApiError("42703", "column " + t.name + "." + name + " does not exist");
  }

  void conditions(const schema::Table& t, const std::vector<Condition>& conds) {
    for (auto& c : conds) {
      if (auto* f = std::get_if<Filter>(&c)) column(t, f->field.name);
      else conditions(t, std::get<std::shared_ptr<Logic>>(c)->items);
    }
  }

  void order(const schema::Table& t, const std::vector<OrderTerm>& terms) {
    for (auto& term : terms) column(t, term.field.name);
  }

  // The filters (and, with `ordered`, the order) of one embedding path.
  void scope(const schema::Table& t, const std::string& path, bool ordered) {
    auto it = plan_.query.scopes.find(path);
    if (it == plan_.query.scopes.end()) return;
    conditions(t, it->second.conditions);
    if (ordered) order(t, it->second.order);
  }

  void select(const schema::Table& t, const std::vector<SelectItem>& items, const std::string& path) {
    for (auto& it : items) {
      if (it.star) continue;
      if (it.embed) embed(t, *it.embed, path.empty() ? it.embed->alias : path + "." + it.embed->alias);
      else column(t, it.field.name);
    }
  }

  // The root's rows: its select list, then its filters and order.
  void shaped(const schema::Table& t, const Query& q) {
    select(t, q.select, "");
    auto it = q.scopes.find("");
    if (it == q.scopes.end()) return;
    conditions(t, it->second.conditions);
    order(t, it->second.order);
  }

  void embed(const schema::Table& parent, const Embed& e, const std::string& path) {
    const Relation& rel = plan_.relations[&e] = relation(parent, e);
    select(*rel.target, e.select, path);
    // A to-one embedding is at most one row: it is never ordered.
    scope(*rel.target, path, !rel.to_one);
  }

  // Which foreign key joins the parent to the embedded relation.
  Relation relation(const schema::Table& parent, const Embed& e) {
    std::vector<Relation> found;
    const std::string& ptable = parent.name;
    auto hint_matches = [&](const schema::ForeignKey& fk) {
      if (e.hint.empty()) return true;
      if (fk.name == e.hint) return true;
      return fk.columns.size() == 1 && fk.columns[0] == e.hint;
    };
    if (auto* target = snap_.table(e.relation)) {
      for (auto& fk : snap_.foreign_keys) {
        if (!hint_matches(fk)) continue;
        if (fk.table == ptable && fk.ref_table == e.relation) found.push_back({&fk, true, target});
        else if (fk.ref_table == ptable && fk.table == e.relation) found.push_back({&fk, false, target});
      }
      // A self-reference matches both ways; without a hint the parent's own
      // key (to-one) is meant.
      if (found.size() == 2 && found[0].fk == found[1].fk) found.pop_back();
    } else {
      // Embedding through a foreign key name or a column of the parent.
      for (auto& fk : snap_.foreign_keys)
        if (fk.table == ptable &&
            (fk.name == e.relation || (fk.columns.size() == 1 && fk.columns[0] == e.relation)))
          found.push_back({&fk, true, snap_.table(fk.ref_table)});
    }
    if (found.empty() || !found[0].target)
      throw ApiError("PGRST200",
                     "Could not find a relationship between '" + ptable + "' and '" + e.relation +
                         "' in the schema cache",
                     nullptr, "Check the foreign keys between the two tables");
    if (found.size() > 1) {
      json details = json::array();
      for (auto& r : found)
        details.push_back({{"relationship", r.fk->name}, {"cardinality", r.to_one ? "many-to-one" : "one-to-many"}});
      throw ApiError("PGRST201",
                     "Could not embed because more than one relationship was found for '" + ptable + "' and '" +
                         e.relation + "'",
                     details, "Try changing '" + e.relation + "' to one of the relationship names with '!'");
    }
    return found[0];
  }

  const schema::Function& function(const std::string& name, const json& args) {
    auto range = snap_.functions.equal_range(name);
    const schema::Function* fn = nullptr;
    std::vector<std::string> given;
    for (auto& [k, v] : args.items()) given.push_back(k);
    std::sort(given.begin(), given.end());
    for (auto it = range.first; it != range.second; ++it) {
      const auto& f = it->second;
      bool ok = true;
      for (auto& g : given)
        if (std::none_of(f.args.begin(), f.args.end(), [&](auto& a) { return a.name == g; })) ok = false;
      for (auto& a : f.args)
        if (!a.has_default && !std::binary_search(given.begin(), given.end(), a.name)) ok = false;
      // Of several overloads that fit, the one with the fewest arguments.
      if (ok && (!fn || f.args.size() < fn->args.size())) fn = &f;
    }
    if (!fn) {
      std::string list;
      for (std::size_t i = 0; i < given.size(); ++i) list += (i ? ", " : "") + given[i];
      throw ApiError("PGRST202",
                     "Could not find the function public." + name + "(" + list + ") in the schema cache",
                     "Searched for the function public." + name +
                         (given.empty() ? " without parameters" : " with parameters " + list) +
                         ", but no matches were found in the schema cache.",
                     nullptr);
    }
    return *fn;
  }

private:
  const schema::Snapshot& snap_;
  Plan& plan_;
};

[[noreturn]] void unknown_written_column(const std::string& column, const std::string& table) {
  throw ApiError("PGRST204", "Could not find the '" + column + "' column of '" + table + "' in the schema cache");
}

// The plan of a mutation's answer: the rows it changed, through the select
// list and order only (its filters chose the rows already).
void plan_answer(Planner& p, const schema::Table& t, const Query& q) {
  Query answer = q;
  answer.scopes[""].conditions.clear();
  p.shaped(t, answer);
}

}  // namespace

Plan plan_read(const schema::Snapshot& snap, const std::string& table, Query q, bool with_count) {
  Plan plan;
  plan.action = Action::read;
  plan.query = std::move(q);
  plan.with_count = with_count;
  Planner p(snap, plan);
  plan.table = &p.table_of(table);
  p.shaped(*plan.table, plan.query);
  return plan;
}

Plan plan_insert(const schema::Snapshot& snap, const std::string& table, Query q, Preferences prefs,
                 const json& body, bool representation) {
  Plan plan;
  plan.action = Action::insert;
  plan.query = std::move(q);
  plan.prefs = std::move(prefs);
  plan.representation = representation;
  Planner p(snap, plan);
  const auto& t = *(plan.table = &p.table_of(table));
  const Query& query = plan.query;
  json rows = body.is_array() ? body : json::array({body});
  for (auto& r : rows)
    if (!r.is_object()) throw ApiError("PGRST102", "All object keys must match");
  // Columns: the `columns` parameter, else every key of every row.
  std::set<std::string> seen;
  if (query.columns) {
    for (auto& c : *query.columns)
      if (seen.insert(c).second) plan.columns.push_back(c);
  } else {
    for (auto& r : rows)
      for (auto& [k, v] : r.items())
        if (seen.insert(k).second) plan.columns.push_back(k);
  }
  for (auto& r : rows) {
    std::size_t present = 0;
    for (auto& c : plan.columns) present += r.contains(c);
    if (present != plan.columns.size()) plan.same_keys = false;
  }
  for (auto& c : plan.columns)
    if (!t.column(c)) unknown_written_column(c, table);

  // Only the primary key is forgiven a repeat; every other unique violation
  // still fails. Only done when rows are read back: recognising a repeat
  // reads the stored key, which a caller who may only add rows cannot.
  bool repeatable = plan.prefs.resolution.empty() && query.on_conflict.empty() && !t.primary_key.empty();
  for (auto& k : t.primary_key)
    if (std::find(plan.columns.begin(), plan.columns.end(), k) == plan.columns.end()) repeatable = false;
  for (auto& r : rows)
    for (auto& k : t.primary_key)
      if (!r.contains(k) || r[k].is_null()) repeatable = false;
  plan.answers_repeats = repeatable && representation;

  if (!plan.prefs.resolution.empty()) {
    plan.conflict_keys = query.on_conflict.empty() ? t.primary_key : query.on_conflict;
    if (plan.conflict_keys.empty()) throw ApiError("PGRST100", "Upsert needs on_conflict or a primary key");
    for (auto& k : plan.conflict_keys) p.column(t, k);
  } else {
    for (auto& k : query.on_conflict) p.column(t, k);
  }
  plan.payload = std::move(rows);
  // Nothing is read back without representation, so the select names nothing.
  if (representation) p.shaped(t, query);
  return plan;
}

Plan plan_update(const schema::Snapshot& snap, const std::string& table, Query q, const json& body,
                 bool representation) {
  Plan plan;
  plan.action = Action::update;
  plan.query = std::move(q);
  plan.representation = representation;
  Planner p(snap, plan);
  const auto& t = *(plan.table = &p.table_of(table));
  if (!body.is_object()) throw ApiError("PGRST102", "An update takes one JSON object");
  const auto& only = plan.query.columns;
  for (auto& [k, v] : body.items()) {
    if (only && std::find(only->begin(), only->end(), k) == only->end()) continue;
    if (!t.column(k)) unknown_written_column(k, table);
    plan.columns.push_back(k);
  }
  plan.payload = body;
  p.scope(t, "", false);
  if (representation) plan_answer(p, t, plan.query);
  return plan;
}

Plan plan_remove(const schema::Snapshot& snap, const std::string& table, Query q, bool representation) {
  Plan plan;
  plan.action = Action::remove;
  plan.query = std::move(q);
  plan.representation = representation;
  Planner p(snap, plan);
  const auto& t = *(plan.table = &p.table_of(table));
  p.scope(t, "", false);
  if (representation) plan_answer(p, t, plan.query);
  return plan;
}

Plan plan_call(const schema::Snapshot& snap, const std::string& name, const json& args, Query q,
               bool with_count) {
  Plan plan;
  plan.action = Action::call;
  plan.query = std::move(q);
  plan.with_count = with_count;
  plan.payload = args;
  Planner p(snap, plan);
  const auto& fn = *(plan.function = &p.function(name, args));
  if (fn.returns_void) {
    plan.kind = CallKind::none;
    return plan;
  }
  if (!fn.returns_composite && !fn.returns_set) {
    plan.kind = CallKind::scalar;
    return plan;
  }
  // Result rows are filtered, ordered and embedded like a table's, under
  // the function's name.
  auto result = std::make_shared<schema::Table>();
  result->name = fn.name;
  if (fn.returns_composite) {
    plan.kind = fn.returns_set ? CallKind::rows : CallKind::row;
    result->columns = fn.result_columns;
  } else {
    plan.kind = CallKind::scalars;
    result->columns.push_back({fn.name, fn.return_type});
  }
  plan.result = result;
  plan.table = result.get();
  if (plan.kind == CallKind::scalars) {
    p.scope(*plan.table, "", true);
  } else {
    p.shaped(*plan.table, plan.query);
  }
  return plan;
}

Plan plan(const schema::Snapshot& snap, const ApiRequest& req) {
  bool count = !req.prefs.count.empty();
  switch (req.action) {
    case Action::read:
      return plan_read(snap, req.resource, req.query, count);
    case Action::insert:
      return plan_insert(snap, req.resource, req.query, req.prefs, req.payload, req.representation);
    case Action::update:
      return plan_update(snap, req.resource, req.query, req.payload, req.representation);
    case Action::remove:
      return plan_remove(snap, req.resource, req.query, req.representation);
    case Action::call:
      break;
  }
  return plan_call(snap, req.resource, req.payload, req.query, count);
}

}  // namespace orv::rest
