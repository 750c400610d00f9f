#!/usr/bin/env bash
# Report engine: time to build the consolidated PDF for 10,000 sales.
# Needs no backend or browser; prints the figures and never fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/reports.mjs
