#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo host on a real X server quits cleanly when Ctrl+C reaches it.
set -euo pipefail
demo=$1
"$demo" > demo.out 2>&1 &
pid=$!
for _ in $(seq 50); do
    grep -q "press Ctrl+C here to quit" demo.out && break
    sleep 0.1
done
sleep 0.5
kill -INT "$pid"
wait "$pid"
echo "demo quit with status 0"
