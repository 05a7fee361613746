#!/bin/sh
# korvix's command line, answered before any window opens: --port must name
# a port base, or it is a usage error (exit status 2) that says why.
set -u
korvix=$1
fail=0
expect() {  # expect STATUS PATTERN ARGS...
    status=$1 pattern=$2
    shift 2
    out=$(QT_QPA_PLATFORM=offscreen "$korvix" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! printf '%s' "$out" | grep -q -- "$pattern"; then
        echo "korvix $*: exit $got (wanted $status), said: $out" >&2
        fail=1
    fi
}
expect 2 '"&h10000" is not a parallel port address: too many digits' --port='&h10000'
expect 2 '"0xD010" is not a parallel port address' --port=0xD010
expect 2 "sensor takes auto, port or sim, not 'card'" --sensor=card
expect 2 "sim-page: cannot read /nonexistent/page.png: File not found" --sim-page=/nonexistent/page.png
expect 2 "sim-page goes with the simulated sensor" --sensor=port --sim-page=/nonexistent/page.png
expect 0 '--port <&hXXXX>' --help
expect 0 '--sim-page <file>' --help
[ $fail -eq 0 ] && echo "korvix usage: all passed"
exit $fail
