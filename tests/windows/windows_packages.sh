#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows user downloads, made from this build tree into a folder of
# its own and tried under Wine on the display in $DISPLAY:
# - the ZIP holds the two programs, the Qt DLLs and plugins the window needs,
#   the README with the documents it links to, the licence and the sensor
#   board's firmware, and nothing more; unpacked where nothing
#   else is, korvix-probe.exe reads a frame and korvix.exe shows its window;
# - the installer, run silently, puts the same files in its folder with an
#   uninstaller and a Start-menu entry, and the uninstaller takes them away.
set -u
wine=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
drive_c=${WINEPREFIX:-$HOME/.wine}/drive_c
target="korvix-package-test-$$"
# Whatever the installer left, so that a run after this one starts clean.
cleanup() {
    rm -rf "$work" "${drive_c:?}/$target"
    find "$drive_c" -path '*Start Menu/Programs/Korvix' -type d -prune -exec rm -rf {} + 2>/dev/null
}
trap cleanup EXIT
fail=0
say() { echo "$*" >&2; fail=1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
zip=$(ls "$work"/korvix-*-windows-x64.zip 2>/dev/null | head -n 1)
installer=$(ls "$work"/korvix-*-windows-x64.exe 2>/dev/null | head -n 1)
[ -n "$zip" ] || { say "no korvix-VERSION-windows-x64.zip made"; exit 1; }
[ -n "$installer" ] || { say "no korvix-VERSION-windows-x64.exe installer made"; exit 1; }

documents=$(cd "$here/../../docs" && ls -- *.md | sed 's|^|docs/|')
expected=$(printf '%s\n' "COPYING.txt
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
README.md
firmware/korvix-bridge.hex
imageformats/qjpeg.dll
korvix-probe.exe
korvix.exe
platforms/qwindows.dll
styles/qwindowsvistastyle.dll" "$documents" | LC_ALL=C sort)
top=$(basename "$zip" .zip)
mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked" || say "the ZIP does not unpack"
held=$(cd "$work/unpacked/$top" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$held" = "$expected" ] || say "the ZIP holds, in its folder $top:
$held
instead of:
$expected"

# Run where it was unpacked: nothing of the build tree is on the way.
probe_out=$(cd "$work/unpacked/$top" && "$wine" ./korvix-probe.exe --sensor=sim --frames=1 --format=csv 2>&1 </dev/null)
# A header line, then one line of the frame's 324 levels.
[ "$(printf '%s\n' "$probe_out" | tr -d '\r' | awk -F, 'NR == 2 && NF == 324 { print "frame" }')" = frame ] ||
    say "korvix-probe.exe from the ZIP: $probe_out"
sh "$here/korvix_exe_starts.sh" "$wine" "$work/unpacked/$top/korvix.exe" >/dev/null || say "korvix.exe from the ZIP shows no window"

# The installer, silently, into a folder of the test's own.
"$wine" "$installer" /S "/D=C:\\$target" </dev/null >"$work/install.log" 2>&1 ||
    say "the installer failed: $(cat "$work/install.log")"
installed=$(cd "$drive_c/$target" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(printf '%s\nUninstall.exe' "$expected" | LC_ALL=C sort)" ] || say "the installer put in C:\\$target:
$installed"
menu=$(find "$drive_c" -path '*Start Menu/Programs/Korvix/*' -name '*.lnk' 2>/dev/null | sed 's|.*/||' | LC_ALL=C sort | tr '\n' ' ')
case "$menu" in
    *Korvix.lnk*Uninstall.lnk*) ;;
    *) say "the Start menu has, under Korvix: $menu" ;;
esac
# The uninstaller copies itself away, starts the copy and ends. The copy,
# running by the time Uninstall.exe has ended, is known by the folder on its
# command line ("_?=C:\\$target\\"): wait for it to end.
"$wine" "$drive_c/$target/Uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
    say "the uninstaller failed: $(cat "$work/uninstall.log")"
# "[_]" so that the grep's own command line, which holds the pattern, does not match.
uninstalling() {
    cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\0' ' ' | grep -q "[_]?=C:\\\\$target\\\\"
}
# An uninstaller that never ends is ended by ctest's timeout.
while uninstalling; do sleep 0.1; done
[ -e "$drive_c/$target/korvix.exe" ] && say "the uninstaller left korvix.exe in C:\\$target"
[ -e "$drive_c/$target" ] && say "the uninstaller left its folder C:\\$target: $(cd "$drive_c/$target" && find . -type f)"
find "$drive_c" -path '*Start Menu/Programs/Korvix' -type d 2>/dev/null | grep -q . && say "the uninstaller left the Start-menu entry"

[ $fail -eq 0 ] && echo "The ZIP and the installer hold what a Windows user needs, and run"
exit $fail
