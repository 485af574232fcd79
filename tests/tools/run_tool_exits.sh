#!/bin/sh
# SPDX-License-Identifier: MIT
# iopane-run as a script runs it: it closes once its command ends with 0, has
# written what the pane kept by then, and exits with that status.
set -u
run=$1
rm -f saved.txt
"$run" --close-on-exit --save saved.txt -- sh -c 'echo one; printf "two\n"'
status=$?
if [ "$status" -ne 0 ]; then
    echo "iopane-run exited with $status, not 0"
    exit 1
fi
expected=$(printf 'one\ntwo')
if [ "$(cat saved.txt)" != "$expected" ]; then
    echo "saved.txt holds '$(cat saved.txt)', not the command's output"
    exit 1
fi
rm -f saved.txt
echo "iopane-run exits as its command did"
