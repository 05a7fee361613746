#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test under Wine and, when it fails because Wine itself lost its
# server ("wine client error:...: recvmsg: Connection reset by peer" and the
# other protocol errors of Wine's own), runs it once more and says so: in the
# test's output and, where $KORVIX_WINE_RETRIES names a file, in that file,
# for the run's summary. Any other failure is the test's and stands.
#   wine_retry.sh NAME COMMAND [ARGUMENT...]
# The command's output goes to a file, shown when it ends: a Wine service it
# starts keeps that file open, not ctest's pipe.
set -u
name=$1
shift
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ $status -ne 0 ] && grep -q 'wine client error:' "$out"; then
    note="$name: Wine itself failed ($(grep -m 1 'wine client error:' "$out" | tr -d '\r')); running it once more"
    echo "$note"
    [ -n "${KORVIX_WINE_RETRIES:-}" ] && echo "$note" >>"$KORVIX_WINE_RETRIES"
    "$@" >"$out" 2>&1
    status=$?
    cat "$out"
fi
exit $status
