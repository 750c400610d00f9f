/*
 * Reads the Postgres catalogs into one Snapshot per configured schema and keeps those snapshots
 * current while other threads read them. load_schema runs the catalog queries over one connection,
 * tables first, because the key rows are then attached to tables already in the map. Cache swaps
 * in a complete new set under its mutex and hands out shared pointers, so a reader keeps the
 * snapshot it took even after a reload. Listener owns a background thread that waits for
 * notifications on the pgrst channel, reloads the cache, then tells the pool; start must come
 * before stop for there to be a thread to end.
 */
#include "schema/cache.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace orv::schema {

namespace {

// One row per column, in declaration order. Dropped columns stay in pg_attribute and system
// columns have numbers below 1, so both are filtered out. pg_attrdef also holds the expression of
// a generated column, so the default text can be that expression.
const char* kTablesSql = R"SQL(
select c.relname, c.relkind in ('v','m') as is_view,
       a.attname, format_type(a.atttypid, a.atttypmod), not a.attnotnull,
       coalesce(pg_get_expr(d.adbin, d.adrelid), ''), a.attidentity <> '', a.attgenerated <> ''
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
left join pg_attrdef d on d.adrelid = c.oid and d.adnum = a.attnum
where n.nspname = $1 and c.relkind in ('r','v','m','p','f')
order by c.relname, a.attnum
)SQL";

// The ordinality keeps the key's own column order: primary key (b, a) yields b then a, even if a
// comes first in the table.
const char* kPrimaryKeysSql = R"SQL(
select c.relname, a.attname
from pg_constraint k
join pg_class c on c.oid = k.conrelid
join pg_namespace n on n.oid = c.relnamespace
join lateral unnest(k.conkey) with ordinality u(attnum, ord) on true
join pg_attribute a on a.attrelid = c.oid and a.attnum = u.attnum
where n.nspname = $1 and k.contype = 'p'
order by c.relname, u.ord
)SQL";

// Primary keys and unique constraints, each as a JSON array of columns.
const char* kUniqueKeysSql = R"SQL(
select c.relname,
       array_to_json(array(select a.attname from unnest(k.conkey) with ordinality u(n, o)
              join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.n order by u.o))::text
from pg_constraint k
join pg_class c on c.oid = k.conrelid
join pg_namespace n on n.oid = c.relnamespace
where n.nspname = $1 and k.contype in ('p', 'u')
order by c.relname, k.conname
)SQL";

// The table columns each view of public shows under their own name. A view
// that passes a key's columns through carries the key's relationships, so
// it can be embedded (and embed) like its table.
const char* kViewColumnsSql = R"SQL(
select distinct v.relname, t.relname, a.attname
from pg_class v
join pg_namespace vn on vn.oid = v.relnamespace
join pg_rewrite r on r.ev_class = v.oid
join pg_depend d on d.classid = 'pg_rewrite'::regclass and d.objid = r.oid
  and d.refclassid = 'pg_class'::regclass and d.refobjsubid > 0
join pg_class t on t.oid = d.refobjid and t.oid <> v.oid
join pg_namespace tn on tn.oid = t.relnamespace
join pg_attribute a on a.attrelid = t.oid and a.attnum = d.refobjsubid
join pg_attribute va on va.attrelid = v.oid and va.attname = a.attname and va.attnum > 0
where vn.nspname = $1 and tn.nspname = $1 and v.relkind in ('v', 'm')
order by 1, 2, 3
)SQL";

// Both arrays are ordered by position in the constraint, so entry i of the first refers to entry i
// of the second. Both tables must be in the requested schema; a key that crosses schemas is left
// out.
const char* kForeignKeysSql = R"SQL(
select k.conname, c.relname, r.relname,
       array_to_json(array(select a.attname from unnest(k.conkey) with ordinality u(n, o)
              join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.n order by u.o))::text,
       array_to_json(array(select a.attname from unnest(k.confkey) with ordinality u(n, o)
              join pg_attribute a on a.attrelid = k.confrelid and a.attnum = u.n order by u.o))::text
from pg_constraint k
join pg_class c on c.oid = k.conrelid
join pg_namespace n on n.oid = c.relnamespace
join pg_class r on r.oid = k.confrelid
join pg_namespace rn on rn.oid = r.relnamespace
where k.contype = 'f' and n.nspname = $1 and rn.nspname = $1
order by k.conname
)SQL";

// Input arguments (modes i, b, v), defaults counted from the end; the result
// columns for OUT/TABLE arguments or a table row type.
const char* kFunctionsSql = R"SQL(
select p.proname, p.proretset, format_type(p.prorettype, null),
       t.typtype = 'c' or (p.prorettype = 'record'::regtype and p.proallargtypes is not null),
       p.prorettype = 'void'::regtype, p.provolatile = 'v',
       coalesce((select json_agg(json_build_object('name', coalesce(p.proargnames[i], ''),
                   'type', format_type(coalesce(p.proallargtypes[i], p.proargtypes[i - 1]), null),
                   'mode', coalesce(p.proargmodes[i], 'i')) order by i)
         from generate_series(1, coalesce(array_length(p.proallargtypes, 1), p.pronargs)) i), '[]')::text,
       p.pronargdefaults,
       coalesce((select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod)) order by a.attnum)
         from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped), '[]')::text
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type t on t.oid = p.prorettype
where n.nspname = $1 and p.prokind = 'f'
)SQL";

}  // namespace

const Column* Table::column(const std::string& n) const {
  for (auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

// True only when cols is exactly one key's column set, in whatever order: key (a, b) matches (b,
// a) but not (a) or (a, b, c).
bool Table::unique(const std::vector<std::string>& cols) const {
  for (auto& key : unique_keys) {
    // This form of is_permutation takes no end for cols and assumes it is as long as key, so the
    // lengths must be compared first.
    if (key.size() != cols.size()) continue;
    if (std::is_permutation(key.begin(), key.end(), cols.begin())) return true;
  }
  return false;
}

// The pointer leads into this snapshot, so a caller must keep the snapshot's shared pointer while
// using it.
const Table* Snapshot::table(const std::string& name) const {
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

// Finds a function usable as a column of the table: one input argument of the table's row type and
// a single scalar result. Overloads share a name, so the whole range is searched and the first fit
// wins.
const Function* Snapshot::computed(const Table& table, const std::string& name) const {
  auto range = functions.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    const auto& f = it->second;
    if (f.args.size() != 1 || f.returns_set || f.returns_composite || f.returns_void) continue;
    const auto& type = f.args[0].type;
    const std::string quoted = "\"" + table.name + "\"";
    // format_type quotes a name only when it needs it and adds the schema only when the type is
    // not visible on the search path. Table Order in schema app can thus appear as "Order" or
    // app."Order".
    if (type == table.name || type == quoted || type == table.schema + "." + table.name ||
        type == table.schema + "." + quoted)
      return &f;
  }
  return nullptr;
}

namespace {

// Each foreign key again for every view showing all its columns on one
// side, under the key's own name: the view relates as its table does.
void add_view_keys(Snapshot& snap, const std::map<std::pair<std::string, std::string>, std::set<std::string>>& shown) {
  // Gathered apart because appending to foreign_keys inside the loop could invalidate its
  // iterators. It also means each added key replaces one side only: with views on both sides the
  // result is view to table and table to view, not view to view.
  std::vector<ForeignKey> extra;
  auto covers = [](const std::set<std::string>& cols, const std::vector<std::string>& need) {
    return std::all_of(need.begin(), need.end(), [&](auto& c) { return cols.count(c) > 0; });
  };
  for (auto& fk : snap.foreign_keys) {
    for (auto& [key, cols] : shown) {
      const auto& [view, table] = key;
      if (table == fk.table && covers(cols, fk.columns)) {
        ForeignKey v = fk;
        v.table = view;
        extra.push_back(v);
      }
      // Not an else branch, since a key may refer to its own table. For staff.boss to staff.id, a
      // view showing both columns gets one key in each direction.
      if (table == fk.ref_table && covers(cols, fk.ref_columns)) {
        ForeignKey v = fk;
        v.ref_table = view;
        extra.push_back(v);
      }
    }
  }
  for (auto& fk : extra) snap.foreign_keys.push_back(std::move(fk));
}

}  // namespace

// Every schema starts with an empty snapshot, so get returns a non-null pointer for it even before
// the first load.
Cache::Cache(std::vector<std::string> schemas) : schemas_(std::move(schemas)) {
  if (schemas_.empty()) schemas_.push_back("public");
  for (auto& s : schemas_) snaps_[s] = std::make_shared<Snapshot>();
}

namespace {

std::shared_ptr<Snapshot> load_schema(db::Connection& conn, const std::string& schema) {
  auto snap = std::make_shared<Snapshot>();
  snap->schema = schema;
  const db::Params in{schema};
  auto r = conn.exec(kTablesSql, in);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    // The first row of a table creates its entry and later rows find the same one, so its columns
    // gather in query order.
    auto& t = snap->tables[PQgetvalue(r.get(), i, 0)];
    t.schema = schema;
    t.name = PQgetvalue(r.get(), i, 0);
    // Postgres writes booleans in text form as t or f, so the first character decides.
    t.is_view = PQgetvalue(r.get(), i, 1)[0] == 't';
    Column c;
    c.name = PQgetvalue(r.get(), i, 2);
    c.type = PQgetvalue(r.get(), i, 3);
    c.nullable = PQgetvalue(r.get(), i, 4)[0] == 't';
    c.default_expr = PQgetvalue(r.get(), i, 5);
    c.identity = PQgetvalue(r.get(), i, 6)[0] == 't';
    c.generated = PQgetvalue(r.get(), i, 7)[0] == 't';
    t.columns.push_back(std::move(c));
  }
  r = conn.exec(kPrimaryKeysSql, in);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    // Uses find because operator[] would add a table without columns for a name the first query
    // did not return.
    auto it = snap->tables.find(PQgetvalue(r.get(), i, 0));
    if (it != snap->tables.end()) it->second.primary_key.push_back(PQgetvalue(r.get(), i, 1));
  }
  r = conn.exec(kUniqueKeysSql, in);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    auto it = snap->tables.find(PQgetvalue(r.get(), i, 0));
    if (it != snap->tables.end())
      it->second.unique_keys.push_back(
          nlohmann::json::parse(PQgetvalue(r.get(), i, 1)).get<std::vector<std::string>>());
  }
  r = conn.exec(kForeignKeysSql, in);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    ForeignKey fk;
    fk.name = PQgetvalue(r.get(), i, 0);
    fk.table = PQgetvalue(r.get(), i, 1);
    fk.ref_table = PQgetvalue(r.get(), i, 2);
    fk.columns = nlohmann::json::parse(PQgetvalue(r.get(), i, 3)).get<std::vector<std::string>>();
    fk.ref_columns = nlohmann::json::parse(PQgetvalue(r.get(), i, 4)).get<std::vector<std::string>>();
    snap->foreign_keys.push_back(std::move(fk));
  }
  r = conn.exec(kViewColumnsSql, in);
  {
    // Maps (view, table) to the columns shown; a view over two tables has two entries. This must
    // follow the foreign key query, as add_view_keys extends the list that it filled.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> shown;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      shown[{PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1)}].insert(PQgetvalue(r.get(), i, 2));
    add_view_keys(*snap, shown);
  }
  r = conn.exec(kFunctionsSql, in);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    Function f;
    f.schema = schema;
    f.name = PQgetvalue(r.get(), i, 0);
    f.returns_set = PQgetvalue(r.get(), i, 1)[0] == 't';
    f.return_type = PQgetvalue(r.get(), i, 2);
    f.returns_composite = PQgetvalue(r.get(), i, 3)[0] == 't';
    f.returns_void = PQgetvalue(r.get(), i, 4)[0] == 't';
    f.is_volatile = PQgetvalue(r.get(), i, 5)[0] == 't';
    auto args = nlohmann::json::parse(PQgetvalue(r.get(), i, 6));
    bool table_columns = false;
    int ndefaults = std::atoi(PQgetvalue(r.get(), i, 7));
    for (auto& a : args) {
      // Modes i, b and v are inputs; o, b and t are results. For (a int, inout b text, out c int)
      // the inputs are a and b, the result columns b and c.
      std::string mode = a["mode"];
      if (mode == "i" || mode == "b" || mode == "v")
        f.args.push_back({a["name"].get<std::string>(), a["type"].get<std::string>(), false});
      if (mode == "t") table_columns = true;
      if (mode == "o" || mode == "b" || mode == "t")
        f.result_columns.push_back({a["name"].get<std::string>(), a["type"].get<std::string>()});
    }
    // Defaults belong to the last inputs: with arguments a, b, c and two defaults, c is marked,
    // then b. The second bound keeps the index from going below zero.
    for (int k = 0; k < ndefaults && k < static_cast<int>(f.args.size()); ++k)
      f.args[f.args.size() - 1 - k].has_default = true;
    // The row type's own columns serve only when no output arguments named the result.
    if (f.result_columns.empty() && f.returns_composite) {
      for (auto& c : nlohmann::json::parse(PQgetvalue(r.get(), i, 8)))
        f.result_columns.push_back({c["name"].get<std::string>(), c["type"].get<std::string>()});
    }
    // RETURNS TABLE gives rows even with one column; a single OUT
    // parameter gives that parameter's scalar.
    if (!f.result_columns.empty())
      f.returns_composite = table_columns || f.result_columns.size() > 1 || f.returns_composite;
    // The key is copied from f.name before f is moved, because the pair builds its first member
    // first.
    snap->functions.emplace(f.name, std::move(f));
  }
  return snap;
}

}  // namespace

// All queries run before the lock is taken, so readers do not wait for them, and an exception
// leaves the previous snapshots in place. The schemas are replaced together.
void Cache::load(db::Connection& conn) {
  std::map<std::string, std::shared_ptr<const Snapshot>> fresh;
  for (auto& schema : schemas_) fresh[schema] = load_schema(conn, schema);
  std::lock_guard lk(mu_);
  snaps_ = std::move(fresh);
}

std::shared_ptr<const Snapshot> Cache::get() const { return get("public"); }

// Gives null for a schema that was not configured, public excepted. The lock covers the lookup
// alone; the returned pointer stays valid after a swap.
std::shared_ptr<const Snapshot> Cache::get(const std::string& schema) const {
  std::lock_guard lk(mu_);
  auto it = snaps_.find(schema);
  if (it != snaps_.end()) return it->second;
  // public is always answered, empty when it is not exposed.
  return schema == "public" ? std::make_shared<const Snapshot>() : nullptr;
}

// State shared between the owner and the thread. The pool is not owned and must outlive the
// thread.
struct Listener::Impl {
  std::string conninfo;
  std::shared_ptr<Cache> cache;
  db::Pool* pool;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Read end, then write end, of a pipe that interrupts poll. The byte is never read, so a stop
  // that arrives during a load is still seen at the next poll.
  int wake[2] = {-1, -1};

  // The outer loop makes a connection and reloads; the inner one waits on it until it fails or
  // stop is called.
  void run() {
    while (!stopping) {
      try {
        db::Connection conn(conninfo);
        // Listening comes before the load: a change notified between the two would otherwise be
        // missed.
        conn.exec("listen pgrst");
        // Anything may have changed while we were not listening.
        cache->load(conn);
        // Follows the load so that the new snapshots are already in place when the pool is told.
        pool->schema_changed();
        int fd = PQsocket(conn.raw());
        while (!stopping) {
          pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
          // A failed poll, such as one cut short by a signal, is tried again after checking the
          // stop flag. A 30 second timeout returns 0 and goes on to check the connection.
          if (poll(fds, 2, 30000) < 0) continue;
          if (fds[1].revents) break;
          if (!PQconsumeInput(conn.raw())) throw db::DbError("08006", "listener connection lost");
          bool reload = false;
          // Drains all pending notifications first, so a burst causes one reload. Each is
          // allocated by libpq and must be freed.
          while (PGnotify* n = PQnotifies(conn.raw())) {
            reload = true;
            PQfreemem(n);
          }
          if (reload) {
            cache->load(conn);
            pool->schema_changed();
            spdlog::info("schema cache reloaded");
          }
        }
      } catch (const std::exception& e) {
        if (stopping) break;
        spdlog::warn("schema listener: {}", e.what());
        // Waits a second before reconnecting, on the pipe instead of a sleep, so that stop can cut
        // it short. Meanwhile the cache keeps serving its last snapshots.
        pollfd f{wake[0], POLLIN, 0};
        poll(&f, 1, 1000);
      }
    }
  }
};

Listener::Listener(std::string conninfo, std::shared_ptr<Cache> cache, db::Pool* pool)
    : impl_(std::make_unique<Impl>()) {
  impl_->conninfo = std::move(conninfo);
  impl_->cache = std::move(cache);
  impl_->pool = pool;
  if (pipe(impl_->wake) != 0) throw std::runtime_error("pipe failed");
}

// The thread must be joined before the pipe is closed, since it polls the read end.
Listener::~Listener() {
  stop();
  close(impl_->wake[0]);
  close(impl_->wake[1]);
}

// Not to be called while the thread is running: assigning over a joinable std::thread terminates
// the program. After stop the flag stays set, so a new thread would return at once.
void Listener::start() {
  impl_->thread = std::thread([this] { impl_->run(); });
}

// Does nothing if the thread was never started or is already joined, so the destructor can call it
// again. The join waits for a load in progress.
void Listener::stop() {
  if (!impl_->thread.joinable()) return;
  // Set before the byte is written; otherwise the thread could wake, leave the inner loop, find
  // the flag still false and reconnect.
  impl_->stopping = true;
  char c = 1;
  (void)!write(impl_->wake[1], &c, 1);
  impl_->thread.join();
}

}  // namespace orv::schema
