#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# korvix.exe itself, started as a user starts it, on the display in
# $DISPLAY: its window, titled "Korvix", appears, and the program keeps
# running until it is ended.
set -u
wine=$1
korvix=$2
"$wine" "$korvix" --sensor=sim >/dev/null 2>&1 &
pid=$!
shown=0
for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Korvix"'; then
        shown=1
        break
    fi
    sleep 0.25
done
alive=0
kill -0 $pid 2>/dev/null && alive=1
kill $pid 2>/dev/null
wait $pid 2>/dev/null
if [ $shown -ne 1 ] || [ $alive -ne 1 ]; then
    echo "korvix.exe: window shown $shown, still running $alive" >&2
    exit 1
fi
echo "korvix.exe: its window came up"
