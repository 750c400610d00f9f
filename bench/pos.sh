#!/usr/bin/env bash
# Point of sale in Chromium: opening the sale form with 10,000 items, and a
# scan reaching its basket line with 100,000 items in the branch. Needs no
# backend; prints the figures and never fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/chromium ] || { echo "pos bench: /usr/bin/chromium is missing"; exit 0; }
node bench/pos.mjs
