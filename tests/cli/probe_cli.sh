#!/bin/bash
# korvix-probe as a shell sees it: exit statuses, and a reader that goes away.
set -u
probe=$1
fail=0
say() { echo "$*" >&2; fail=1; }

"$probe" --frames=x >/dev/null 2>"${TMPDIR:-/tmp}/probe-err.$$"
[ $? -eq 2 ] || say "a usage error must exit 2"
grep -q "^korvix-probe: --frames takes" "${TMPDIR:-/tmp}/probe-err.$$" || say "usage error said: $(cat "${TMPDIR:-/tmp}/probe-err.$$")"
grep -q "^Try 'korvix-probe --help'." "${TMPDIR:-/tmp}/probe-err.$$" || say "no pointer to --help"
rm -f "${TMPDIR:-/tmp}/probe-err.$$"

"$probe" --help | grep -q -- '--check-wiring' || say "--help lacks --check-wiring"
"$probe" --version | grep -q '^korvix-probe [0-9]' || say "--version says: $("$probe" --version)"

# A thousand frames would take 50 s; the reader takes two lines and goes.
start=$(date +%s)
err=$( { "$probe" --sensor=sim --frames=1000 --format=csv | head -n 2 >/dev/null; exit "${PIPESTATUS[0]}"; } 2>&1 )
status=$?
[ $status -eq 0 ] || say "a closed pipe ended the probe with status $status"
[ -z "$err" ] || say "a closed pipe was not quiet: $err"
[ $(( $(date +%s) - start )) -lt 10 ] || say "the probe went on after its reader left"

"$probe" --sensor=sim --port='&h278' --check-wiring >/dev/null
[ $? -eq 1 ] || say "a wiring fault must exit 1"
# The console front end is built from the core alone.
if command -v ldd >/dev/null && ldd "$probe" | grep -qi 'libQt'; then say "korvix-probe links Qt"; fi
[ $fail -eq 0 ] && echo "korvix-probe command line: all passed"
exit $fail
