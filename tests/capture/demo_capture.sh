#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo host with --capture: what it prints after capturing, and what its
# child process prints, stays off the terminal; Ctrl+C still ends it cleanly.
# The same with --capture=terminal, whose ls and progress lines stay off too.
set -euo pipefail
demo=$1

# run_and_quit OPTION FILE: runs the demo until it has told how to quit, then
# presses Ctrl+C.
run_and_quit() {
    "$demo" "$1" > "$2" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
        grep -q "press Ctrl+C here to quit" "$2" && break
        sleep 0.1
    done
    sleep 0.5
    kill -INT "$pid"
    wait "$pid"
    grep -q "press Ctrl+C here to quit" "$2"
}

kept_off() {
    local file=$1
    shift
    for captured in "$@"; do
        if grep -q "$captured" "$file"; then
            echo "reached the terminal although captured: $captured"
            exit 1
        fi
    done
}

run_and_quit --capture demo-capture.out
kept_off demo-capture.out "printf: 2 + 3 = 5" "std::cerr: this line" "from a child" "to stderr"
run_and_quit --capture=terminal demo-capture-terminal.out
kept_off demo-capture-terminal.out "ls --color=auto" "job A:" "job B:"
echo "demo with --capture and --capture=terminal quit with status 0, captured lines kept off the terminal"
