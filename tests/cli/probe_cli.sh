#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
"$probe" -h | grep -q -- '--check-wiring' || say "-h is not --help"
for wrong in --frame=5 stray -x --port=gpiochip0:17,27 '--port=my chip:1,2,3'; do
    "$probe" "$wrong" >/dev/null 2>&1
    [ $? -eq 2 ] || say "$wrong must be a usage error"
done
"$probe" --frame=5 2>&1 | grep -q 'unknown option "--frame=5"' || say "--frame=5 is an unknown option"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pages: a PGM under a name that is no UTF-8, and what is no file at all.
page=$work/$'page\xff.pgm'
{ printf 'P5\n24 24\n255\n'; head -c 576 /dev/urandom; } >"$page"
"$probe" --sim-page="$page" --frames=1 --format=csv >/dev/null || say "a page with a non-UTF-8 name was not read"
mkdir "$work/folder.pgm"
"$probe" --sim-page="$work/folder.pgm" 2>&1 | grep -q "cannot read $work/folder.pgm: Is a directory" ||
    say "a folder as the page: $("$probe" --sim-page="$work/folder.pgm" 2>&1)"
mkfifo "$work/fifo.pgm"
out=$(timeout 10 "$probe" --sim-page="$work/fifo.pgm" 2>&1)
[ $? -eq 2 ] && printf '%s' "$out" | grep -q "not a regular file" || say "a FIFO as the page: $out"

# A recording replayed paints the scan it was recorded from, byte for byte;
# a file that is none is refused with its line.
"$probe" --sensor=sim --scan --seconds=1 --output="$work/live.pgm" --record="$work/scan.csv" 2>/dev/null ||
    say "the recorded scan failed"
"$probe" --scan --replay="$work/scan.csv" --output="$work/replayed.pgm" 2>"$work/err" || say "the replay failed"
cmp -s "$work/live.pgm" "$work/replayed.pgm" || say "the replayed mosaic differs from the live one"
grep -q "the recording has ended, after its 21 frames" "$work/err" || say "the replay said: $(cat "$work/err")"
"$probe" --restitch --replay="$work/scan.csv" --output="$work/restitched.png" 2>"$work/err" ||
    say "re-stitching the recording failed: $(cat "$work/err")"
grep -q "wrote $work/restitched.png, a re-stitched mosaic of" "$work/err" || say "the re-stitch said: $(cat "$work/err")"
head -n 7 "$work/scan.csv" >"$work/cut.csv"
printf '7,350,1' >>"$work/cut.csv"
out=$("$probe" --scan --replay="$work/cut.csv" --output="$work/none.pgm" 2>&1)
[ $? -eq 2 ] && printf '%s' "$out" | grep -q "cut.csv is not a recording Korvix reads: line 8: the line is cut off" ||
    say "a cut-off recording: $out"
[ -e "$work/none.pgm" ] && say "a refused replay wrote a mosaic"
# Cut exactly at a line's end, it is refused by its closing line, not read
# as a shorter recording.
sed '$d' "$work/scan.csv" >"$work/short.csv"
out=$("$probe" --scan --replay="$work/short.csv" --output="$work/none.pgm" 2>&1)
[ $? -eq 2 ] && printf '%s' "$out" | grep -q "short.csv is not a recording Korvix reads: line 28: the file ends after 21 frames without its closing line" ||
    say "a recording cut at a line's end: $out"

# Two outputs that are one file, or an output that is the recording replayed,
# are refused before the scan: nothing is written and the source is kept.
cp "$work/scan.csv" "$work/kept.csv"
ln "$work/scan.csv" "$work/hard.csv"
ln -s scan.csv "$work/link.csv"
ln -s scan.csv "$work/link.png"
refused_apart() {
    out=$("$probe" --scan "$@" 2>&1)
    status=$?
    [ $status -eq 2 ] && printf '%s' "$out" | grep -q "are one file\|would replace the file --replay reads" ||
        say "$*: exit $status, said: $out"
}
refused_apart --output="$work/one.png" --record="$work/one.png"
refused_apart --output="$work/one.png" --record="$work/./one.png"
refused_apart --replay="$work/scan.csv" --record="$work/scan.csv"
refused_apart --replay="$work/scan.csv" --record="$work/hard.csv"
refused_apart --replay="$work/link.csv" --record="$work/scan.csv"
refused_apart --replay="$work/scan.csv" --restitch --output="$work/link.png"
[ -e "$work/one.png" ] && say "a refused scan wrote its mosaic"
cmp -s "$work/scan.csv" "$work/kept.csv" || say "a refused scan replaced the recording it replays"
rm -f "$work/hard.csv" "$work/link.csv" "$work/link.png" "$work/kept.csv"

# Waits until the probe catches SIGTERM (bit 15 of its caught signals), so a
# slow start on a busy machine does not take the signal's default.
catching_term() {
    for _ in $(seq 1 200); do
        [ -d "/proc/$1" ] || return 1
        mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
        [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ] && return 0
        sleep 0.05
    done
    return 1
}

# Waits until the probe has taken a SIGTERM and left the next one to its
# default (bit 15 of its caught signals clear), or has ended (the shell
# reaps it as soon as it does).
taken_term() {
    for _ in $(seq 1 1200); do
        [ -d "/proc/$1" ] || return 0
        mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
        [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -eq 0 ] && return 0
        sleep 0.05
    done
    return 1
}

# Waits until the probe has waited for the next frame ten times (it sleeps
# once a frame, and nothing else), so it has a mosaic to write however slow
# the machine is.
scanned_a_while() {
    for _ in $(seq 1 1200); do
        [ -d "/proc/$1" ] || return 1
        waits=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
        [ -n "$waits" ] && [ "$waits" -ge 10 ] && return 0
        sleep 0.05
    done
    return 1
}

# A scan ended by SIGTERM writes what it scanned; a second signal ends it
# at once: either the new mosaic was already whole, or the earlier one is
# left as it was, and never a part of a file.
"$probe" --sensor=sim --scan --seconds=60 --output="$work/m.pgm" 2>"$work/err" &
pid=$!
catching_term $pid || say "the probe never caught SIGTERM"
scanned_a_while $pid || say "the probe never waited for a frame"
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || say "a scan stopped by SIGTERM exited $status"
grep -q "stopped after" "$work/err" && grep -q "wrote $work/m.pgm" "$work/err" || say "the stopped scan said: $(cat "$work/err")"
[ -s "$work/m.pgm" ] || say "the stopped scan wrote nothing"
cp "$work/m.pgm" "$work/earlier.pgm"
"$probe" --sensor=sim --scan --seconds=60 --output="$work/m.pgm" 2>/dev/null &
pid=$!
catching_term $pid || say "the probe never caught SIGTERM"
scanned_a_while $pid || say "the probe never waited for a frame"
kill -TERM $pid 2>/dev/null
taken_term $pid || say "the probe never took the first SIGTERM"
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
# A whole PGM mosaic: its header, a comment, its size, its maxval, and as
# many pixels as the size says.
whole_mosaic() {
    [ "$(head -c 2 "$1")" = P5 ] || return 1
    size=$(sed -n 3p "$1")
    header=$(head -n 4 "$1" | wc -c)
    [ "$(stat -c %s "$1")" -eq $(( header + ${size% *} * ${size#* } )) ]
}
case $status in
    # Ended by the second signal: during the write the earlier file stays;
    # a signal that came just after the new one was in place finds it whole.
    143) cmp -s "$work/m.pgm" "$work/earlier.pgm" || whole_mosaic "$work/m.pgm" ||
        say "a second SIGTERM left a damaged mosaic" ;;
    0) whole_mosaic "$work/m.pgm" || say "a second SIGTERM left a damaged mosaic" ;;
    *) say "a second SIGTERM let the probe exit $status" ;;
esac
[ "$(ls -A "$work" | grep -c korvix)" -eq 0 ] || say "a temporary file was left: $(ls -A "$work")"
# The final writes. A FIFO nothing reads from is told at once, and the
# other output is still written.
mkfifo "$work/unread.csv"
out=$(timeout 60 "$probe" --sensor=sim --scan --seconds=1 --record="$work/unread.csv" --output="$work/u.pgm" 2>&1)
status=$?
[ $status -eq 1 ] || say "a FIFO nothing reads from let the probe exit $status: $out"
printf '%s' "$out" | grep -q "cannot write $work/unread.csv: No such device or address (nothing reads from the FIFO)" ||
    say "a FIFO nothing reads from: $out"
printf '%s' "$out" | grep -q "wrote $work/u.pgm" || say "the mosaic beside an unread FIFO was not written: $out"

# A recording written into a FIFO this test reads: once its first byte has
# come, the probe is in its final writes, waiting on the pipe (which holds
# 64 kB of a recording near twice that). The first SIGTERM there lets the
# writes finish; a second, once the first is taken (the probe then leaves
# SIGTERM to its default), ends the probe at once, the mosaic's earlier
# file untouched.
mkfifo "$work/rec.fifo"
printf 'the earlier mosaic' >"$work/f.pgm"
for signals in 1 2; do
    "$probe" --sensor=sim --scan --seconds=4 --record="$work/rec.fifo" --output="$work/f.pgm" 2>"$work/err" &
    pid=$!
    exec 3<"$work/rec.fifo"
    head -c 1 <&3 >"$work/received.csv"
    kill -TERM $pid
    if [ "$signals" -eq 2 ]; then
        taken_term $pid || say "the probe never took the first SIGTERM"
        kill -TERM $pid
    fi
    cat <&3 >>"$work/received.csv"
    exec 3<&-
    wait $pid
    status=$?
    if [ "$signals" -eq 1 ]; then
        [ $status -eq 0 ] || say "a SIGTERM during the final writes let the probe exit $status: $(cat "$work/err")"
        frames=$(sed -n "s|^korvix-probe: wrote $work/rec.fifo, a recording of \([0-9]*\) frames$|\1|p" "$work/err")
        [ -n "$frames" ] || say "the recording was not written whole: $(cat "$work/err")"
        "$probe" --restitch --replay="$work/received.csv" --output="$work/check.png" 2>&1 | grep -q "from $frames frames" ||
            say "the recording read back is not the $frames frames the probe wrote"
        grep -q "wrote $work/f.pgm" "$work/err" && whole_mosaic "$work/f.pgm" ||
            say "the mosaic after the recording was not written: $(cat "$work/err")"
        printf 'the earlier mosaic' >"$work/f.pgm"
    else
        [ $status -eq 143 ] || say "a second SIGTERM during the final writes let the probe exit $status"
        [ "$(cat "$work/f.pgm")" = "the earlier mosaic" ] || say "a second SIGTERM changed the earlier mosaic"
    fi
done
[ "$(ls -A "$work" | grep -c korvix)" -eq 0 ] || say "a temporary file was left: $(ls -A "$work")"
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
