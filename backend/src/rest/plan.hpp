#pragma once
// The plan stage: a typed request resolved against the schema cache. Every
// table, column, function and embedding the request names is checked here,
// and each embedding is tied to the foreign key it follows; an unknown or
// ambiguous name fails here, with its typed error, before any SQL exists.
// The query stage (rest/sql) then only writes what the plan says.
//
// A plan points into the snapshot it was made from: keep the snapshot alive
// while the plan is used.

#include "rest/request.hpp"
#include "schema/cache.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::rest {

// An embedding tied to the foreign key that joins it to its parent.
struct Relation {
  const schema::ForeignKey* fk = nullptr;
  bool to_one = false;  // the parent holds the foreign key
  const schema::Table* target = nullptr;
  // The target holds the key, and the key is unique there: at most one row,
  // answered as an object.
  bool one_to_one = false;
  // Many-to-many: `fk` runs from the join table to the parent, `far_fk`
  // from the join table to the target.
  const schema::Table* junction = nullptr;
  const schema::ForeignKey* far_fk = nullptr;

  bool single() const { return to_one || one_to_one; }
};

// How a procedure's result becomes the body: a set of rows, one row, one
// scalar, a set of scalars, or nothing.
enum class CallKind { rows, row, scalar, scalars, none };

struct Plan {
  Action action = Action::read;
  // The rows read or written; for a call, the shape of its result rows.
  const schema::Table* table = nullptr;
  const schema::Function* function = nullptr;
  CallKind kind = CallKind::rows;
  Query query;
  Preferences prefs;
  bool with_count = false;
  bool representation = true;  // a mutation reads its rows back
  // The most bytes the answer's JSON may have (0: no bound), checked where
  // the database builds it.
  std::size_t max_answer = 0;
  // Every embedding of the select, by the request's node.
  std::map<const Embed*, Relation> relations;
  // Names that are computed fields rather than columns, by their table.
  std::map<std::pair<const schema::Table*, std::string>, const schema::Function*> computed;

  // Writes. Insert: the rows as an array; update: the one object; call: the
  // arguments by name.
  nlohmann::json payload;
  std::vector<std::string> columns;  // insert: written; update: set
  bool same_keys = true;             // insert: every row carries every column
  std::vector<std::string> conflict_keys;  // upsert: the unique key to merge on
  // Insert: a plain creation whose rows all carry their primary key may be
  // sent again after a lost answer; read back, a repeat answers with the
  // stored row instead of a conflict.
  bool answers_repeats = false;

  // A call's result shape (its columns, or one column for scalars), owned
  // here; `table` points into it.
  std::shared_ptr<const schema::Table> result;

  const Relation& relation(const Embed& e) const { return relations.at(&e); }
};

Plan plan_read(const schema::Snapshot& snap, const std::string& table, Query q, bool with_count);
Plan plan_insert(const schema::Snapshot& snap, const std::string& table, Query q, Preferences prefs,
                 const nlohmann::json& body, bool representation);
Plan plan_update(const schema::Snapshot& snap, const std::string& table, Query q, const nlohmann::json& body,
                 bool representation);
Plan plan_remove(const schema::Snapshot& snap, const std::string& table, Query q, bool representation);
// `args` as named JSON values.
Plan plan_call(const schema::Snapshot& snap, const std::string& name, const nlohmann::json& args, Query q,
               bool with_count);

// The plan for a whole request.
Plan plan(const schema::Snapshot& snap, const ApiRequest& req);

}  // namespace orv::rest
