#include "rest/plan.hpp"

#include "error/error.hpp"

#include <algorithm>
#include <set>

namespace orv::rest {

using nlohmann::json;

namespace {

std::string column_list(const std::vector<std::string>& cols) {
  std::string out;
  for (std::size_t i = 0; i < cols.size(); ++i) out += (i ? ", " : "") + cols[i];
  return out;
}

// More than one foreign key joins the two: every candidate is listed, with
// the spelling (`relation!fkey`) that picks it.
ApiError ambiguous(const std::string& parent, const std::string& relation, const std::vector<Relation>& found) {
  json details = json::array();
  std::string choices;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& fk = *found[i].fk;
    if (found[i].junction) {
      const auto& far = *found[i].far_fk;
      details.push_back({{"cardinality", "many-to-many"},
                         {"embedding", parent + " with " + relation},
                         {"relationship", found[i].junction->name + " using " + fk.name + "(" +
                                              column_list(fk.columns) + ") and " + far.name + "(" +
                                              column_list(far.columns) + ")"}});
      choices += (i ? ", '" : "'") + relation + "!" + found[i].junction->name + "'";
      continue;
    }
    std::string from = fk.table + "(" + column_list(fk.columns) + ")";
    std::string to = fk.ref_table + "(" + column_list(fk.ref_columns) + ")";
    // Seen from the parent: the side holding the key reaches one row.
    const std::string& near = found[i].to_one ? from : to;
    const std::string& far = found[i].to_one ? to : from;
    details.push_back({{"cardinality", found[i].to_one       ? "many-to-one"
                                       : found[i].one_to_one ? "one-to-one"
                                                             : "one-to-many"},
                       {"embedding", parent + " with " + relation},
                       {"relationship", fk.name + " using " + near + " and " + far}});
    choices += (i ? ", '" : "'") + relation + "!" + fk.name + "'";
  }
  return ApiError("PGRST201",
                  "Could not embed because more than one relationship was found for '" + parent + "' and '" +
                      relation + "'",
                  details,
                  "Try changing '" + relation + "' to one of the following: " + choices +
                      ". Find the desired relationship in the 'details' key.");
}

// Walks the parts of a request that name columns and relations, in the
// order the statement uses them, so that of several faults the same one is
// reported every time.
class Planner {
public:
  Planner(const schema::Snapshot& snap, Plan& plan) : snap_(snap), plan_(plan) {}

  const schema::Table& table_of(const std::string& name) {
    auto* t = snap_.table(name);
    if (!t)
      throw ApiError("PGRST205", "Could not find the table '" + snap_.schema + "." + name + "' in the schema cache");
    return *t;
  }

  void column(const schema::Table& t, const std::string& name) {
    if (!t.column(name)) throw ApiError("42703", "column " + t.name + "." + name + " does not exist");
  }

  // A name read from a row: a column, or a computed field (a function of
  // the row), which reads, filters and orders like one.
  void readable(const schema::Table& t, const std::string& name) {
    if (t.column(name)) return;
    if (auto* fn = snap_.computed(t, name)) {
      plan_.computed[{&t, name}] = fn;
      return;
    }
    column(t, name);
  }

  void conditions(const schema::Table& t, const std::vector<Condition>& conds) {
    for (auto& c : conds) {
      if (auto* f = std::get_if<Filter>(&c)) readable(t, f->field.name);
      else conditions(t, std::get<std::shared_ptr<Logic>>(c)->items);
    }
  }

  void order(const schema::Table& t, const std::vector<OrderTerm>& terms) {
    for (auto& term : terms) readable(t, term.field.name);
  }

  // The filters (and, with `ordered`, the order) of one embedding path.
  void scope(const schema::Table& t, const std::string& path, bool ordered) {
    auto it = plan_.query.scopes.find(path);
    if (it == plan_.query.scopes.end()) return;
    conditions(t, it->second.conditions);
    if (ordered) order(t, it->second.order);
  }

  void select(const schema::Table& t, const std::vector<SelectItem>& items, const std::string& path) {
    // Two embeddings under one name would answer one key twice, the second
    // hiding the first: refused as the dialect refuses it (give each an alias).
    std::set<std::string> embedded;
    for (auto& it : items)
      if (it.embed && !it.embed->spread && !it.embed->empty && !embedded.insert(it.embed->alias).second)
        throw ApiError("42712", "table name \"" + it.embed->alias + "\" specified more than once", nullptr,
                       "Give each embedding of '" + it.embed->relation + "' an alias of its own");
    for (auto& it : items) {
      if (it.star) continue;
      if (it.embed) embed(t, *it.embed, path.empty() ? it.embed->alias : path + "." + it.embed->alias);
      else if (!(it.aggregate == "count" && it.field.name.empty())) readable(t, it.field.name);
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
    // Spread columns join the parent's row: only one related row can give them.
    if (e.spread && !rel.single())
      throw ApiError("PGRST119", "A spread operation on '" + e.relation + "' is not possible",
                     "'" + parent.name + "' and '" + e.relation +
                         "' do not form a many-to-one or one-to-one relationship");
    select(*rel.target, e.select, path);
    // A to-one embedding is at most one row: it is never ordered.
    scope(*rel.target, path, !rel.single());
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
        // A self-reference named by its table is the rows pointing here
        // (one-to-many); the row this one points to is named by the key's
        // column instead (`manager_id(*)`), below.
        bool self = fk.table == fk.ref_table;
        if (fk.table == ptable && fk.ref_table == e.relation && !self) {
          found.push_back({&fk, true, target});
        } else if (fk.ref_table == ptable && fk.table == e.relation) {
          Relation r{&fk, false, target};
          r.one_to_one = target->unique(fk.columns);
          found.push_back(r);
        }
      }
      if (found.empty()) junctions(ptable, *target, e, found);
    } else {
      // Embedding through a foreign key name or a column of the parent.
      for (auto& fk : snap_.foreign_keys)
        if (fk.table == ptable &&
            (fk.name == e.relation || (fk.columns.size() == 1 && fk.columns[0] == e.relation)))
          found.push_back({&fk, true, snap_.table(fk.ref_table)});
      // A foreign key of another table that points here, named by its
      // name: the rows that point at this one (to-many, or one-to-one when
      // the key's columns are unique there).
      if (found.empty())
        for (auto& fk : snap_.foreign_keys)
          if (fk.ref_table == ptable && fk.name == e.relation)
            if (auto* from = snap_.table(fk.table)) {
              Relation r{&fk, false, from};
              r.one_to_one = from->unique(fk.columns);
              found.push_back(r);
            }
      // A view showing the referenced key carries the key too; named by the
      // key or its column, the table itself is meant.
      auto is_view = [](const Relation& r) { return r.target && r.target->is_view; };
      if (std::any_of(found.begin(), found.end(), [&](auto& r) { return r.target && !is_view(r); }))
        found.erase(std::remove_if(found.begin(), found.end(), is_view), found.end());
    }
    if (found.empty() || !found[0].target)
      throw ApiError("PGRST200",
                     "Could not find a relationship between '" + ptable + "' and '" + e.relation +
                         "' in the schema cache",
                     nullptr, "Check the foreign keys between the two tables");
    if (found.size() > 1) throw ambiguous(ptable, e.relation, found);
    return found[0];
  }

  // Many-to-many: a join table whose primary key holds a foreign key to
  // each side. Only looked for when no direct key joins the two, so adding
  // a join table never makes a working embedding ambiguous. The hint may
  // name the join table or either of its keys.
  void junctions(const std::string& ptable, const schema::Table& target, const Embed& e,
                 std::vector<Relation>& found) {
    for (auto& near : snap_.foreign_keys) {
      if (near.ref_table != ptable || near.table == ptable) continue;
      const auto* junction = snap_.table(near.table);
      if (!junction || junction->is_view) continue;
      auto in_key = [&](const std::vector<std::string>& cols) {
        const auto& pk = junction->primary_key;
        return std::all_of(cols.begin(), cols.end(),
                           [&](auto& c) { return std::find(pk.begin(), pk.end(), c) != pk.end(); });
      };
      if (!in_key(near.columns)) continue;
      for (auto& far : snap_.foreign_keys) {
        if (&far == &near || far.table != near.table || far.ref_table != target.name || !in_key(far.columns)) continue;
        if (!e.hint.empty() && e.hint != junction->name && e.hint != near.name && e.hint != far.name) continue;
        Relation r{&near, false, &target};
        r.junction = junction;
        r.far_fk = &far;
        found.push_back(r);
      }
    }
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
                     "Could not find the function " + snap_.schema + "." + name + "(" + list + ") in the schema cache",
                     "Searched for the function " + snap_.schema + "." + name +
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

namespace {

bool has_aggregate(const std::vector<SelectItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const SelectItem& it) {
    return !it.aggregate.empty() || (it.embed && has_aggregate(it.embed->select));
  });
}

}  // namespace

Plan plan(const schema::Snapshot& snap, const ApiRequest& req) {
  if (!req.aggregates && has_aggregate(req.query.select))
    throw ApiError("PGRST123", "Use of aggregate functions is not allowed");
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
