#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The options both programs take, mistaken alike: each row is refused by the
# window and by korvix-probe in the very same words (exit 2), the program's
# name aside.
set -u
korvix=$1
probe=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# said MESSAGE ARGS...: both print "NAME: MESSAGE" first, and the same after.
said() {
    message=$1
    shift
    QT_QPA_PLATFORM=offscreen timeout 60 "$korvix" "$@" >/dev/null 2>"$work/window"
    window=$?
    timeout 60 "$probe" "$@" >/dev/null 2>"$work/probe"
    console=$?
    first=$(head -n 1 "$work/window")
    if [ $window -ne 2 ] || [ $console -ne 2 ] || [ "$first" != "korvix: $message" ] ||
        [ "$(sed 's/korvix/NAME/g' "$work/window")" != "$(sed 's/korvix-probe/NAME/g' "$work/probe")" ]; then
        printf 'options %.200s: wanted exit 2 and "%s"\n  korvix exit %s: %s\n  korvix-probe exit %s: %s\n' \
            "$*" "$message" $window "$(cat "$work/window")" $console "$(cat "$work/probe")" >&2
        fail=1
    fi
}

said 'unknown option "--bogus"' --bogus
said 'unknown option "-sensor=sim" (options begin with --: "--sensor=sim")' -sensor=sim
said 'unknown option "-x"' -x
said 'unknown option or stray argument "sensor=sim" (options begin with --: "--sensor=sim")' sensor=sim
said 'unknown option or stray argument "stray"' stray
said '--sensor needs a value' --sensor
said '--help takes no value' --help=yes
said '--sensor takes auto, port, board or sim, not "card"' --sensor=card
said '--port: "0x0" is not a parallel port address: outside the range 0x1 to 0xFFFE' --port=0x0
said '--port: "&hFFFF" is not a parallel port address: outside the range &h1 to &hFFFE' --port='&hFFFF'
said '--port: "&h10000" is not a parallel port address: too many digits: at most four, &h1 to &hFFFE' --port='&h10000'
said "--port: no address given: quote it, as in --port='&hD010' (unquoted, a shell takes the & as the end of the command), or write it as --port=0xD010" --port=
said '--sim-page needs a file name' --sim-page=
said '--replay needs a file name' --replay=
said 'unknown option or stray argument "noise" (--sim-imperfect takes its list after "=": "--sim-imperfect=noise")' \
    --sim-imperfect noise
said '--sim-imperfect takes subpixel, noise, scale, jitter or turn, comma-separated, not "blur"' --sim-imperfect=noise,blur
said "--sim-imperfect= needs a list, or no '=' for every flaw" --sim-imperfect=
said '--sim-seed takes a whole number from 0 up, not "-1"' --sim-imperfect --sim-seed=-1
said '--sim-seed takes a whole number from 0 to 18446744073709551615: "99999999999999999999" is out of range' \
    --sim-imperfect --sim-seed=99999999999999999999
said '--sim-seed goes with --sim-imperfect' --sim-seed=3
said '--sim-imperfect goes with the simulated sensor, not --sensor=port' --sim-imperfect --sensor=port
said '--sim-imperfect goes with the simulated sensor, not --replay' --sim-imperfect --replay=scan.csv
said '--replay is the sensor: it goes without --sensor=port' --replay=scan.csv --sensor=port
said '--replay is the sensor: it goes without --sim-page' --replay=scan.csv --sim-page=page.png
said '--sim-page goes with the simulated sensor, not --sensor=port' --sensor=port --sim-page=page.png
# A repeated option counts as its last value, in both.
said '--replay: cannot read /nonexistent/second.csv: No such file or directory' \
    --replay=/nonexistent/first.csv --replay=/nonexistent/second.csv
said '--sim-page goes with the simulated sensor, not --sensor=port' --sensor=sim --sensor=port --sim-page=page.png
said '--sim-seed goes with --sim-imperfect' --port=0xZ10 --port=0x278 --sim-seed=3
# A value from outside is quoted: a terminal's escapes are shown, not sent,
# and a long one is cut short.
said '--sensor takes auto, port, board or sim, not "\x1b]0;title\x07"' --sensor=$'\e]0;title\a'
long=$(printf '%0100000d' 0)
said "--sensor takes auto, port, board or sim, not \"$(printf '%040d' 0)…\" (100000 bytes)" --sensor="$long"

[ $fail -eq 0 ] && echo "both programs' option messages: all passed"
exit $fail
