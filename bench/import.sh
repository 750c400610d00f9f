#!/usr/bin/env bash
# Spreadsheet import in the page: a 10,000-row CSV picked, previewed and
# written into a branch by its manager, against the backend and page origin
# that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_PAGE:-}" ]; then
  echo "import bench: no running stack (run through make bench)"; exit 0
fi
node bench/import.mjs
