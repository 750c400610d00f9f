#!/usr/bin/env bash
# Benchmarks print their figures and ratios; they never fail on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stack.sh
# One caller's requests normally run at most half the pool at once; the
# benches drive the service from one caller at the concurrency they compare
# against (pgbench's clients), so that fairness limit is lifted here.
export ORVANTA_REST_CALLER_LIMIT=${ORVANTA_REST_CALLER_LIMIT:-0}
stack_start
trap stack_stop EXIT
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .sh)"
  bash "$b"
done
