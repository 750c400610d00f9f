#!/usr/bin/env bash
# Protected reads and a sale, the way signed-in callers use the service:
# 100,000 sales over 50 branches of one owner, and
#   manager  a branch manager's 50 newest sales of the branch
#   owner    the owner's 100 newest sales across all branches
#   create   create_sale of a custom item, by the manager
# each (1) through the service with the caller's real token (wrk),
# (2) as the very statement the service sent, through pgbench with the caller
# set once per connection (role and claims as connection options), and
# (3) as the plain statement without row security and without JSON, as the
# database owner, and (4) for the reads, the exact statement with
# PostgreSQL building the JSON answer (as the service once sent it). Prints
# requests per second and the ratios service / exact statement, service /
# plain and service / (4); never fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_BACKEND:-}" ]; then
  echo "protected-read bench: no running backend (run through make bench)"; exit 0
fi
for tool in wrk pgbench psql node; do
  command -v "$tool" >/dev/null || { echo "protected-read bench: $tool is missing"; exit 0; }
done

DUR=${BENCH_SECONDS:-4}
ROUNDS=${BENCH_PROTECTED_ROUNDS:-3}
CONNS=${BENCH_PROTECTED_CONNECTIONS:-6}
WORK=$(mktemp -d /tmp/orvanta-bench-protected.XXXXXX)
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$WORK"' EXIT
PG=(-h "$ORVANTA_TEST_DATA_DIR/pg" -U orvanta -d postgres)
export PGOPTIONS="-c client_min_messages=warning"

node bench/protected-read.mjs > "$WORK/fixture.json"
get() { node -e "console.log(JSON.parse(require('fs').readFileSync(process.argv[1]))[process.argv[2]])" "$WORK/fixture.json" "$1"; }
ANON=$(get anon); OWNER_TOKEN=$(get ownerToken); MANAGER_TOKEN=$(get managerToken)
OWNER_ID=$(get ownerId); MANAGER_ID=$(get managerId); BRANCH=$(get branch)

MANAGER_PATH="/rest/v1/sales?select=*&branch_id=eq.$BRANCH&order=created_at.desc&limit=50"
OWNER_PATH="/rest/v1/sales?select=*&order=created_at.desc&limit=100"
SALE_BODY='{"p_branch_id":"'"$BRANCH"'","p_customer":"Walk-in","p_items":"1x Custom item","p_amount":2500,"p_payment":"cash","p_product_id":null,"p_qty":1,"p_price_type":"custom","p_client_tx_id":null}'

cat > "$WORK/manager.lua" <<LUA
wrk.headers["apikey"] = "$ANON"
wrk.headers["Authorization"] = "Bearer $MANAGER_TOKEN"
wrk.path = "$MANAGER_PATH"
LUA
cat > "$WORK/owner.lua" <<LUA
wrk.headers["apikey"] = "$ANON"
wrk.headers["Authorization"] = "Bearer $OWNER_TOKEN"
wrk.path = "$OWNER_PATH"
LUA
cat > "$WORK/create.lua" <<LUA
wrk.method = "POST"
wrk.path = "/rest/v1/rpc/create_sale"
wrk.body = '$SALE_BODY'
wrk.headers["apikey"] = "$ANON"
wrk.headers["Authorization"] = "Bearer $MANAGER_TOKEN"
wrk.headers["Content-Type"] = "application/json"
LUA

# The exact statements: log every statement for the moment each workload is
# requested once, then take them (and their parameters) from the log.
LOG="$ORVANTA_TEST_DATA_DIR/postgres.log"
psql "${PG[@]}" -X -q -c "alter system set log_min_duration_statement = 0" -c "select pg_reload_conf()" >/dev/null
sleep 0.5
req() { curl -fsS -o /dev/null -H "apikey: $ANON" -H "Authorization: Bearer $1" "${@:3}" "$ORVANTA_TEST_BACKEND$2"; }
for _ in 1 2; do
  req "$MANAGER_TOKEN" "$MANAGER_PATH"
  req "$OWNER_TOKEN" "$OWNER_PATH"
  req "$MANAGER_TOKEN" /rest/v1/rpc/create_sale -X POST -H 'Content-Type: application/json' -d "$SALE_BODY"
done
psql "${PG[@]}" -X -q -c "alter system reset log_min_duration_statement" -c "select pg_reload_conf()" >/dev/null
captured=$(node bench/protected-read.mjs capture "$LOG" "$WORK")
[ "$captured" = "create manager owner" ] || echo "  (statements found in the log: ${captured:-none})" >&2

# The same reads with PostgreSQL building the JSON answer (json_agg), as the
# service itself sent them before it wrote plain rows' JSON: the database
# work of an answer equal to the service's, for reference.
for w in manager owner; do
  if [ -s "$WORK/$w.sql" ]; then
    { printf 'select coalesce(json_agg(r), '"'"'[]'"'"') from ('; sed 's/;[[:space:]]*$//' "$WORK/$w.sql"; printf ') r;\n'; } \
      > "$WORK/$w-json.sql"
    cp "$WORK/$w.defs" "$WORK/$w-json.defs"
  fi
done

cat > "$WORK/manager-plain.sql" <<SQL
select * from public.sales where branch_id = '$BRANCH' order by created_at desc limit 50;
SQL
cat > "$WORK/owner-plain.sql" <<SQL
select * from public.sales where owner_id = '$OWNER_ID' order by created_at desc limit 100;
SQL
cat > "$WORK/create-plain.sql" <<SQL
insert into public.sales (branch_id, owner_id, customer, items, amount, payment, payment_method, quantity,
  price_type, item_type, cost_amount, gross_profit)
values ('$BRANCH', '$OWNER_ID', 'Walk-in', '1x Custom item', 2500, 'cash', 'cash', 1, 'custom', 'product', 0, 2500);
SQL

run_wrk() {
  local out; out=$(wrk -t2 -c"$CONNS" -d"${DUR}s" -s "$WORK/$1.lua" "$ORVANTA_TEST_BACKEND")
  local errors; errors=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  [ -n "$errors" ] && echo "  (wrk saw $errors non-2xx answers on $1)" >&2
  awk '/Requests\/sec:/ {print $2}' <<<"$out"
}
# $1 script, $2 the caller's user id (empty: the database owner, no row security)
run_pgbench() {
  local defs=() opts="-c client_min_messages=warning"
  if [ -n "$2" ]; then
    opts="$opts -c role=authenticated -c request.jwt.claims={\"sub\":\"$2\",\"role\":\"authenticated\"}"
    while IFS= read -r d; do [ -n "$d" ] && defs+=(-D "$d"); done < "$WORK/${1%.sql}.defs"
  fi
  local out; out=$(PGOPTIONS="$opts" pgbench "${PG[@]}" -n -M prepared -c "$CONNS" -j 2 -T "$DUR" "${defs[@]}" \
    -f "$WORK/$1" 2>&1)
  if ! grep -q '^tps =' <<<"$out" || grep -q 'number of failed transactions: [1-9]' <<<"$out"; then
    echo "  (pgbench failed on $1: $(grep -m1 -i error <<<"$out"))" >&2
  fi
  awk '/^tps =/ {print $3} END {if (!NR) print 0}' <<<"$out"
}

wrk -t1 -c2 -d2s -s "$WORK/manager.lua" "$ORVANTA_TEST_BACKEND" >/dev/null
wrk -t1 -c2 -d2s -s "$WORK/owner.lua" "$ORVANTA_TEST_BACKEND" >/dev/null

# The machine's speed drifts by a third from one ten-second stretch to the
# next; each round measures the three ways back to back and the ratios are
# taken within a round, then the median of the rounds is printed.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
echo "$CONNS clients; each figure the median of $ROUNDS rounds of ${DUR} s, ratios taken within a round"
printf '%-34s %12s %12s %12s %10s %10s %12s %9s\n' "workload" "service/s" "exact/s" "plain/s" "svc/exact" "svc/plain" \
  "json-exact/s" "svc/json"
for w in manager owner create; do
  caller=$([ "$w" = owner ] && echo "$OWNER_ID" || echo "$MANAGER_ID")
  : > "$WORK/$w.rounds"
  for _ in $(seq "$ROUNDS"); do
    s=$(run_wrk "$w")
    e=$([ -s "$WORK/$w.sql" ] && run_pgbench "$w.sql" "$caller" || echo 0)
    p=$(run_pgbench "$w-plain.sql" "")
    j=$([ -s "$WORK/$w-json.sql" ] && run_pgbench "$w-json.sql" "$caller" || echo 0)
    echo "$s $e $p $j" >> "$WORK/$w.rounds"
  done
  col() { awk -v c="$1" '{print $c}' "$WORK/$w.rounds" | median; }
  ratio() { awk -v a="$1" -v b="$2" '$b > 0 {print $a / $b}' "$WORK/$w.rounds" | median; }
  label=$(case $w in manager) echo "manager: 50 newest of the branch";; owner) echo "owner: 100 newest, all branches";;
          create) echo "create_sale, custom item";; esac)
  awk -v l="$label" -v s="$(col 1)" -v e="$(col 2)" -v p="$(col 3)" -v se="$(ratio 1 2)" -v sp="$(ratio 1 3)" \
      -v j="$(col 4)" -v sj="$(ratio 1 4)" 'BEGIN {
    printf "%-34s %12.0f %12.0f %12.0f %10s %10s %12s %9s\n", l, s, e, p,
      (se != "" ? sprintf("%.2f", se) : "n/a"), (sp != "" ? sprintf("%.2f", sp) : "n/a"),
      (j > 0 ? sprintf("%.0f", j) : "n/a"), (j > 0 && sj != "" ? sprintf("%.2f", sj) : "n/a") }'
done
echo "json-exact: the exact read with PostgreSQL building the JSON answer (json_agg), for reference"
