#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo host with --capture: what it prints after capturing, and what its
# child process prints, stays off the terminal; Ctrl+C still ends it cleanly.
set -euo pipefail
demo=$1
"$demo" --capture > demo-capture.out 2>&1 &
pid=$!
for _ in $(seq 100); do
    grep -q "press Ctrl+C here to quit" demo-capture.out && break
    sleep 0.1
done
sleep 0.5
kill -INT "$pid"
wait "$pid"
for captured in "printf: 2 + 3 = 5" "std::cerr: this line" "from a child" "to stderr"; do
    if grep -q "$captured" demo-capture.out; then
        echo "reached the terminal although captured: $captured"
        exit 1
    fi
done
grep -q "press Ctrl+C here to quit" demo-capture.out
echo "demo with --capture quit with status 0, captured lines kept off the terminal"
