#!/usr/bin/env bash
# Cold load of the sign-in screen in Chromium, against the page server that
# scripts/bench.sh started. Prints the figures; never fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/chromium ] || { echo "sign-in bench: /usr/bin/chromium is missing"; exit 0; }
if [ -z "${ORVANTA_TEST_PAGE:-}" ] || ! curl -fsS -o /dev/null "${ORVANTA_TEST_PAGE/orvanta.localhost/127.0.0.1}/app/index.html"; then
  echo "sign-in bench: no page server (run through make bench)"; exit 0
fi
node bench/signin-load.mjs
