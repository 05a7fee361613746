#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the main window at 20 frames a second on the simulated sensor, and a
# bare Qt window, each for the given seconds (default 20), on the display in
# $DISPLAY, or on a private Xvfb when there is none.
set -euo pipefail
seconds=${1:-20}
bin="$(dirname "$0")/../build/bench/window_load"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$seconds"
fi
"$bin" empty "$seconds"
for view in start grid scan; do
    "$bin" korvix "$seconds" "$view"
done
