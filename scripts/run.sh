#!/usr/bin/env bash
# `make run`: the backend on its embedded database, then the desktop window.
# Without a display the page is served headless and its address printed.
set -euo pipefail
cd "$(dirname "$0")/.."
DATA_DIR=${1:-$HOME/.local/share/orvanta}
PORT=${2:-8790}
BACKEND_PORT=${3:-8791}
mkdir -p "$DATA_DIR"
chmod 700 "$DATA_DIR"

BACKEND_ARGS=(serve --data-dir "$DATA_DIR/backend" --port "$BACKEND_PORT" --page-origins "http://orvanta.localhost:$PORT")
if [ -n "${ORVANTA_DATABASE_URL:-}" ]; then BACKEND_ARGS+=(--database-url "$ORVANTA_DATABASE_URL"); fi
build/bin/orvanta-backend "${BACKEND_ARGS[@]}" &
BACKEND_PID=$!
trap 'kill -TERM $BACKEND_PID 2>/dev/null; wait $BACKEND_PID 2>/dev/null || true' EXIT
for _ in $(seq 1 120); do
  curl -fsS "http://127.0.0.1:$BACKEND_PORT/health" >/dev/null 2>&1 && break
  kill -0 $BACKEND_PID 2>/dev/null || { echo "backend did not start" >&2; exit 1; }
  sleep 0.5
done
echo "backend ready at http://127.0.0.1:$BACKEND_PORT (data in $DATA_DIR/backend)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/bin/orvanta --port "$PORT" --backend-data-dir "$DATA_DIR/backend"
else
  echo "no display: serving the page without a window"
  build/bin/orvanta --serve --port "$PORT" --backend-data-dir "$DATA_DIR/backend"
fi
