#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo's instructions reach a redirected standard output while it runs,
# not only when it ends; prints what it said.
set -euo pipefail
demo=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$demo" >"$out" 2>&1 &
pid=$!
for _ in $(seq 100); do
    if grep -q "press Ctrl+C here to quit" "$out"; then
        kill -INT "$pid"
        wait "$pid"
        cat "$out"
        echo "the instructions came while the demo ran"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -INT "$pid" 2>/dev/null || true
wait "$pid" || true
echo "the demo's instructions did not reach its redirected output within 10 s; it wrote:" >&2
cat "$out" >&2
exit 1
