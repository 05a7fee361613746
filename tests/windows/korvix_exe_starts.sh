#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# korvix.exe itself, started as a user starts it, on the display in
# $DISPLAY: its window, titled "Korvix", is mapped, and the program keeps
# running until it is ended.
set -u
wine=$1
korvix=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$wine" "$korvix" --sensor=sim >"$log" 2>&1 </dev/null &
pid=$!

# A window titled "Korvix" that the X server shows.
mapped() {
    for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-fA-F]*\) "Korvix": .*/\1/p'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
# Until the window is mapped or the program has ended; a program that does
# neither is ended by ctest's timeout.
shown=0
while kill -0 $pid 2>/dev/null; do
    if mapped; then
        shown=1
        break
    fi
    sleep 0.1
done
alive=0
kill -0 $pid 2>/dev/null && alive=1
kill $pid 2>/dev/null
wait $pid 2>/dev/null
if [ $shown -ne 1 ] || [ $alive -ne 1 ]; then
    echo "korvix.exe: window shown $shown, still running $alive; it said:" >&2
    cat "$log" >&2
    exit 1
fi
echo "korvix.exe: its window came up"
