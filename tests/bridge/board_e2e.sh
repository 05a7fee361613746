#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# korvix-probe through the sensor board, its firmware as built running in
# simavr with the simulated chip on its pins (bridge_sim):
# - frames and a scan read through the board are byte for byte what the same
#   chip read straight through a parallel port gives (paced_probe: the chip's
#   motion follows the frames, so the time each took plays no part);
# - the scan's recording replays to the very same mosaic;
# - a board that only echoes is named as no Korvix sensor board;
# - the board gone mid-scan (the harness killed) is told as unplugged, and
#   what was scanned is kept.
# Every wait is for an event: the terminal's path, a frame, a program's end.
set -u
harness=$1
firmware=$2
probe=$3
paced=$4
work=$(mktemp -d)
fail=0
say() { echo "$*" >&2; fail=1; }

sim=
# Starts the board on firmware $1 (the harness's options after it); its
# terminal in $pty, its reports on fd 3.
start_board() {
    rm -f "$work/reports"
    mkfifo "$work/reports"
    "$harness" "$1" --timing "${@:2}" >"$work/reports" 2>>"$work/sim.err" &
    sim=$!
    exec 3<"$work/reports"
    read -r pty <&3 || { say "the harness named no terminal: $(cat "$work/sim.err")"; exit 1; }
}
stop_board() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null
        wait "$sim" 2>/dev/null
        sim=
        exec 3<&-
    fi
}
trap 'stop_board; rm -rf "$work"' EXIT

# The frames as the probe writes them.
start_board "$firmware/korvix-bridge.hex"
"$probe" --port="$pty" --frames=12 --format=csv >"$work/board.csv" 2>"$work/err" || say "reading frames through the board: $(cat "$work/err")"
stop_board
"$paced" --frames=12 --format=csv >"$work/direct.csv"
[ "$(wc -l <"$work/board.csv")" -eq 13 ] || say "through the board: $(wc -l <"$work/board.csv") lines instead of 13"
cmp -s "$work/board.csv" "$work/direct.csv" || say "frames through the board differ from the chip read directly"

# A chip that is never ready: each frame's answer is 3,241 bytes, four
# frames of the board's; what the probe makes of them is the same.
start_board "$firmware/korvix-bridge.hex" --never-ready
"$probe" --port="$pty" --frames=3 --format=csv >"$work/board.csv" 2>"$work/err"
status=$?
stop_board
"$paced" --never-ready --frames=3 --format=csv >"$work/direct.csv" 2>/dev/null
[ $status -eq 0 ] && cmp -s "$work/board.csv" "$work/direct.csv" ||
    say "a never-ready chip through the board: exit $status, said: $(cat "$work/err")"

# A scan, its mosaic and its recording, and the recording replayed.
start_board "$firmware/korvix-bridge.hex"
"$probe" --port="$pty" --scan --seconds=1 --output="$work/board.pgm" --record="$work/board-scan.csv" 2>"$work/err" ||
    say "scanning through the board: $(cat "$work/err")"
stop_board
frames=$(sed -n 's/^# frames: \([0-9]*\)$/\1/p' "$work/board-scan.csv")
[ -n "$frames" ] && [ "$frames" -gt 5 ] || say "the scan through the board recorded ${frames:-no} frames"
"$paced" --scan --seconds="$(awk -v n="${frames:-1}" 'BEGIN { print n / 20 }')" --output="$work/direct.pgm" \
    --record="$work/direct-scan.csv" 2>/dev/null
cmp -s "$work/board.pgm" "$work/direct.pgm" || say "the scan's mosaic through the board differs from the chip read directly"
# Every frame's figures but its time: scan flag, motion, every pixel's byte.
frame_bytes() { grep -v '^#' "$1" | cut -d, -f1,3-; }
[ "$(frame_bytes "$work/board-scan.csv")" = "$(frame_bytes "$work/direct-scan.csv")" ] ||
    say "the scan's recorded frames through the board differ from the chip read directly"
grep -q "^# port: $pty\$" "$work/board-scan.csv" || say "the recording names no board: $(grep '^# port' "$work/board-scan.csv")"
"$probe" --scan --replay="$work/board-scan.csv" --output="$work/replayed.pgm" 2>"$work/err" ||
    say "replaying the board's recording: $(cat "$work/err")"
cmp -s "$work/board.pgm" "$work/replayed.pgm" || say "the board's recording replays to another mosaic"

# A board with another firmware: it echoes what it is sent.
start_board "$firmware/korvix-echo.hex"
out=$("$probe" --port="$pty" --frames=1 2>&1)
status=$?
stop_board
[ $status -eq 1 ] && printf '%s' "$out" | grep -q "$pty is not a Korvix sensor board" ||
    say "an echoing board: exit $status, said: $out"

# The board gone in the middle of a scan: killed after its eighth answer.
# Of those, one is the greeting and perhaps one a hello's (when the PC opened
# the line after the greeting went), and the last may be lost with the line
# before the PC reads it: five frames at least are the scan's.
start_board "$firmware/korvix-bridge.hex"
"$probe" --port="$pty" --scan --seconds=60 --output="$work/cut.pgm" --record="$work/cut.csv" 2>"$work/err" &
scan=$!
answered=0
while [ $answered -lt 8 ] && read -r report <&3; do
    case $report in frame*) answered=$((answered + 1)) ;; esac
done
kill -KILL "$sim"
wait "$sim" 2>/dev/null
sim=
exec 3<&-
wait $scan
status=$?
[ $status -eq 1 ] && grep -q "The sensor board on $pty is gone, unplugged or reset" "$work/err" ||
    say "the board killed mid-scan: exit $status, said: $(cat "$work/err")"
# What was scanned before is kept: the recording's frames replay to its mosaic.
[ -s "$work/cut.pgm" ] && [ -s "$work/cut.csv" ] || say "the scan cut short kept no mosaic or recording"
kept=$(sed -n 's/^# frames: \([0-9]*\)$/\1/p' "$work/cut.csv" 2>/dev/null)
[ -n "$kept" ] && [ "$kept" -ge 5 ] || say "the scan cut short kept ${kept:-no} frames"
"$probe" --scan --replay="$work/cut.csv" --output="$work/cut-replayed.pgm" 2>/dev/null &&
    cmp -s "$work/cut.pgm" "$work/cut-replayed.pgm" || say "the kept recording does not replay to the kept mosaic"

exit $fail
