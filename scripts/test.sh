#!/usr/bin/env bash
# Every test layer: native unit tests, page logic, then the contract and
# end-to-end suites on separate stacks (each its own backend with its own
# embedded PostgreSQL, and its own page server) that start while the first
# layers run. See scripts/run-tests.mjs for the settings.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node scripts/run-tests.mjs
