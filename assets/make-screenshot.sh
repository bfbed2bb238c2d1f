#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes assets/screenshot.png, the window as the AppStream data shows it: the program built in
# build/ (./dev test), on a small made-up book, under a virtual X server.
# Needs the Debian packages xvfb, xauth and imagemagick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${AGENDA_BUILD_DIR:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$build/agenda-tool" create --db "$tmp/Agenda.mdb" >/dev/null
printf '%s\r\n' BEGIN:VCARD VERSION:4.0 'FN:Giulia Ferrari' \
    'ADR:;;Via Garibaldi 12\, 40121 Bologna;;;;' 'TEL:051 234 5678' \
    EMAIL:giulia.ferrari@example.it END:VCARD \
    BEGIN:VCARD VERSION:4.0 'FN:Marco Esposito' 'TEL:081 765 4321' END:VCARD >"$tmp/esempio.vcf"
"$build/agenda-tool" import --db "$tmp/Agenda.mdb" "$tmp/esempio.vcf" >/dev/null

title='QuindoloAgenda Elettronica               By www.quindolo.example'
xvfb-run -a -s "-screen 0 640x480x24" sh -c '
    "$1" --db "$2" & window=$!
    sleep 3
    import -window "$3" "$4"
    kill "$window"' sh "$build/QuindoloAgenda1_0" "$tmp/Agenda.mdb" "$title" "$tmp/shot.png"
convert "$tmp/shot.png" -strip -define png:exclude-chunks=date,time assets/screenshot.png
echo "Made: assets/screenshot.png"
