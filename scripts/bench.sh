#!/usr/bin/env bash
# Benchmarks print their figures and ratios; they never fail on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stack.sh
stack_start
trap stack_stop EXIT
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .sh)"
  bash "$b"
done
