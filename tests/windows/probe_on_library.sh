#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# korvix-probe.exe on the real Windows backend, the tests' stand-in library
# beside it as inpoutx64.dll: one frame as CSV, and the wiring check.
set -u
wine=$1
probe=$2
fail=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$wine" "$probe" --sensor=port --frames=1 --format=csv 2>"$err")
lines=$(printf '%s\n' "$out" | tr -d '\r' | grep -c '^[0-9]')
fields=$(printf '%s\n' "$out" | tr -d '\r' | grep '^[0-9]' | head -n 1 | tr ',' '\n' | grep -c .)
if [ "$lines" -ne 1 ] || [ "$fields" -ne 324 ]; then
    echo "korvix-probe.exe --sensor=port --frames=1 --format=csv said:" >&2
    printf '%s\n' "$out" >&2
    cat "$err" >&2
    fail=1
fi
check=$("$wine" "$probe" --sensor=port --check-wiring 2>&1)
printf '%s' "$check" | grep -q "The sensor answers on &h378" || { echo "wiring check said: $check" >&2; fail=1; }
[ $fail -eq 0 ] && echo "korvix-probe.exe on the port-access library: all passed"
exit $fail
