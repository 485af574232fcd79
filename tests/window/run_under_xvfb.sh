#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on an Xvfb server of its own, 1280x1024 in 24-bit colour.
# Each server takes a display number drawn at random, trying another when that
# one is taken: numbers handed out from 0 up (xvfb-run -a, or Xvfb -displayfd
# alone) go again to a server started while another is still shutting down,
# whose last act removes the socket the new server listens on. -displayfd
# says when the server is ready.
# Usage: run_under_xvfb.sh COMMAND [ARG...]
set -euo pipefail
work=$(mktemp -d)
server=
finish() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 20); do
    number=$((100 + RANDOM % 30000))
    : >"$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$work/display" 2>"$work/xvfb.log" &
    server=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s $work/display ]] && break
    # Taken, or not up within 10 s: end it and try another number.
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
done
if [[ -z $server ]]; then
    echo "run_under_xvfb.sh: no Xvfb server started; the last one said:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY
status=0
"$@" || status=$?
if [[ $status -ne 0 ]]; then
    echo "run_under_xvfb.sh: the command failed with status $status on $DISPLAY; Xvfb said:" >&2
    cat "$work/xvfb.log" >&2
    kill -0 "$server" 2>/dev/null || echo "run_under_xvfb.sh: and Xvfb is no longer running" >&2
fi
exit "$status"
