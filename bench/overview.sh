#!/usr/bin/env bash
# The owner's overview for 50 branches and 100,000 sales: the first paint
# from the stored snapshot and the paint with fresh data, against the
# backend and page origin that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_PAGE:-}" ]; then
  echo "overview bench: no running stack (run through make bench)"; exit 0
fi
node bench/overview.mjs
