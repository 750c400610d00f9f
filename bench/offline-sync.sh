#!/usr/bin/env bash
# Offline sync: the page's replay of queued sales against the same calls sent
# straight, and reads from the local cache against reads from the server,
# against the backend that scripts/bench.sh started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ORVANTA_TEST_DATA_DIR:-}" ]; then
  echo "offline-sync bench: no running backend (run through make bench)"; exit 0
fi
node bench/offline-sync.mjs
