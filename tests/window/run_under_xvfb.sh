#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on an Xvfb server of its own, 1280x1024 in 24-bit colour.
# Xvfb picks a free display number itself (-displayfd), so servers started at
# the same moment never take the same number, as with xvfb-run -a they can.
# Usage: run_under_xvfb.sh COMMAND [ARG...]
set -euo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run_under_xvfb.sh: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ ! -s $work/display ]]; then
    echo "run_under_xvfb.sh: Xvfb named no display within 10 s" >&2
    exit 1
fi
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY
"$@"
