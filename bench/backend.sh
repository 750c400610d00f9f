#!/usr/bin/env bash
# REST service against PostgreSQL itself, on the same data in the same run:
# a single-row read and a 100-row filtered, ordered list, through the
# service under concurrent load (wrk) and as the plain SQL through libpq
# (pgbench with a custom script). Prints requests per second, p99 latency
# and the ratio service / direct. Never fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_BACKEND:-}" ]; then
  echo "backend bench: no running backend (run through make bench)"; exit 0
fi
for tool in wrk pgbench psql; do
  command -v "$tool" >/dev/null || { echo "backend bench: $tool is missing"; exit 0; }
done

DUR=${BENCH_SECONDS:-10}
CONNS=${BENCH_CONNECTIONS:-16}
ROWS=100000
WORK=$(mktemp -d /tmp/orvanta-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PG=(-h "$ORVANTA_TEST_DATA_DIR/pg" -U orvanta -d postgres)
export PGOPTIONS="-c client_min_messages=warning"
ANON=$(node -e "console.log(JSON.parse(require('fs').readFileSync(process.argv[1])).anon_key)" "$ORVANTA_TEST_DATA_DIR/keys.json")

psql "${PG[@]}" -X -q -v ON_ERROR_STOP=1 <<SQL
drop table if exists public.bench_items;
create table public.bench_items (
  id integer primary key,
  branch_id integer not null,
  name text not null,
  qty integer not null,
  price numeric(12,2) not null,
  created_at timestamptz not null
);
insert into public.bench_items
select i, i % 500, 'item ' || i, i % 97, (i % 1000) / 10.0, now() - (i || ' seconds')::interval
from generate_series(1, $ROWS) i;
create index on public.bench_items (branch_id, created_at desc);
analyze public.bench_items;
grant select on public.bench_items to anon, authenticated, service_role;
notify pgrst, 'reload schema';
SQL
for _ in $(seq 1 50); do
  curl -fs -o /dev/null -H "apikey: $ANON" "$ORVANTA_TEST_BACKEND/rest/v1/bench_items?select=id&id=eq.1" && break
  sleep 0.2
done

cat > "$WORK/single.lua" <<LUA
wrk.headers["apikey"] = "$ANON"
wrk.headers["Authorization"] = "Bearer $ANON"
request = function()
  return wrk.format("GET", "/rest/v1/bench_items?select=*&id=eq." .. math.random(1, $ROWS))
end
LUA
cat > "$WORK/list.lua" <<LUA
wrk.headers["apikey"] = "$ANON"
wrk.headers["Authorization"] = "Bearer $ANON"
request = function()
  return wrk.format("GET", "/rest/v1/bench_items?select=*&branch_id=eq." .. math.random(0, 499) .. "&qty=gte.0&order=created_at.desc&limit=100")
end
LUA
cat > "$WORK/single.sql" <<SQL
\set id random(1, $ROWS)
select * from public.bench_items where id = :id;
SQL
cat > "$WORK/list.sql" <<SQL
\set b random(0, 499)
select * from public.bench_items where branch_id = :b and qty >= 0 order by created_at desc limit 100;
SQL

# wrk: requests/s and the 99th percentile in ms
run_wrk() {
  local out; out=$(wrk -t2 -c"$CONNS" -d"${DUR}s" --latency -s "$WORK/$1.lua" "$ORVANTA_TEST_BACKEND")
  local rps p99
  rps=$(awk '/Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; print v}' <<<"$out")
  local errors; errors=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  [ -n "$errors" ] && echo "  (wrk saw $errors non-2xx answers on $1)" >&2
  echo "$rps ${p99:-0}"
}
# pgbench: transactions/s and the 99th percentile from the per-transaction log
run_pgbench() {
  rm -f "$WORK"/pgbench_log*
  local out; out=$(cd "$WORK" && pgbench "${PG[@]}" -n -M prepared -c "$CONNS" -j 2 -T "$DUR" -f "$WORK/$1.sql" -l --log-prefix="$WORK/pgbench_log" 2>&1)
  local tps; tps=$(awk '/^tps =/ {print $3}' <<<"$out")
  local p99; p99=$(cat "$WORK"/pgbench_log* | awk '{print $3}' | sort -n | awk '{a[NR]=$1} END {if (NR) printf "%.2f", a[int(NR*0.99)]/1000; else print 0}')
  echo "$tps $p99"
}

# Warm both paths once.
wrk -t1 -c2 -d2s -s "$WORK/single.lua" "$ORVANTA_TEST_BACKEND" >/dev/null
wrk -t1 -c2 -d2s -s "$WORK/list.lua" "$ORVANTA_TEST_BACKEND" >/dev/null

printf '%-22s %14s %10s %14s %10s %8s\n' workload "service req/s" "p99 ms" "direct tps" "p99 ms" ratio
for w in single list; do
  read -r s_rps s_p99 < <(run_wrk "$w")
  read -r d_tps d_p99 < <(run_pgbench "$w")
  ratio=$(awk -v a="$s_rps" -v b="$d_tps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  label=$([ "$w" = single ] && echo "single-row read" || echo "100-row list")
  printf '%-22s %14.0f %10.2f %14.0f %10.2f %8s\n' "$label" "$s_rps" "$s_p99" "$d_tps" "$d_p99" "$ratio"
done
psql "${PG[@]}" -X -q -c "drop table if exists public.bench_items; notify pgrst, 'reload schema';" >/dev/null
