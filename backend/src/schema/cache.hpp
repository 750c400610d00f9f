#pragma once
// What the REST interface knows about the database: the tables and views of
// schema public with their columns, the foreign keys between them and the
// callable functions. Every name in a request is checked against it.

#include "db/pool.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::schema {

struct Column {
  std::string name;
  std::string type;          // format_type(), e.g. "text", "numeric(12,2)", "uuid[]"
  bool nullable = true;
  std::string default_expr = {};  // pg_get_expr() of the default, empty when none
  bool identity = false;
  bool generated = false;
};

struct ForeignKey {
  std::string name;
  std::string table;  // the referencing table
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
};

struct Table {
  std::string schema = "public";
  std::string name;
  bool is_view = false;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  // The primary key and every unique constraint: a foreign key made of one
  // of these reaches at most one row from the other side.
  std::vector<std::vector<std::string>> unique_keys;
  const Column* column(const std::string& n) const;
  bool unique(const std::vector<std::string>& cols) const;
};

struct Arg {
  std::string name;
  std::string type;
  bool has_default = false;
};

struct Function {
  std::string schema = "public";
  std::string name;
  std::vector<Arg> args;        // input arguments in order
  std::string return_type;      // format_type() of the result
  bool returns_set = false;
  bool returns_composite = false;  // a row type (table, record with OUT columns)
  bool returns_void = false;
  std::vector<Column> result_columns;  // when composite
  bool is_volatile = true;
};

struct Snapshot {
  std::string schema = "public";
  std::map<std::string, Table> tables;
  std::vector<ForeignKey> foreign_keys;
  std::multimap<std::string, Function> functions;
  const Table* table(const std::string& name) const;
  // A computed field of `table`: a function named `name` taking only the
  // table's row and returning one scalar.
  const Function* computed(const Table& table, const std::string& name) const;
};

class Cache {
public:
  // The schemas the REST interface serves (public unless set otherwise).
  explicit Cache(std::vector<std::string> schemas = {"public"});
  // Reads the catalogue through `conn`; replaces the current snapshots.
  void load(db::Connection& conn);
  // The snapshot of public.
  std::shared_ptr<const Snapshot> get() const;
  // The snapshot of an exposed schema; null for any other name.
  std::shared_ptr<const Snapshot> get(const std::string& schema) const;
  const std::vector<std::string>& schemas() const { return schemas_; }

private:
  std::vector<std::string> schemas_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Snapshot>> snaps_;
};

// Listens for NOTIFY pgrst (sent after migrations, or by anyone who changes
// the schema) on its own connection and reloads the cache.
class Listener {
public:
  Listener(std::string conninfo, std::shared_ptr<Cache> cache, db::Pool* pool);
  ~Listener();
  void start();
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::schema
