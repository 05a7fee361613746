#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by hand: frames through the sensor board, its firmware in simavr
# (tests/bridge/bridge_sim), at 1,000,000 and at 115,200 baud.
#   bench/bridge_bench.sh [BUILD_DIR] [FRAMES]
# For each rate and for normal and scan mode: the frame time in the AVR's
# simulated time (its cycles at 16 MHz, and each byte of the request and the
# answer at ten bit times on the line), the bytes each way a frame, and the
# host's CPU a frame (korvix-probe's user + system time over its frames).
# simavr's own speed is not the board's, so no wall-clock time is reported.
set -eu
build=${1:-build}
frames=${2:-100}
harness=$build/tests/bridge/bridge_sim
probe=$build/probe/korvix-probe
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
sim=

run() {  # firmware, label, probe options...
    local firmware=$1 label=$2
    shift 2
    mkfifo "$work/reports.$label"
    "$harness" "$firmware" --timing >"$work/reports.$label" &
    sim=$!
    exec 3<"$work/reports.$label"
    read -r pty <&3
    cat <&3 >"$work/frames.$label" &
    local reader=$!
    /usr/bin/env bash -c 'TIMEFORMAT="%U %S"; { time "$@" >/dev/null 2>&1; } 2>"'"$work/cpu.$label"'"' _ "$probe" --port="$pty" "$@"
    kill $sim
    wait $sim 2>/dev/null || true
    wait $reader 2>/dev/null || true
    exec 3<&-
    sim=
    # The answers to frame requests: those of more than 300 bytes.
    awk -v label="$label" -v cpu="$(cat "$work/cpu.$label")" '
        $1 == "frame" && $3 > 300 { n++; t += $4; if ($4 > max) max = $4; in_ += $2; out += $3 }
        END {
            split(cpu, c, " ")
            printf "%-22s %5d frames  %6.2f ms a frame (max %6.2f)  %5.1f bytes to the board, %5.1f back  host CPU %.3f ms a frame\n",
                   label, n, t / n / 1000, max / 1000, in_ / n, out / n, (c[1] + c[2]) * 1000 / n
        }' "$work/frames.$label"
}

seconds=$(awk -v n="$frames" 'BEGIN { print n / 20 }')
for rate in 1000000 115200; do
    if [ $rate = 1000000 ]; then firmware=$build/firmware/korvix-bridge.hex; else firmware=$build/firmware/korvix-bridge-115200.hex; fi
    run "$firmware" "$rate-baud" --frames="$frames" --format=csv
    run "$firmware" "$rate-baud-scan" --scan --seconds="$seconds" --output="$work/mosaic.pgm"
done
