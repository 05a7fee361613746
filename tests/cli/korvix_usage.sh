#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# korvix's command line, answered before any window opens: a mistake is a
# usage error (exit status 2) that says why.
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
expect 2 '"0xZ10" is not a parallel port address' --port=0xZ10
expect 2 "no address given: quote it, as in --port='&hD010'" --port=
expect 2 'sensor takes auto, port, board or sim, not "card"' --sensor=card
expect 2 'unknown option or stray argument "stray-argument"' stray-argument
expect 2 'unknown option "--frame=5"' --frame=5
expect 2 'unknown option "-sensor=sim" (options begin with --: "--sensor=sim")' -sensor=sim
expect 2 'outside the range 0x1 to 0xFFFE' --port=0x0
expect 2 'sim-page needs a file name' --sim-page=
expect 2 "sim-page: cannot read /nonexistent/page.png: No such file or directory" --sim-page=/nonexistent/page.png
expect 2 "sim-page goes with the simulated sensor" --sensor=port --sim-page=/nonexistent/page.png
expect 2 "replay: cannot read /nonexistent/scan.csv: No such file or directory" --replay=/nonexistent/scan.csv
expect 2 "replay is the sensor: it goes without --sensor=port" --sensor=port --replay=scan.csv
expect 2 "replay is the sensor: it goes without --sim-page" --sim-page=page.png --replay=scan.csv
expect 0 '--replay <file>' --help
expect 2 'sim-imperfect takes subpixel, noise, scale, jitter or turn, comma-separated, not "blur"' --sim-imperfect=noise,blur
expect 2 "sim-imperfect goes with the simulated sensor, not --sensor=port" --sim-imperfect --sensor=port
expect 2 "sim-seed goes with --sim-imperfect" --sim-seed=3
expect 0 '--port <&hXXXX|device>' --help
expect 0 '--sim-page <file>' --help
expect 0 '--sim-page <file>' --help-all
expect 0 '--sim-page <file>' -h
expect 0 '^korvix [0-9]' --version
expect 0 '^korvix [0-9]' -v
# Help is answered before the values are read, as korvix-probe does.
expect 0 '--replay <file>' --sensor=card --help

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder.png"
expect 2 "cannot read $work/folder.png: Is a directory" --sim-page="$work/folder.png"
printf 'frame,t_ms\n' >"$work/foreign.csv"
expect 2 "foreign.csv is not a recording Korvix reads: line 1: not a Korvix recording" --replay="$work/foreign.csv"
mkfifo "$work/fifo.png"
expect 2 "cannot read $work/fifo.png: not a regular file" --sim-page="$work/fifo.png"
# Without a display the window cannot open: said plainly, korvix-probe offered.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$korvix" 2>&1)
got=$?
if [ $got -ne 1 ] || ! printf '%s' "$out" | grep -q "no graphical session.*korvix-probe"; then
    echo "korvix without a display: exit $got, said: $out" >&2
    fail=1
fi
[ $fail -eq 0 ] && echo "korvix usage: all passed"
exit $fail
