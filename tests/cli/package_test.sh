#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: built from this build tree into a folder of its own,
# it holds the programs, the desktop entry, the icon, valid AppStream
# metainfo, the manual pages and (named after the build tree, when avr-gcc
# built it) the sensor board's firmware, and depends on what the binaries link.
set -u
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*" >&2; fail=1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/korvix_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { say "no korvix_VERSION_ARCH.deb made"; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for file in ./usr/share/applications/korvix.desktop ./usr/share/icons/hicolor/scalable/apps/korvix.svg \
            ./usr/share/metainfo/org.korvix.Korvix.metainfo.xml ./usr/share/doc/korvix/copyright \
            ./usr/share/doc/korvix/changelog.gz ./usr/share/doc/korvix/README.md \
            ./usr/share/doc/korvix/docs/bridge.md "$@"; do
    grep -qx "$file" "$work/files" || say "the package lacks $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
    printf '%s' "$depends" | grep -q "$lib" || say "Depends lacks $lib: $depends"
done

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.korvix.Korvix.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log" >&2; say "the metainfo does not validate"; }
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    zcat "$page" | grep -q '^\.SH OPTIONS' || say "$page has no OPTIONS"
done
# Every option a program's --help lists has an entry of its own in its
# manual page: the line that heads a .TP paragraph names it.
for program in korvix korvix-probe; do
    page="$work/root/usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || continue
    zcat "$page" | awk 'tagged { print } { tagged = ($0 == ".TP") }' | sed 's/\\-/-/g' >"$work/$program.man"
    options=$("$work/root/usr/bin/$program" --help 2>&1 </dev/null |
        sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p')
    [ -n "$options" ] || say "$program --help lists no options"
    for option in $options; do
        grep -Eq -e "$option([^a-z-]|\$)" "$work/$program.man" || say "$program(1) has no entry for $option, which $program --help lists"
    done
done
# What a distribution would ask: no error and no warning from lintian.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; say "lintian finds fault"; }
else
    say "lintian is not installed (scripts/install-deps installs it)"
fi
grep -q '^License: GPL-3+' "$work/root/usr/share/doc/korvix/copyright" 2>/dev/null || say "the copyright file names no licence"
[ $fail -eq 0 ] && echo "package: all passed"
exit $fail
