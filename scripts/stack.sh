# Starts and stops the backend and the page server for the test suites.
# Sourced by test.sh and bench.sh. Exports:
#   ORVANTA_TEST_DATA_DIR   the backend's data folder (keys.json lives there)
#   ORVANTA_TEST_BACKEND    the backend's address
#   ORVANTA_TEST_PAGE       the page origin served by `orvanta --serve`

stack_start() {
  local root; root=$(pwd)
  export ORVANTA_TEST_DATA_DIR; ORVANTA_TEST_DATA_DIR=$(mktemp -d /tmp/orvanta-test.XXXXXX)
  local bport=$((20000 + RANDOM % 12000)); local pport=$((bport + 1))
  export ORVANTA_TEST_BACKEND="http://127.0.0.1:$bport"
  export ORVANTA_TEST_PAGE="http://orvanta.localhost:$pport"
  STACK_PIDS=()
  if [ -x "$root/build/bin/orvanta-backend" ]; then
    "$root/build/bin/orvanta-backend" serve --data-dir "$ORVANTA_TEST_DATA_DIR" --port "$bport" \
      --page-origins "$ORVANTA_TEST_PAGE" \
      > "$ORVANTA_TEST_DATA_DIR/backend.log" 2>&1 &
    STACK_PIDS+=($!)
    for _ in $(seq 1 120); do
      curl -fsS "$ORVANTA_TEST_BACKEND/health" >/dev/null 2>&1 && break
      sleep 0.5
    done
    curl -fsS "$ORVANTA_TEST_BACKEND/health" >/dev/null || { cat "$ORVANTA_TEST_DATA_DIR/backend.log"; return 1; }
  fi
  if [ -x "$root/build/bin/orvanta" ]; then
    "$root/build/bin/orvanta" --serve --port "$pport" --backend-data-dir "$ORVANTA_TEST_DATA_DIR" \
      > "$ORVANTA_TEST_DATA_DIR/host.log" 2>&1 &
    STACK_PIDS+=($!)
    for _ in $(seq 1 40); do
      curl -fsS "http://127.0.0.1:$pport/app/index.html" >/dev/null 2>&1 && break
      sleep 0.25
    done
  fi
}

stack_stop() {
  local p
  for p in "${STACK_PIDS[@]:-}"; do
    [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${STACK_PIDS[@]:-}"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null || true
  done
  [ -n "${ORVANTA_TEST_DATA_DIR:-}" ] && rm -rf "$ORVANTA_TEST_DATA_DIR"
}
