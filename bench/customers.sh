#!/usr/bin/env bash
# The customer directory's search in the page: a branch of 50,000
# customers, a search typed into the directory until the filtered list is
# drawn, against the backend and page origin that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_PAGE:-}" ]; then
  echo "customers bench: no running stack (run through make bench)"; exit 0
fi
node bench/customers.mjs
