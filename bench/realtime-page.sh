#!/usr/bin/env bash
# Realtime in the page: from a create_sale commit on a branch manager's page
# to the row in the owner's local store, two Chromium pages against the
# backend and page origin that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ] || [ -z "${ORVANTA_TEST_PAGE:-}" ]; then
  echo "realtime-page bench: no running stack (run through make bench)"; exit 0
fi
node bench/realtime-page.mjs
