#!/usr/bin/env bash
# Every test layer, in order: native unit tests, page logic, then the
# contract and end-to-end suites against a real backend (its own embedded
# PostgreSQL in a throw-away folder) and the host serving the page.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN=$ROOT/build/bin

echo "== native tests"
ctest --test-dir build --output-on-failure -j 2

echo "== page logic"
node --test tests/unit/

echo "== contract and end-to-end"
source scripts/stack.sh
stack_start
trap stack_stop EXIT
node --test --test-concurrency=1 --test-timeout=900000 tests/contract/ tests/e2e/
