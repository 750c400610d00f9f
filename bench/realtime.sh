#!/usr/bin/env bash
# Realtime: row-change latency with 1,000 subscribed sockets and broadcast
# fan-out, against the backend that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ]; then
  echo "realtime bench: no running backend (run through make bench)"; exit 0
fi
node bench/realtime.mjs
